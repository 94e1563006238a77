// SPDX-License-Identifier: GPL-3.0-or-later
// softlune-render as a function: the arguments after the program name in,
// the exit status out (0 done, 1 the photo, mask or output failed, 2 a bad
// command line). Messages go to standard error, the preset list to standard output.
#pragma once

#include <string>
#include <vector>

int runRenderCommand(const std::vector<std::string>& args);
