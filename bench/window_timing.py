#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the editor in its real window, as a hand and an eye would.

Starts Xvfb at a screen size, the editor on a generated 3840-pixel photo at a
working size, moves the pointer with XTest and watches the screen with
XGetImage: the brush strokes of the mask editor (how much of a stroke is on
screen at the release, and how long after it the whole stroke is), Reset, a
tool tap, and on the main screen a tap on a preset (the first response, and the
result shown after the render's end). Every wait is on the program's log
(SOFTLUNE_LOG_FRAMES=1) or on the screen, each bounded; the log, stamped as its
lines arrive, gives the cross-checks. Python's standard library only: libX11
and libXtst are reached through ctypes.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SIZES = ["Small", "Medium", "Large", "XL", "XXL", "XXXL"]
POINTS = (375, 667)  # the window's interface, in points
TOOLBAR, STRIP, NAVBAR, TOOL_STRIP = 44, 110, 44, 84

now = time.monotonic


def fail(message, status=2):
    print(f"window_timing: {message}", file=sys.stderr)
    sys.exit(status)


# --- X11 through ctypes ----------------------------------------------------


class XImage(ctypes.Structure):
    pass


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


DESTROY = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))
XImage._fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                   ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                   ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                   ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                   ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                   ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p), ("destroy_image", DESTROY),
                   ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p), ("sub_image", ctypes.c_void_p),
                   ("add_pixel", ctypes.c_void_p)]

ZPIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


def load_x11():
    try:
        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
    except OSError as e:
        fail(f"libX11.so.6 and libXtst.so.6 are needed (apt-get install libx11-6 libxtst6): {e}")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
    x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_ulong)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return x11, xtst


class Shot:
    """A rectangle of the screen, 32-bit pixels, and the time it was taken."""

    def __init__(self, x, y, w, h, data, stride, at):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.data, self.stride, self.at = data, stride, at

    def rgb(self, x, y):
        """The pixel at screen coordinates x, y."""
        o = (y - self.y) * self.stride + (x - self.x) * 4
        b, g, r = self.data[o], self.data[o + 1], self.data[o + 2]
        return r, g, b


class Screen:
    def __init__(self, display_name):
        self.x11, self.xtst = load_x11()
        self.dpy = self.x11.XOpenDisplay(display_name.encode())
        if not self.dpy:
            fail(f"cannot open the display {display_name}")
        self.root = self.x11.XDefaultRootWindow(self.dpy)

    def grab(self, x, y, w, h):
        before = now()
        img = self.x11.XGetImage(self.dpy, self.root, x, y, w, h, ALL_PLANES, ZPIXMAP)
        after = now()
        if not img:
            fail(f"XGetImage failed for {w}x{h}+{x}+{y}", 1)
        im = img.contents
        if im.bits_per_pixel != 32:
            fail(f"the screen has {im.bits_per_pixel} bits a pixel; run Xvfb at depth 24", 1)
        data = ctypes.string_at(im.data, im.bytes_per_line * h)
        shot = Shot(x, y, w, h, data, im.bytes_per_line, (before + after) / 2)
        im.destroy_image(img)
        return shot

    def find_window(self, title):
        """The top-level window named title: its position on the screen and its size."""
        root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.dpy, self.root, ctypes.byref(root_ret), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(n)):
            return None
        found = None
        for i in range(n.value):
            w = children[i]
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.dpy, w, ctypes.byref(name)) and name.value:
                match = name.value.decode(errors="replace") == title
                self.x11.XFree(name)
                attrs = XWindowAttributes()
                self.x11.XGetWindowAttributes(self.dpy, w, ctypes.byref(attrs))
                if match and attrs.map_state == 2:  # IsViewable
                    x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
                    self.x11.XTranslateCoordinates(self.dpy, w, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                                   ctypes.byref(child))
                    found = (x.value, y.value, attrs.width, attrs.height)
        if children:
            self.x11.XFree(children)
        return found

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(round(x)), int(round(y)), 0)
        self.x11.XFlush(self.dpy)

    def button(self, press):
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1 if press else 0, 0)
        self.x11.XFlush(self.dpy)

    def key(self, keysym):
        code = self.x11.XKeysymToKeycode(self.dpy, keysym)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)

    def click(self, x, y):
        self.move(x, y)
        self.x11.XSync(self.dpy, 0)
        self.button(True)
        self.button(False)
        return now()


# --- the program's log -----------------------------------------------------


class Log:
    """The program's standard error, each line stamped as it arrives."""

    def __init__(self, stream, copy_path):
        self.lines = []  # (time, text)
        self.cond = threading.Condition()
        self.copy = open(copy_path, "w", encoding="utf-8", errors="replace")
        self.ended = False
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            text = raw.decode(errors="replace").rstrip("\n")
            with self.cond:
                self.lines.append((now(), text))
                self.copy.write(text + "\n")
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.copy.flush()
            self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait(self, pattern, after=0, timeout=60.0, what=None):
        """The index and stamp of the first line past `after` matching pattern."""
        rx = re.compile(pattern)
        deadline = now() + timeout
        i = after
        with self.cond:
            while True:
                while i < len(self.lines):
                    if rx.search(self.lines[i][1]):
                        return i, self.lines[i][0]
                    i += 1
                left = deadline - now()
                if left <= 0 or self.ended:
                    raise Timeout(what or f"no log line matching {pattern!r}")
                self.cond.wait(left)

    def find(self, pattern, after=0, before=None):
        rx = re.compile(pattern)
        with self.cond:
            end = len(self.lines) if before is None else before
            return [(i, t) for i, (t, s) in enumerate(self.lines[after:end], after) if rx.search(s)]

    def quiet(self, span, timeout=10.0):
        """Waits until no line has come for span seconds."""
        deadline = now() + timeout
        with self.cond:
            while True:
                last = self.lines[-1][0] if self.lines else 0
                if now() - last >= span:
                    return
                if now() >= deadline or self.ended:
                    return
                self.cond.wait(span - (now() - last))


class Timeout(Exception):
    pass


FRAME = r"Frame drawn at "
STILL = r"Frame drawn at .*, 0 animations"


# --- the photo ---------------------------------------------------------------


def write_photo(path, width=3840, height=2880):
    """A 3840-pixel RGB PNG: soft colour ramps, so the mask editor's grey
    photo and the red mask read apart."""
    xs = bytes(int(40 + 80 * x / (width - 1)) for x in range(width))
    raw = bytearray()
    for y in range(height):
        v = 70 + int(60 * y / (height - 1))
        table = bytes(min(255, i + v) for i in range(256))
        r = xs.translate(table)
        g = bytes([min(255, v + 10)]) * width
        b = xs[::-1].translate(table)
        row = bytearray(width * 3)
        row[0::3], row[1::3], row[2::3] = r, g, b
        raw += b"\0" + row

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 3)) + chunk(b"IEND", b"")
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


# --- measurement -------------------------------------------------------------


def median_max(values):
    if not values:
        return "n/a"
    return f"{statistics.median(values):.0f} / {max(values):.0f}"


class Session:
    def __init__(self, args, workdir):
        self.args = args
        self.dir = workdir
        self.xvfb = None
        self.app = None

    # The window's geometry: screen pixels of a point.
    def at(self, px, py):
        return self.wx + px * self.scale, self.wy + py * self.scale

    def start_xvfb(self):
        w, h = self.args.screen
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{w}x{h}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, "xvfb.log"), "w"))
        os.close(write_fd)
        # Xvfb writes its display number once it takes connections.
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb did not start; see " + os.path.join(self.dir, "xvfb.log"), 1)
        self.display = ":" + number
        self.screen = Screen(self.display)

    def start_app(self):
        home = os.path.join(self.dir, "home")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GDK_", "GSK_"))}
        env.update({
            "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime"), "DISPLAY": self.display, "GDK_BACKEND": "x11",
            "GSK_RENDERER": self.args.renderer, "SOFTLUNE_LOG_FRAMES": "1", "NO_AT_BRIDGE": "1",
        })
        if self.args.window_scale:
            env["SOFTLUNE_WINDOW_SCALE"] = str(self.args.window_scale)
        if self.args.bundle:
            env["SOFTLUNE_BUNDLE"] = self.args.bundle
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        config = os.path.join(env["XDG_CONFIG_HOME"], "softlune")
        os.makedirs(config)
        # The working size, as the Settings sheet stores it.
        with open(os.path.join(config, "defaults.json"), "w") as f:
            json.dump({"SOURCELIMITATION": SIZES.index(self.args.size)}, f)
        photo = os.path.join(self.dir, "photo.png")
        write_photo(photo)
        self.app = subprocess.Popen([self.args.program, photo], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=self.dir)
        self.log = Log(self.app.stderr, os.path.join(self.dir, "log"))

    def find_window(self):
        self.log.wait(FRAME, timeout=60, what="the window never drew a frame")
        geometry = self.screen.find_window("Softlune")
        if not geometry:
            fail("no window named Softlune on the screen", 1)
        self.wx, self.wy, ww, wh = geometry
        # The host takes most of the monitor's height in quarter steps (or SOFTLUNE_WINDOW_SCALE).
        self.scale = ww / POINTS[0]
        if abs(self.scale * 4 - round(self.scale * 4)) > 0.02:
            fail(f"the window is {ww}x{wh}, no quarter-step scale of {POINTS[0]} points", 1)
        self.scale = round(self.scale * 4) / 4
        self.ww, self.wh = ww, wh

    def resident_mb(self):
        try:
            with open(f"/proc/{self.app.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1]) / 1024
        except OSError:
            pass
        return float("nan")

    def wait_render(self, after, what):
        i, t = self.log.wait(r"The photo's job has ended", after, 180, what)
        self.log.wait(STILL, i, 30, what + ": no still frame after it")
        return t

    # Polls a rectangle until test(shot) holds; the first shot that passes.
    def poll(self, rect, test, timeout=10.0, what="the screen"):
        deadline = now() + timeout
        while True:
            shot = self.screen.grab(*rect)
            if test(shot):
                return shot
            if now() > deadline:
                raise Timeout(f"{what} did not show within {timeout:.0f} s")
            time.sleep(self.args.poll_ms / 1000)

    # --- the mask editor ----------------------------------------------------

    def open_mask_editor(self):
        m = self.log.mark()
        self.screen.click(*self.at(86, TOOLBAR / 2 + POINTS[1] - TOOLBAR))
        i, _ = self.log.wait(r"####### viewWillAppear", m, 30, "the mask editor did not open")
        self.log.wait(STILL, i, 30, "the mask editor did not settle")
        # The first opening shows a yellow tip; a click anywhere away from the strokes dismisses it.
        tx, ty = map(int, self.at(60, 450))
        yellow = lambda s: (lambda r, g, b: r > 200 and g > 200 and b < 80)(*s.rgb(tx, ty))
        try:
            self.poll((tx, ty, 1, 1), yellow, 6, "the tip")
            self.screen.click(*self.at(30, 575))
            self.poll((tx, ty, 1, 1), lambda s: not yellow(s), 10, "the tip's going")
        except Timeout:
            pass
        self.log.quiet(0.3)

    def stroke_rows(self):
        """A row a stroke, spread over the photo, which fills the drawing's width, centred in it."""
        photo_h = POINTS[0] * 2880 / 3840
        top = NAVBAR + (POINTS[1] - NAVBAR - TOOL_STRIP - photo_h) / 2
        n = self.args.strokes
        return [int(self.at(0, top + photo_h * (k + 1) / (n + 1))[1]) for k in range(n)]

    def strokes(self):
        length = 220
        x0 = int(self.wx + (self.ww - length) / 2)
        x1 = x0 + length
        rows = self.stroke_rows()
        # Where the photo is unpainted on each row, before any stroke.
        pad = 12
        self.reset_rect = (x0 - pad, rows[0] - pad, length + 2 * pad, rows[-1] - rows[0] + 2 * pad)
        self.baseline = self.screen.grab(*self.reset_rect)
        samples = list(range(x0 + 2, x1 - 1, 2))
        results = []
        steps = max(1, round(self.args.stroke_ms / 1000 * self.args.move_hz))
        for y in rows:
            line = (x0 - pad, y, length + 2 * pad, 1)
            base = self.screen.grab(*line)

            def share(shot, base=base, y=y):
                hit = 0
                for x in samples:
                    a, b = shot.rgb(x, y), base.rgb(x, y)
                    if sum(abs(p - q) for p, q in zip(a, b)) > 40:
                        hit += 1
                return hit / len(samples)

            m = self.log.mark()
            self.screen.move(x0, y)
            self.screen.x11.XSync(self.screen.dpy, 0)
            self.screen.button(True)
            t_press = now()
            for k in range(1, steps + 1):
                due = t_press + k / self.args.move_hz
                while now() < due:
                    time.sleep(max(0.0, min(0.002, due - now())))
                self.screen.move(x0 + length * k / steps, y)
            self.screen.x11.XSync(self.screen.dpy, 0)
            at_release = share(self.screen.grab(*line))
            self.screen.button(False)
            t_release = now()
            whole = self.poll(line, lambda s: share(s) >= 0.98, 10, "the whole stroke")
            i, _ = self.log.wait(r"Mouse button released", m, 10, "no release in the log")
            _, t_frame = self.log.wait(FRAME, i, 10, "no frame after the release")
            # The frames drawn during the drag: the first after the press, then the longest wait for the next
            # (the last to the release included).
            stamps = [ft for _, ft in self.log.find(FRAME, m, i) if t_press <= ft <= t_release]
            first = (stamps[0] - t_press) * 1000 if stamps else None
            later = stamps + [t_release]
            gap = max((b - a for a, b in zip(later, later[1:])), default=None)
            results.append({"share": at_release, "whole": (whole.at - t_release) * 1000,
                            "frame": (t_frame - t_release) * 1000, "drag_frames": len(stamps), "first": first,
                            "gap": None if gap is None else gap * 1000, "drag_ms": (t_release - t_press) * 1000})
            self.log.quiet(0.2)
        return results

    def reset(self):
        # Back to the mask the editor opened with: the strokes' rectangle as before them.
        base = self.baseline

        def restored(shot):
            diff = 0
            for y in range(0, shot.h, 3):
                for x in range(0, shot.w, 3):
                    a = shot.rgb(shot.x + x, shot.y + y)
                    b = base.rgb(base.x + x, base.y + y)
                    if sum(abs(p - q) for p, q in zip(a, b)) > 40:
                        diff += 1
            return diff <= 2

        m = self.log.mark()
        t = self.screen.click(*self.at(POINTS[0] - 49, NAVBAR / 2))
        shot = self.poll(self.reset_rect, restored, 10, "the reset mask")
        _, t_frame = self.log.wait(FRAME, m, 10, "no frame after Reset")
        self.log.quiet(0.3)
        return (shot.at - t) * 1000, (t_frame - t) * 1000

    def tool_tap(self, px):
        """A tap on the tool at px points from the strip's left: to its look changed."""
        cx, cy = self.at(px, POINTS[1] - TOOL_STRIP / 2)
        # The check mark is the bar under the tool's title, at the strip's foot.
        left, top = self.at(px - 25, POINTS[1] - 17)
        rect = (int(left), int(top), int(50 * self.scale), int(16 * self.scale))
        before = self.screen.grab(*rect)
        m = self.log.mark()
        t = self.screen.click(cx, cy)
        shot = self.poll(rect, lambda s: s.data != before.data, 5, "the tool's check mark")
        _, t_frame = self.log.wait(FRAME, m, 10, "no frame after the tool tap")
        self.log.quiet(0.3)
        return (shot.at - t) * 1000, (t_frame - t) * 1000

    def close_mask_editor(self):
        m = self.log.mark()
        self.screen.key(0xFF1B)  # Escape
        self.log.wait(r"Escape pressed", m, 10, "Escape did not reach the window")
        self.log.wait(STILL, m, 30, "the main screen did not settle")
        # A mask that was painted on renders again.
        if self.log.find(r"ProcessPreset>>>", m) or not self.log.find(r"The photo's job has ended", m):
            try:
                self.log.wait(r"ProcessPreset>>>", m, 5)
                self.wait_render(m, "the render after the mask editor")
            except Timeout:
                pass
        self.log.quiet(0.5)

    # --- the main screen ------------------------------------------------------

    def preset_tap(self, k):
        """A tap on the kth preset of the strip: its first response, and the result shown after the render."""
        area = (int(self.wx), int(self.wy), int(self.ww), int((POINTS[1] - TOOLBAR - STRIP) * self.scale))
        # Radial, Iris, Flat Blur (the one shown at start), No Effect: the strip's presets after the
        # Blurs folder, 70 points apart; the first tap changes the preset.
        cx, cy = self.at(114 + 70 * [2, 3, 1, 0][k % 4], POINTS[1] - TOOLBAR - STRIP + 32)
        before = self.screen.grab(*area)
        m = self.log.mark()
        t = self.screen.click(cx, cy)
        first = self.poll(area, lambda s: s.data != before.data, 10, "a response to the tap")
        i, _ = self.log.wait(r"Preset with identifier=", m, 10, f"the tap at {cx:.0f}, {cy:.0f} hit no preset")
        preset = self.log.lines[i][1].split("identifier=", 1)[1].strip()
        try:
            _, t_start = self.log.wait(r"ProcessPreset>>>", m, 10)
        except Timeout:
            return {"preset": preset, "first": (first.at - t) * 1000, "render": None, "shown": None}
        _, t_end = self.log.wait(r"The photo's job has ended", m, 180, "the render did not end")
        # The result is on screen at the last change after the job's end, once the screen stands still.
        last = self.screen.grab(*area)
        changed_at = last.at
        while now() - changed_at < 0.5:
            time.sleep(self.args.poll_ms / 1000)
            shot = self.screen.grab(*area)
            if shot.data != last.data:
                last, changed_at = shot, shot.at
        frames = [ft for _, ft in self.log.find(FRAME, m) if ft >= t_end]
        self.log.quiet(0.3)
        return {"preset": preset, "first": (first.at - t) * 1000, "render": (t_end - t_start) * 1000,
                "shown": max(0.0, changed_at - t_end) * 1000,
                "frame": (frames[0] - t_end) * 1000 if frames else None}

    def stop(self):
        if self.app and self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            try:
                self.app.wait(20)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()


def parse_args():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--screen", default="1920x1080", help="Xvfb's screen size (default 1920x1080)")
    p.add_argument("--size", default="XXXL", choices=SIZES, help="the working size (default XXXL)")
    p.add_argument("--program", default=os.path.join(here, "..", "build", "release", "app", "softlune"),
                   help="the editor (default build/release/app/softlune)")
    p.add_argument("--bundle", help="SOFTLUNE_BUNDLE for the program (the build tree finds its own)")
    p.add_argument("--strokes", type=int, default=7, choices=range(1, 10), metavar="1..9",
                   help="strokes, each on a row of its own over the photo (default 7)")
    p.add_argument("--stroke-ms", type=float, default=200, help="the length of a drag (default 200 ms)")
    p.add_argument("--move-hz", type=float, default=120, help="pointer motions a second (default 120)")
    p.add_argument("--taps", type=int, default=3, help="preset thumbnails tapped on the main screen (default 3)")
    p.add_argument("--poll-ms", type=float, default=2, help="the pause between screen polls (default 2 ms)")
    p.add_argument("--window-scale", type=float, help="SOFTLUNE_WINDOW_SCALE (default: the host chooses)")
    p.add_argument("--renderer", default="cairo", help="GSK_RENDERER (default cairo)")
    p.add_argument("--keep", action="store_true", help="keep the working folder (log, photo)")
    args = p.parse_args()
    m = re.fullmatch(r"(\d+)x(\d+)", args.screen)
    if not m:
        p.error("--screen takes WxH")
    args.screen = (int(m.group(1)), int(m.group(2)))
    return args


def main():
    args = parse_args()
    if not shutil.which("Xvfb"):
        fail("Xvfb is not installed (apt-get install xvfb)")
    load_x11()
    if not os.access(args.program, os.X_OK):
        fail(f"no program at {args.program}; build the release tree first (cmake --build --preset release)")
    workdir = tempfile.mkdtemp(prefix="softlune-window-timing-")
    s = Session(args, workdir)
    status = 0
    try:
        s.start_xvfb()
        s.start_app()
        s.find_window()
        w, h = args.screen
        print(f"screen {w}x{h}, window {s.ww}x{s.wh} at scale {s.scale:g}, working size {args.size}, "
              f"photo 3840x2880; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        s.wait_render(0, "the first render did not end")
        ends = s.log.find(r"The photo's job has ended")
        starts = s.log.find(r"ProcessPreset>>>", 0, ends[0][0] if ends else None)
        if starts and ends:
            print(f"first render (log): {1000 * (ends[0][1] - starts[-1][1]):.0f} ms")
        for _, text in s.log.lines:
            taken = re.search(r"Source image will be rescale to ([0-9.]+) x([0-9.]+)", text)
            if taken:
                print(f"the photo taken in at {float(taken.group(1)):.0f}x{float(taken.group(2)):.0f}")
                break
        s.log.quiet(0.5)

        s.open_mask_editor()
        rss_open = s.resident_mb()
        strokes = s.strokes()
        rss_strokes = s.resident_mb()
        reset_screen, reset_frame = s.reset()
        taps = [s.tool_tap(100), s.tool_tap(35)]  # Clear, then Paint again
        s.close_mask_editor()
        presets = [s.preset_tap(k) for k in range(args.taps)]

        print()
        fmt = lambda v: "n/a" if v is None else f"{v:.0f}"
        print("| stroke | drag, ms | frames in the drag (log) | first frame after the press (log), ms | "
              "longest wait for a later frame (log), ms | on screen at the release | "
              "whole on screen after the release, ms | first frame after the release (log), ms |")
        print("|---|---|---|---|---|---|---|---|")
        for n, r in enumerate(strokes, 1):
            print(f"| {n} | {r['drag_ms']:.0f} | {r['drag_frames']} | {fmt(r['first'])} | {fmt(r['gap'])} | "
                  f"{100 * r['share']:.0f} % | {r['whole']:.0f} | {r['frame']:.0f} |")
        print()
        print("| working size | screen (scale) | stroke whole after the release, median / max ms (the first) | "
              "share at the release, median | Reset shown, ms | tool tap shown, median / max ms |")
        print("|---|---|---|---|---|---|")
        print(f"| {args.size} | {w}x{h} ({s.scale:g}) | {median_max([r['whole'] for r in strokes])} "
              f"({strokes[0]['whole']:.0f}) | {100 * statistics.median(r['share'] for r in strokes):.0f} % | "
              f"{reset_screen:.0f} | {median_max([t[0] for t in taps])} |")
        print()
        gap = max(abs(r["whole"] - r["frame"]) for r in strokes)
        print(f"log cross-check: the screen showed each whole stroke within {gap:.0f} ms of the first frame "
              f"logged after the release; Reset's first frame {reset_frame:.0f} ms after the click; tool taps' first "
              f"frames {', '.join(f'{t[1]:.0f}' for t in taps)} ms")
        print(f"resident size in the mask editor: {rss_open:.0f} MB opened, {rss_strokes:.0f} MB after the strokes")
        print()
        print("| preset tap | first response, ms | render (log: ProcessPreset>>> to the job's end), ms | "
              "result still on screen after the render's end, ms | first frame after the end (log), ms |")
        print("|---|---|---|---|---|")
        for k, r in enumerate(presets, 1):
            print(f"| {k}: {r['preset']} | {fmt(r['first'])} | {fmt(r['render'])} | {fmt(r['shown'])} | {fmt(r.get('frame'))} |")
        shown = [r["shown"] for r in presets if r["shown"] is not None]
        print(f"preset taps: first response {median_max([r['first'] for r in presets])} ms, result on screen "
              f"{median_max(shown)} ms after the render's end (median / max)")
    except Timeout as e:
        ended = s.app.poll() if s.app else None
        why = f" (the program ended with status {ended})" if ended is not None else ""
        print(f"window_timing: {e}{why}; the log is in {workdir}/log", file=sys.stderr)
        args.keep = True
        status = 1
    finally:
        s.stop()
        if args.keep:
            print(f"working folder kept: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
