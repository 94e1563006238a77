// SPDX-License-Identifier: GPL-3.0-or-later
// The general pasteboard over the GDK clipboard of the window's display.
#pragma once

typedef struct _GdkDisplay GdkDisplay;

// From now on the pasteboard writes to the display's clipboard and takes in
// what other programs put there; the clipboard's present content is read at once.
void attachPasteboardToClipboard(GdkDisplay* display);
// Writes stay in the pasteboard again; late answers of the clipboard are dropped.
void detachPasteboardFromClipboard();
