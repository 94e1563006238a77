// SPDX-License-Identifier: GPL-3.0-or-later
// softlune-render: renders a photo through a preset on the command line.
#include "platform/foundation/atomic_file.h"
#include "platform/graphics/parallel_threads.h"
#include "tools/render_command.h"

int main(int argc, char** argv) {
    // Before any other thread starts, so the handlers and the pool's size hold for all of them.
    removeTemporaryFilesOnSignals();
    // The render queue's worker and a second photo's decoder.
    fitParallelThreadsToProcessLimit(2);
    return runRenderCommand(std::vector<std::string>(argv + 1, argv + argc));
}
