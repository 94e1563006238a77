// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog of the GTK window: the desktop's file chooser in save mode,
// opening in the Pictures folder with the suggested name.
#pragma once

typedef struct _GtkWindow GtkWindow;

// Makes the chooser the save dialog of the UI layer, over the parent window; null removes it.
void installGtkSaveDialog(GtkWindow* parent);
