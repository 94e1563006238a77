// SPDX-License-Identifier: GPL-3.0-or-later
// The photo library's file chooser in the window: GTK's file chooser dialog,
// images only, the user's Pictures folder first.
#pragma once

typedef struct _GtkWindow GtkWindow;

// The image picker asks this chooser from now on, its dialogs over the window.
void attachPhotoFileChooser(GtkWindow* parent);
// The picker has no chooser any more (the window is closing).
void detachPhotoFileChooser();
