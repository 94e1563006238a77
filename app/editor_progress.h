// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's half of the progress reports: the bar and the one-line label
// over the toolbar, and the interim picture in the centre panel, reached
// through the one editor screen. Reports from any thread land here on the
// main queue (engine/progress.h).
#pragma once

#include "engine/progress.h"

#include <memory>

class ViewController;

// The editor screen, set once while its view loads; reports have no visible
// effect while it is unset.
extern std::shared_ptr<ViewController> editorController;

// The display that shows reports through editorController.
class EditorProgressDisplay : public ProgressDisplay {
public:
    void showProgress(float fraction, const std::optional<std::string>& text, const UIImagePtr& picture) override;
};

// Makes an EditorProgressDisplay the registered display.
void registerEditorProgressDisplay();
