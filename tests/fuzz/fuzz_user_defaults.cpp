// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the user defaults file, read from disk as at launch, then a
// value set and the file written back.
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/log_capture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// One folder for the whole run, removed at exit. The path is never freed, so
// the exit handler cannot outlive it.
const std::string& folder() {
    static const std::string* path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "softlune-fuzz-defaults-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        auto* made = new std::string(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder(), ec);
        });
        return made;
    }();
    return *path;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = folder() + "/defaults.json";
    const std::string aside = file + ".unreadable";
    std::filesystem::remove(aside);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    LogCapture quiet;
    NSUserDefaults defaults(file);
    (void)defaults.integerForKey("SOURCELIMITATION");
    bool had = defaults.objectForKey("LaunchCount").has_value();
    NSInteger n = defaults.integerForKey("LaunchCount");
    if (!had && n != 0) std::abort();
    defaults.setInteger(n < 10 ? n + 1 : n, "LaunchCount");
    if (!defaults.synchronize()) std::abort();
    // A file that could not be read was moved aside whole, never overwritten.
    if (std::filesystem::exists(aside)) {
        std::ifstream in(aside, std::ios::binary);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (kept != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    }

    // What was written must read back as the same value.
    NSUserDefaults again(file);
    if (again.integerForKey("LaunchCount") != (n < 10 ? n + 1 : n)) std::abort();
    return 0;
}
