// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's progress display: a bar with the stage text on the
// terminal, redrawn in place on standard error. Off a terminal it stays silent.
// A line printed while the bar shows takes the bar's place and the bar is
// drawn again below it, so the two never run into each other.
#pragma once

#include "engine/progress.h"

#include <cstdio>
#include <mutex>
#include <string>

class TerminalProgress : public ProgressDisplay {
public:
    explicit TerminalProgress(std::FILE* stream);
    void showProgress(float fraction, const std::optional<std::string>& text, const UIImagePtr& picture) override;
    // Ends the bar's line, once something was drawn.
    void finish();
    // One line of other output (without its line end), from any thread.
    void printLine(const std::string& line);

private:
    void drawBar();

    std::mutex mutex_;
    std::FILE* stream_;
    bool enabled_;
    bool drawn_ = false;
    std::string label_ = "Rendering...";
    float fraction_ = 0;
};
