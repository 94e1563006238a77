// SPDX-License-Identifier: GPL-3.0-or-later
// A plain alert with a message and one "Ok" button, for failures the user
// should see (the share sheet that could not open).
#pragma once

#include <string>

void DebugAlert(const std::string& message);
