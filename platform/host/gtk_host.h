// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop window: a portrait window sized like a phone screen in points,
// scaled to the monitor (and, made larger, scaled to fit with the aspect kept),
// that shows the key window's views through the renderer and feeds it input.
// Layout runs on the frame clock's tick, drawing in the draw callback; closing
// the window terminates the application and waits for its work before it goes. The mouse is one finger; a touchpad pinch or Ctrl+wheel
// is a two-finger pinch; touch screens give touches; Ctrl+R turns the simulated
// device a quarter turn. The UI's main run loop runs inside GLib's.
#pragma once

#include "platform/ui/application.h"

class GtkHost : public ApplicationHost {
public:
    // The window's size in points. $SOFTLUNE_WINDOW_SCALE fixes the pixels a
    // point (tests use 1); otherwise the window takes most of the monitor's height.
    explicit GtkHost(CGSize points = {375, 667}) : points_(points) {}
    int run(UIApplication& application) override;

private:
    CGSize points_;
};
