// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: softlune-render's command line. The input is split at NUL bytes
// into arguments; the parser must give options or a reason, never fail.
#include "tools/render_options.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t k = 0; k < size; ++k) {
        if (data[k] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[k]));
    }
    std::string error;
    std::optional<RenderOptions> o = parseRenderOptions(args, error);
    if (!o && error.empty()) std::abort();
    if (o && o->limit && (*o->limit < 0 || *o->limit > 5)) std::abort();
    return 0;
}
