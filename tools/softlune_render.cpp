// SPDX-License-Identifier: GPL-3.0-or-later
// softlune-render: renders a photo through a preset on the command line.
#include "tools/render_command.h"

int main(int argc, char** argv) {
    return runRenderCommand(std::vector<std::string>(argv + 1, argv + argc));
}
