// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop window: a portrait window sized like a phone screen in points,
// scaled to the monitor (and, made larger, scaled to fit with the aspect kept),
// that shows the key window's views through the renderer and feeds it input.
// Layout runs on the frame clock's tick, drawing in the area's snapshot, which
// hands GTK the picture as tiles so only the changed ones are drawn again;
// closing the window terminates the application and waits for its work
// before it goes. The mouse is one finger; a touchpad pinch or Ctrl+wheel
// is a two-finger pinch; touch screens give touches; Ctrl+R turns the simulated
// device a quarter turn; Escape closes the topmost screen. The window belongs
// to a GTK application of the given id, so the desktop ties it to the
// application's .desktop entry and icon of that name. The UI's main run loop
// runs inside GLib's.
#pragma once

#include "platform/ui/application.h"

#include <string>

struct DesktopIdentity {
    std::string applicationId;   // reverse-DNS, the .desktop file's and the icon's name
    std::string name;            // what the desktop calls the application
};

class GtkHost : public ApplicationHost {
public:
    // The window's size in points. $SOFTLUNE_WINDOW_SCALE fixes the pixels a
    // point (tests use 1); otherwise the window takes most of the monitor's height.
    explicit GtkHost(DesktopIdentity identity, CGSize points = {375, 667})
        : identity_(std::move(identity)), points_(points) {}
    int run(UIApplication& application) override;

private:
    DesktopIdentity identity_;
    CGSize points_;
};
