// SPDX-License-Identifier: GPL-3.0-or-later
// Replays a corpus through a fuzz target without libFuzzer, so CI runs every
// input that once found a fault. Arguments are files or folders of files;
// --max-seconds=S fails the replay when one input takes longer, so an input
// that once made a reader go quadratic stays fast.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    double maxSeconds = 0;   // no limit
    const std::string limitOption = "--max-seconds=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(limitOption, 0) == 0) {
            maxSeconds = std::atof(argv[i] + limitOption.size());
            continue;
        }
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& e : fs::directory_iterator(argv[i], ec))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    size_t slow = 0;
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", p.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%s (%zu bytes)\n", p.filename().c_str(), bytes.size());
        std::fflush(stdout);
        auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (maxSeconds > 0 && seconds > maxSeconds) {
            std::fprintf(stderr, "%s took %.2f s, over the limit of %.2f s\n", p.c_str(), seconds, maxSeconds);
            ++slow;
        }
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    // An empty corpus means the folder went missing: fail rather than pass idly.
    return inputs.empty() || slow > 0 ? 1 : 0;
}
