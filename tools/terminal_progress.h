// The command line's progress display: a bar with the stage text on the
// terminal, redrawn in place on standard error. Off a terminal it stays silent.
#pragma once

#include "engine/progress.h"

#include <cstdio>
#include <string>

class TerminalProgress : public ProgressDisplay {
public:
    explicit TerminalProgress(std::FILE* stream);
    void showProgress(float fraction, const std::optional<std::string>& text, const UIImagePtr& picture) override;
    // Ends the bar's line, once something was drawn.
    void finish();

private:
    std::FILE* stream_;
    bool enabled_;
    bool drawn_ = false;
    std::string label_ = "Rendering...";
};
