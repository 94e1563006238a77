// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/gtk_host.h"

#include "platform/host/frame_tiles.h"
#include "platform/host/gtk_clipboard.h"
#include "platform/host/gtk_file_chooser.h"
#include "platform/host/gtk_save_dialog.h"
#include "platform/host/window_fit.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/virtual_camera.h"
#include "platform/ui/animation.h"
#include "platform/ui/device.h"
#include "platform/ui/gestures.h"
#include "platform/ui/layer.h"
#include "platform/ui/renderer.h"
#include "platform/ui/screen.h"
#include "platform/ui/web_view.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct HostState {
    UIApplication* app = nullptr;
    UIWindowPtr window;
    GtkWidget* gtkWindow = nullptr;
    GtkWidget* area = nullptr;
    CGSize points;
    double pointScale = 1;             // widget pixels a point
    double madeAt = 1;                 // the point scale the window was made at
    double offsetX = 0, offsetY = 0;   // where the interface starts in the widget, in pixels
    bool done = false;
    bool mouseDown = false;
    CGPoint pointer;    // the last place the pointer was seen, in points
    CGPoint lastMove;   // where the last move of the pressed mouse went, in points
    // A pinch in progress, from the touchpad or the wheel.
    bool pinching = false;
    CGPoint pinchCentre;
    double wheelScale = 1;
    guint wheelTimer = 0;
    // The window's picture between frames: a frame redraws only what changed,
    // and GTK draws and sends only the tiles of it that changed.
    FrameBuffer frame;
    FrameTiles tiles;
};

constexpr long kMouseFinger = 1;
constexpr long kPinchFingerA = 101, kPinchFingerB = 102;
constexpr CGFloat kPinchDistance = 100;

HostState* host = nullptr;

// The UI's main run loop as a GLib source: ready when work waits, else it wakes
// GLib for the next timer.
gboolean loopPrepare(GSource*, gint* timeout) {
    CFTimeInterval s = MainRunLoop::shared().secondsUntilNextEvent();
    if (s == 0) return TRUE;
    *timeout = s < 0 ? -1 : static_cast<gint>(std::ceil(s * 1000));
    return FALSE;
}
gboolean loopCheck(GSource*) { return MainRunLoop::shared().secondsUntilNextEvent() == 0; }
gboolean loopDispatch(GSource*, GSourceFunc, gpointer) {
    // Once the window has closed in this same GLib iteration the loop turns no
    // more: a stopped render's hand-back must not show after the quit began.
    if (host && host->done) return G_SOURCE_CONTINUE;
    MainRunLoop::shared().runOnce(0);
    return G_SOURCE_CONTINUE;
}
GSourceFuncs loopFuncs = {loopPrepare, loopCheck, loopDispatch, nullptr, nullptr, nullptr};

CGPoint toPoints(double x, double y) {
    return {(x - host->offsetX) / host->pointScale, (y - host->offsetY) / host->pointScale};
}

double displayScale() { return host->pointScale * gtk_widget_get_scale_factor(host->area); }

// The phone-sized interface fills a larger window with its aspect kept, centred on black.
// The screen's scale follows, so what views draw at it is what the frame shows, pixel for pixel.
void fitToArea(GtkDrawingArea*, int width, int height, gpointer) {
    if (!host || width <= 0 || height <= 0) return;
    WindowFit fit = fitInterface(host->points, host->madeAt, width, height);
    host->pointScale = fit.scale;
    host->offsetX = fit.offsetX;
    host->offsetY = fit.offsetY;
    if (UIScreen::mainScreen().scale() != displayScale()) UIScreen::mainScreen().setScale(displayScale());
    setNeedsRedraw();
}

// Only draws: layout and drawRect ran on the frame clock's tick. The
// interface is drawn at the widget's device pixels into the frame buffer,
// whose tiles then stand at its place on black. The nodes of the tiles that
// did not change are those of the last frame, so GTK redraws only the rest.
void snapshotFrame(GtkWidget* widget, GtkSnapshot* snapshot) {
    const GdkRGBA black = {0, 0, 0, 1};
    const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(widget)),
                                                   static_cast<float>(gtk_widget_get_height(widget)));
    gtk_snapshot_append_color(snapshot, &black, &all);
    if (!host || !host->window) return;
    double device = gtk_widget_get_scale_factor(widget);
    double scale = host->pointScale * device;
    int w = static_cast<int>(std::ceil(host->points.width * scale - 1e-9));
    int h = static_cast<int>(std::ceil(host->points.height * scale - 1e-9));
    host->frame.update(*host->window, scale, w, h);
    // A frame that redrew nothing left every tile as it was.
    if (host->frame.lastRedrawnPixels() > 0 || host->tiles.columns() == 0)
        host->tiles.update(host->frame.surface(), host->offsetX, host->offsetY, device);
    host->tiles.append(snapshot);
}

// The drawing area with that snapshot in place of its drawing function's.
struct SoftluneFrameArea {
    GtkDrawingArea parent;
};
struct SoftluneFrameAreaClass {
    GtkDrawingAreaClass parentClass;
};
G_DEFINE_TYPE(SoftluneFrameArea, softlune_frame_area, GTK_TYPE_DRAWING_AREA)
void softlune_frame_area_class_init(SoftluneFrameAreaClass* c) { GTK_WIDGET_CLASS(c)->snapshot = snapshotFrame; }
void softlune_frame_area_init(SoftluneFrameArea*) {}

// SOFTLUNE_LOG_FRAMES=1, for the scripts that drive the window: a line once a
// changed frame has reached the X server, so they wait on what it shows rather
// than for a time; "0 animations" means it stands still.
bool logFrames() {
    static const bool wanted = std::getenv("SOFTLUNE_LOG_FRAMES") != nullptr;
    return wanted;
}
bool frameLogPending = false;
void logFrameAfterPaint(GdkFrameClock* clock, gpointer) {
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(logFrameAfterPaint), nullptr);
    frameLogPending = false;
    if (!host) return;
    gdk_display_sync(gtk_widget_get_display(host->area));
    NSLog("Frame drawn at %dx%d, %d animations running", gtk_widget_get_width(host->area),
          gtk_widget_get_height(host->area), runningAnimationCount());
}
void logFrameOnceShown(GdkFrameClock* clock) {
    if (!logFrames() || frameLogPending) return;
    frameLogPending = true;
    g_signal_connect(clock, "after-paint", G_CALLBACK(logFrameAfterPaint), nullptr);
}

gboolean tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
    if (host && host->window && prepareFrame(*host->window, displayScale())) {
        gtk_widget_queue_draw(widget);
        logFrameOnceShown(clock);
    }
    return G_SOURCE_CONTINUE;
}

void pinchTo(double scale) {
    CGFloat d = kPinchDistance * scale;
    CGPoint c = host->pinchCentre;
    host->window->touchesMovedTo({{kPinchFingerA, {c.x - d / 2, c.y}}, {kPinchFingerB, {c.x + d / 2, c.y}}});
}

void pinchBegin(CGPoint centre) {
    if (host->pinching) return;
    if (host->mouseDown) {
        host->window->touchesEndedAt({{kMouseFinger, centre}});
        host->mouseDown = false;
    }
    host->pinching = true;
    host->pinchCentre = centre;
    CGFloat d = kPinchDistance;
    host->window->touchesBeganAt(
        {{kPinchFingerA, {centre.x - d / 2, centre.y}}, {kPinchFingerB, {centre.x + d / 2, centre.y}}});
}

void pinchEnd(double scale) {
    if (!host->pinching) return;
    CGFloat d = kPinchDistance * scale;
    CGPoint c = host->pinchCentre;
    host->window->touchesEndedAt({{kPinchFingerA, {c.x - d / 2, c.y}}, {kPinchFingerB, {c.x + d / 2, c.y}}});
    host->pinching = false;
}

gboolean wheelPinchDone(gpointer) {
    host->wheelTimer = 0;
    pinchEnd(host->wheelScale);
    // A frame drawn after this line shows every notch of the pinch.
    if (logFrames()) {
        NSLog("Wheel pinch ended");
        setNeedsRedraw();
    }
    return G_SOURCE_REMOVE;
}

// Two fingers side by side that move together: a middle-button or
// Shift+left drag, or a touchpad's two-finger scroll (and the plain wheel).
struct TwoFingerPan {
    bool active = false;
    guint button = 0;   // the mouse button that drags, 0 for a scroll
    CGPoint start, centre;
    guint scrollTimer = 0;
};
TwoFingerPan pan;
constexpr long kPanFingerA = 201, kPanFingerB = 202;
constexpr CGFloat kPanHalfSpread = 10;
// A wheel notch moves the fingers this far.
constexpr CGFloat kPointsPerNotch = 40;

std::vector<std::pair<long, CGPoint>> panFingers(CGPoint c) {
    return {{kPanFingerA, {c.x - kPanHalfSpread, c.y}}, {kPanFingerB, {c.x + kPanHalfSpread, c.y}}};
}

void panBegin(CGPoint centre, guint button) {
    if (pan.active || host->pinching) return;
    if (host->mouseDown) {
        host->window->touchesEndedAt({{kMouseFinger, centre}});
        host->mouseDown = false;
    }
    pan.active = true;
    pan.button = button;
    pan.start = pan.centre = centre;
    host->window->touchesBeganAt(panFingers(centre));
}

void panTo(CGPoint centre) {
    if (!pan.active) return;
    pan.centre = centre;
    host->window->touchesMovedTo(panFingers(centre));
}

void panEnd() {
    if (!pan.active) return;
    pan.active = false;
    if (pan.scrollTimer) g_source_remove(pan.scrollTimer);
    pan.scrollTimer = 0;
    // Fingers that never went far enough to pan are no tap either.
    if (std::hypot(pan.centre.x - pan.start.x, pan.centre.y - pan.start.y) <= UIPanGestureRecognizer::kHysteresis)
        host->window->touchesCancelledAll();
    else
        host->window->touchesEndedAt(panFingers(pan.centre));
}

gboolean scrollPanDone(gpointer) {
    pan.scrollTimer = 0;
    panEnd();
    return G_SOURCE_REMOVE;
}

// The content follows the fingers: scrolling down moves them up.
void scrollPan(GdkEvent* event, CGPoint p) {
    double dx = 0, dy = 0;
    GdkScrollDirection dir = gdk_scroll_event_get_direction(event);
    if (dir == GDK_SCROLL_SMOOTH)
        gdk_scroll_event_get_deltas(event, &dx, &dy);
    else if (dir == GDK_SCROLL_UP)
        dy = -1;
    else if (dir == GDK_SCROLL_DOWN)
        dy = 1;
    else if (dir == GDK_SCROLL_LEFT)
        dx = -1;
    else if (dir == GDK_SCROLL_RIGHT)
        dx = 1;
    bool surface = dir == GDK_SCROLL_SMOOTH && gdk_scroll_event_get_unit(event) == GDK_SCROLL_UNIT_SURFACE;
    double k = surface ? 1 / host->pointScale : kPointsPerNotch;
    if (gdk_scroll_event_is_stop(event)) {
        if (pan.active && pan.button == 0) panEnd();
        return;
    }
    if (dx == 0 && dy == 0) return;
    if (!pan.active) panBegin(p, 0);
    if (!pan.active || pan.button != 0) return;
    panTo({pan.centre.x - dx * k, pan.centre.y - dy * k});
    if (pan.scrollTimer) g_source_remove(pan.scrollTimer);
    pan.scrollTimer = g_timeout_add(200, scrollPanDone, nullptr);
}

void mouseMoveTo(CGPoint p) {
    host->lastMove = p;
    host->window->touchesMovedTo({{kMouseFinger, p}});
}

// GDK folds the motions that come within one frame into the last of them and
// keeps the others as its history, oldest first: each becomes a move of its
// own, so a fast stroke keeps every sample.
void mouseMotion(GdkEvent* event, CGPoint p) {
    guint n = 0;
    GdkTimeCoord* history = gdk_event_get_history(event, &n);
    constexpr GdkAxisFlags kPosition = static_cast<GdkAxisFlags>(GDK_AXIS_FLAG_X | GDK_AXIS_FLAG_Y);
    for (guint i = 0; i < n; ++i)
        if ((history[i].flags & kPosition) == kPosition)
            mouseMoveTo(toPoints(history[i].axes[GDK_AXIS_X], history[i].axes[GDK_AXIS_Y]));
    g_free(history);
    mouseMoveTo(p);
}

// A left press is the finger down; a middle or Shift+left press starts a pan.
void buttonPress(GdkEvent* event, CGPoint p) {
    guint button = gdk_button_event_get_button(event);
    bool shift = gdk_event_get_modifier_state(event) & GDK_SHIFT_MASK;
    if (button == 2 || (button == 1 && shift)) {
        panBegin(p, button);
        return;
    }
    if (button != 1 || host->pinching || pan.active) return;
    host->mouseDown = true;
    host->lastMove = p;
    host->window->touchesBeganAt({{kMouseFinger, p}});
}

void buttonRelease(GdkEvent* event, CGPoint p) {
    if (pan.active && gdk_button_event_get_button(event) == pan.button) {
        panEnd();
        return;
    }
    if (gdk_button_event_get_button(event) != 1 || !host->mouseDown) return;
    // A release away from the last motion moved there first.
    if (p != host->lastMove) mouseMoveTo(p);
    host->mouseDown = false;
    host->window->touchesEndedAt({{kMouseFinger, p}});
    // A frame drawn after this line shows what the release changed.
    if (logFrames()) NSLog("Mouse button released");
}

void touchEvent(GdkEvent* event, GdkEventType type, CGPoint p) {
    long id = 1000 + static_cast<long>(GPOINTER_TO_INT(gdk_event_get_event_sequence(event)));
    if (type == GDK_TOUCH_BEGIN)
        host->window->touchesBeganAt({{id, p}});
    else if (type == GDK_TOUCH_UPDATE)
        host->window->touchesMovedTo({{id, p}});
    else
        host->window->touchesEndedAt({{id, p}});
}

// The wheel pans; with Ctrl it pinches about the pointer.
void scrollEvent(GdkEvent* event, CGPoint p) {
    if (!(gdk_event_get_modifier_state(event) & GDK_CONTROL_MASK)) {
        scrollPan(event, p);
        return;
    }
    double dx = 0, dy = 0;
    GdkScrollDirection dir = gdk_scroll_event_get_direction(event);
    if (dir == GDK_SCROLL_SMOOTH)
        gdk_scroll_event_get_deltas(event, &dx, &dy);
    else
        dy = dir == GDK_SCROLL_UP ? -1 : dir == GDK_SCROLL_DOWN ? 1 : 0;
    if (dy == 0) return;
    if (!host->pinching) {
        host->wheelScale = 1;
        pinchBegin(p);
    }
    // A notch up spreads the fingers by a tenth.
    host->wheelScale *= std::pow(1.1, -dy);
    host->wheelScale = std::clamp(host->wheelScale, 0.2, 5.0);
    pinchTo(host->wheelScale);
    if (host->wheelTimer) g_source_remove(host->wheelTimer);
    host->wheelTimer = g_timeout_add(250, wheelPinchDone, nullptr);
}

gboolean onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer) {
    if (!host || !host->window) return FALSE;
    double x = NAN, y = NAN;
    // X11's wheel events come without a position: they happen where the pointer last was.
    if (gdk_event_get_position(event, &x, &y) && std::isfinite(x) && std::isfinite(y)) host->pointer = toPoints(x, y);
    CGPoint p = host->pointer;
    GdkEventType type = gdk_event_get_event_type(event);
    switch (type) {
    case GDK_BUTTON_PRESS: buttonPress(event, p); return TRUE;
    case GDK_MOTION_NOTIFY:
        if (host->mouseDown)
            mouseMotion(event, p);
        else if (pan.active && pan.button != 0)
            panTo(p);
        return TRUE;
    case GDK_BUTTON_RELEASE: buttonRelease(event, p); return TRUE;
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: touchEvent(event, type, p); return TRUE;
    case GDK_SCROLL: scrollEvent(event, p); return TRUE;
    default: return FALSE;
    }
}

void zoomBegin(GtkGesture* gesture, GdkEventSequence*, gpointer) {
    if (!host) return;
    GdkEvent* last = gtk_gesture_get_last_event(gesture, nullptr);
    // Touch screens come as touches already; only the touchpad's pinch is turned into one.
    if (last && gdk_event_get_event_type(last) != GDK_TOUCHPAD_PINCH) {
        gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    double x = 0, y = 0;
    gtk_gesture_get_bounding_box_center(gesture, &x, &y);
    // The touchpad's scroll that came before the pinch is over.
    panEnd();
    pinchBegin(toPoints(x, y));
}
void zoomChanged(GtkGestureZoom*, double scale, gpointer) {
    if (host && host->pinching) pinchTo(scale);
}
void zoomEnd(GtkGesture* gesture, GdkEventSequence*, gpointer) {
    if (!host) return;
    pinchEnd(gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(gesture)));
}

gboolean onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer) {
    if (keyval == GDK_KEY_Escape && !(state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK))) {
        if (!host || !host->window) return FALSE;
        bool closed = performEscapeInWindow(*host->window);
        NSLog("Escape pressed: %@", closed ? "closed the topmost screen" : "nothing to close");
        return TRUE;
    }
    if ((state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_r || keyval == GDK_KEY_R)) {
        UIDevice::currentDevice().turnClockwise();
        NSLog("Device turned to orientation %ld", static_cast<long>(UIDevice::currentDevice().orientation()));
        return TRUE;
    }
    // Another program takes the virtual camera, or lets it go.
    if ((state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_i || keyval == GDK_KEY_I) &&
        std::getenv(kVirtualCameraVariable)) {
        setVirtualCameraInUseElsewhere(!isVirtualCameraInUseElsewhere());
        return TRUE;
    }
    return FALSE;
}

// A link under the resting pointer shows a hand and, as a tooltip, where it goes.
std::string hoveredLink;

void showLinkUnderPointer(double x, double y) {
    if (!host || !host->window) return;
    std::string link = host->mouseDown || pan.active || host->pinching
                           ? std::string()
                           : linkTargetAtWindowPoint(*host->window, toPoints(x, y));
    if (link == hoveredLink) return;
    hoveredLink = link;
    gtk_widget_set_cursor_from_name(host->area, link.empty() ? nullptr : "pointer");
    gtk_widget_set_tooltip_text(host->area, link.empty() ? nullptr : link.c_str());
}
void onPointerMotion(GtkEventControllerMotion*, double x, double y, gpointer) { showLinkUnderPointer(x, y); }
void onPointerLeave(GtkEventControllerMotion*, gpointer) {
    if (!host || hoveredLink.empty()) return;
    hoveredLink.clear();
    gtk_widget_set_cursor(host->area, nullptr);
    gtk_widget_set_tooltip_text(host->area, nullptr);
}

// The launcher's answer comes later: it goes to the application, which logs a
// failure where GTK's own callback would print a warning.
void uriShown(GObject* window, GAsyncResult* result, gpointer data) {
    std::unique_ptr<UIApplication::URLOpenCompletion> answer(static_cast<UIApplication::URLOpenCompletion*>(data));
    GError* error = nullptr;
    if (gtk_show_uri_full_finish(GTK_WINDOW(window), result, &error)) {
        (*answer)(std::nullopt);
        return;
    }
    (*answer)(std::string(error ? error->message : "the launcher gave no reason"));
    g_clear_error(&error);
}

// The window stays until the work has ended: the run loop below tears down in order.
gboolean onClose(GtkWindow*, gpointer) {
    if (!host) return TRUE;
    host->app->terminate();
    host->done = true;
    return TRUE;
}

void onActive(GObject* object, GParamSpec*, gpointer) {
    if (!host) return;
    if (gtk_window_is_active(GTK_WINDOW(object)))
        host->app->becomeActive();
    else
        host->app->resignActive();
}

double chooseScale(CGSize points) {
    if (const char* fixed = std::getenv("SOFTLUNE_WINDOW_SCALE")) {
        double s = std::atof(fixed);
        if (s > 0 && s <= 8) return s;
    }
    GdkDisplay* display = gdk_display_get_default();
    GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
    if (!monitors || g_list_model_get_n_items(monitors) == 0) return 1;
    GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    g_object_unref(monitor);
    // Most of the monitor's height, in steps of a quarter so points stay crisp.
    double s = std::floor(geometry.height * 0.85 / points.height * 4) / 4;
    return std::clamp(s, 0.5, 4.0);
}

// The GTK application the window belongs to: registered without asking the
// session bus for uniqueness, so several editors (and tests) run side by side.
GtkApplication* startDesktopApplication(const DesktopIdentity& identity) {
    // X11 names the window's class after the program; the desktop matches it to the entry of that name.
    if (!g_get_prgname()) g_set_prgname(identity.applicationId.c_str());
    if (g_get_application_name() == nullptr || identity.name != g_get_application_name())
        g_set_application_name(identity.name.c_str());
    GtkApplication* app = nullptr;
    if (g_application_id_is_valid(identity.applicationId.c_str())) {
        app = gtk_application_new(identity.applicationId.c_str(), G_APPLICATION_NON_UNIQUE);
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
            NSLog("The desktop did not register %@: %@", identity.applicationId, error ? error->message : "");
            g_clear_error(&error);
        }
    } else {
        NSLog("%@ is no application id; the window goes without one", identity.applicationId);
    }
    // Registering started GTK already; without an application this does.
    gtk_init();
    gtk_window_set_default_icon_name(identity.applicationId.c_str());
    return app;
}

// The window holding the drawing area, sized to the interface's points.
void createWindow(HostState& state, GtkApplication* desktopApp, const std::string& title) {
    state.gtkWindow = gtk_window_new();
    if (desktopApp) gtk_window_set_application(GTK_WINDOW(state.gtkWindow), desktopApp);
    gtk_window_set_title(GTK_WINDOW(state.gtkWindow), title.c_str());
    state.area = GTK_WIDGET(g_object_new(softlune_frame_area_get_type(), nullptr));
    int w = static_cast<int>(std::lround(state.points.width * state.pointScale));
    int h = static_cast<int>(std::lround(state.points.height * state.pointScale));
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(state.area), w);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(state.area), h);
    gtk_window_set_child(GTK_WINDOW(state.gtkWindow), state.area);
}

// The window the application shows: its delegate's, else the key window.
UIWindowPtr applicationWindow(UIApplication& application) {
    UIWindowPtr window;
    if (auto d = application.delegate()) window = d->window;
    if (!window && UIWindow::keyWindow())
        window = std::static_pointer_cast<UIWindow>(UIWindow::keyWindow()->shared_from_this());
    return window;
}

// Drawing, the frame clock, and the input of the area and the window.
void connectSignals(HostState& state) {
    g_signal_connect(state.area, "resize", G_CALLBACK(fitToArea), nullptr);
    gtk_widget_add_tick_callback(state.area, tick, nullptr, nullptr);

    GtkEventController* legacy = gtk_event_controller_legacy_new();
    g_signal_connect(legacy, "event", G_CALLBACK(onEvent), nullptr);
    gtk_widget_add_controller(state.area, legacy);
    GtkGesture* zoom = gtk_gesture_zoom_new();
    g_signal_connect(zoom, "begin", G_CALLBACK(zoomBegin), nullptr);
    g_signal_connect(zoom, "scale-changed", G_CALLBACK(zoomChanged), nullptr);
    g_signal_connect(zoom, "end", G_CALLBACK(zoomEnd), nullptr);
    gtk_widget_add_controller(state.area, GTK_EVENT_CONTROLLER(zoom));
    // Before the touch handling, which takes the motion events it sees.
    GtkEventController* pointer = gtk_event_controller_motion_new();
    gtk_event_controller_set_propagation_phase(pointer, GTK_PHASE_CAPTURE);
    g_signal_connect(pointer, "motion", G_CALLBACK(onPointerMotion), nullptr);
    g_signal_connect(pointer, "leave", G_CALLBACK(onPointerLeave), nullptr);
    gtk_widget_add_controller(state.area, pointer);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKey), nullptr);
    gtk_widget_add_controller(state.gtkWindow, keys);
    g_signal_connect(state.gtkWindow, "close-request", G_CALLBACK(onClose), nullptr);
    g_signal_connect(state.gtkWindow, "notify::is-active", G_CALLBACK(onActive), nullptr);
}

// The quit: nothing draws or takes input any more, the work ends, then the window goes.
void tearDown(HostState& state, UIApplication& application, GSource* source, GtkApplication* desktopApp) {
    host = nullptr;
    detachPhotoFileChooser();
    detachPasteboardFromClipboard();
    MainRunLoop::shared().setWakeupHandler(nullptr);
    g_source_destroy(source);
    g_source_unref(source);
    if (state.wheelTimer) g_source_remove(state.wheelTimer);
    if (pan.scrollTimer) g_source_remove(pan.scrollTimer);
    pan = TwoFingerPan{};
    hoveredLink.clear();
    application.setURLOpener(nullptr);
    installGtkSaveDialog(nullptr);
    application.finishPendingWork();
    gtk_window_destroy(GTK_WINDOW(state.gtkWindow));
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (desktopApp) g_object_unref(desktopApp);
}

}   // namespace

int GtkHost::run(UIApplication& application) {
    keepFrameMemory();
    GtkApplication* desktopApp = startDesktopApplication(identity_);
    HostState state;
    host = &state;
    state.app = &application;
    state.points = points_;
    state.pointScale = state.madeAt = chooseScale(points_);
    createWindow(state, desktopApp, identity_.name);

    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, points_.width, points_.height));
    UIScreen::mainScreen().setScale(state.pointScale * gtk_widget_get_scale_factor(state.gtkWindow));
    state.window = applicationWindow(application);
    if (!state.window) {
        NSLog("No window to show");
        host = nullptr;
        gtk_window_destroy(GTK_WINDOW(state.gtkWindow));
        if (desktopApp) g_object_unref(desktopApp);
        return 1;
    }
    state.window->setFrame(UIScreen::mainScreen().bounds());
    if (state.window->isHidden()) state.window->makeKeyAndVisible();
    connectSignals(state);

    application.setURLOpener([&state](const std::string& url, UIApplication::URLOpenCompletion answer) {
        gtk_show_uri_full(GTK_WINDOW(state.gtkWindow), url.c_str(), GDK_CURRENT_TIME, nullptr, uriShown,
                          new UIApplication::URLOpenCompletion(std::move(answer)));
    });
    installGtkSaveDialog(GTK_WINDOW(state.gtkWindow));

    GSource* source = g_source_new(&loopFuncs, sizeof(GSource));
    g_source_attach(source, nullptr);
    MainRunLoop::shared().setWakeupHandler([] { g_main_context_wakeup(nullptr); });

    gtk_window_present(GTK_WINDOW(state.gtkWindow));
    attachPasteboardToClipboard(gtk_widget_get_display(state.gtkWindow));
    attachPhotoFileChooser(GTK_WINDOW(state.gtkWindow));
    application.becomeActive();
    while (!state.done) g_main_context_iteration(nullptr, TRUE);
    tearDown(state, application, source, desktopApp);
    return 0;
}
