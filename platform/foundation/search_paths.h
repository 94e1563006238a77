// SPDX-License-Identifier: GPL-3.0-or-later
// Where the user's folders are: the Documents and Pictures folders and the
// temporary folder.
#pragma once

#include <string>
#include <vector>

// Values as the platform numbers them; only the ones the system asks for.
enum NSSearchPathDirectory : unsigned long { NSDocumentDirectory = 9 };
enum NSSearchPathDomainMask : unsigned long { NSUserDomainMask = 1 };

// The Documents folder is the desktop's (XDG_DOCUMENTS_DIR in user-dirs.dirs,
// read by GLib), else ~/Documents. Without tilde expansion a path inside the
// home folder starts with "~". Other domains give an empty list.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domains, bool expandTilde);
// Where the file choosers open: the desktop's Pictures folder
// (XDG_PICTURES_DIR) where it is a folder, else ~/Pictures where that is
// one, else the home folder. Without a user-dirs.dirs GLib knows no Pictures
// folder, though most homes have one.
std::string picturesFolder();
// $TMPDIR, else /tmp, with a "/" at the end.
std::string NSTemporaryDirectory();
