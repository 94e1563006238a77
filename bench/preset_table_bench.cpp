// SPDX-License-Identifier: GPL-3.0-or-later
// The preset table: every bundled preset rendered at each size and thread
// count, the ProcessPreset call alone timed (the photo already loaded and
// masked), the median of a few repetitions interleaved over the presets; and
// the peak memory of one render at each size, each in a fresh process.
//   preset_table_bench [--sizes 1024x768,3584x2688] [--threads all,1] [--reps 3]
//                      [--presets preset00,preset_bokeh*] [--no-memory]
// --threads takes counts for cv::setNumThreads ("all" is every core). A
// preset ending in '*' matches every bundled preset it begins. Progress goes
// to standard error, the table to standard output.
#include "bench_photo.h"
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/log_capture.h"
#include "platform/graphics/parallel_threads.h"
#include "platform/graphics/row_thread_pool.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Width and height of one render; pixels() is the divisor of the bytes-a-pixel columns.
struct Size {
    int width, height;
    std::string label() const { return std::to_string(width) + "x" + std::to_string(height); }
    long pixels() const { return static_cast<long>(width) * height; }
};

// Defaults: both sizes, every core and one thread, three repetitions, memory measured, and every
// bundled preset.
struct Options {
    std::vector<Size> sizes{{1024, 768}, {3584, 2688}};
    std::vector<int> threads{-1, 1};    // -1: every core
    std::vector<std::string> presets;   // patterns; empty: every bundled preset
    int reps = 3;
    bool memory = true;
};

// Exit status 2 for any command-line error, apart from the 1 of a render that gave no image.
[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "preset_table_bench: %s\n"
                 "usage: preset_table_bench [--sizes WxH,...] [--threads all|N,...] [--reps N]\n"
                 "                          [--presets NAME|PREFIX*,...] [--no-memory]\n",
                 problem);
    std::exit(2);
}

// Empty pieces are dropped, so "1,,2," gives "1" and "2", and a value of "," gives an empty list,
// which parseOptions rejects for sizes and thread counts.
std::vector<std::string> splitCommas(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ','))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

Size parseSize(const std::string& s) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    // sscanf returns 3 only when nothing follows the height: "800x600" passes, "800x600px" gives 4
    // and "800*600" fails the 'x' test; each side must lie between 16 and 16384.
    if (std::sscanf(s.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w < 16 || h < 16 || w > 16384 ||
        h > 16384)
        usage(("bad size '" + s + "' (WxH, 16 to 16384 a side)").c_str());
    return {w, h};
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        // Takes the next argument as the option's value and moves k past it, so the loop does not
        // read that value as an option.
        auto value = [&]() -> std::string {
            if (k + 1 >= argc) usage((a + " needs a value").c_str());
            return argv[++k];
        };
        if (a == "--sizes") {
            o.sizes.clear();
            for (const std::string& s : splitCommas(value())) o.sizes.push_back(parseSize(s));
        } else if (a == "--threads") {
            o.threads.clear();
            for (const std::string& t : splitCommas(value())) {
                // "all" becomes -1; atoi gives 0 for text that is not a number, and 0 is rejected
                // along with anything below -1 or above 1024.
                const int n = t == "all" ? -1 : std::atoi(t.c_str());
                if (n == 0 || n < -1 || n > 1024) usage(("bad thread count '" + t + "'").c_str());
                o.threads.push_back(n);
            }
        } else if (a == "--reps") {
            o.reps = std::atoi(value().c_str());
            if (o.reps < 1 || o.reps > 1000) usage("--reps takes 1 to 1000");
        } else if (a == "--presets") {
            // Patterns are not checked here; one that matches nothing simply chooses nothing, and
            // only an empty result is an error in main.
            o.presets = splitCommas(value());
        } else if (a == "--no-memory") {
            o.memory = false;
        } else {
            usage(("unknown option '" + a + "'").c_str());
        }
    }
    if (o.sizes.empty() || o.threads.empty()) usage("no sizes or no thread counts");
    return o;
}

// Letters, digits and underscore only; a preset file whose stem fails this is never chosen, and
// the child mode refuses such a name with status 2.
bool plainName(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
}

// The bundle's presets, sorted, that any pattern matches.
std::vector<std::string> choosePresets(const std::vector<std::string>& patterns) {
    std::vector<std::string> all;
    std::error_code ec;
    // A missing Presets folder sets ec and yields no entries, so main reports that no bundled
    // preset matches.
    for (const auto& entry : fs::directory_iterator(fs::path(NSBundle::mainBundle().bundlePath()) / "Presets", ec))
        if (entry.path().extension() == ".json" && plainName(entry.path().stem().string()))
            all.push_back(entry.path().stem().string());
    // Sorted so the table's rows and the child runs keep a fixed order.
    std::sort(all.begin(), all.end());
    if (patterns.empty()) return all;
    std::vector<std::string> chosen;
    for (const std::string& name : all)
        for (const std::string& p : patterns) {
            // "preset_bokeh*" matches every name beginning "preset_bokeh", a lone "*" matches all,
            // and a pattern without '*' must equal the name.
            const bool prefix = !p.empty() && p.back() == '*';
            if (prefix ? name.rfind(p.substr(0, p.size() - 1), 0) == 0 : name == p) {
                chosen.push_back(name);
                // The break takes a name that several patterns match only once; the chosen list
                // keeps the sorted order, not the order of the patterns.
                break;
            }
        }
    return chosen;
}

struct Job {
    UIImagePtr photo, mask;
    Size size;
};

// The sample photo at the size, the effect centred.
Job makeJob(Size size) {
    BenchPhoto in = makeBenchPhoto(size.width, size.height, "preset_table_bench");
    // Example: 1024 x 768 puts the centre at 512, 384.
    effectCentreX = size.width / 2.0f;
    effectCentreY = size.height / 2.0f;
    return {in.photo, in.mask, size};
}

// One render; the seconds of the ProcessPreset call alone.
double timedRender(const Job& job, const std::string& preset) {
    auto model = std::make_shared<ModelParams>();
    model->preset = preset;
    // The centre and preview state are set before each call so that every timed render starts from
    // the same globals, whatever the previous render left there.
    effectCentreX = job.size.width / 2.0f;
    effectCentreY = job.size.height / 2.0f;
    progressBase = 0;
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    // Only ProcessPreset lies between the two clock reads; the setup and the run loop reset fall
    // outside the time.
    const auto start = std::chrono::steady_clock::now();
    UIImagePtr out = ProcessPreset(job.photo, job.mask, model);
    const auto end = std::chrono::steady_clock::now();
    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    MainRunLoop::shared().reset();   // drop the progress reports nobody shows
    // Ends the program, so a preset that fails cannot show up as a short time in the table.
    if (!out) {
        std::fprintf(stderr, "preset_table_bench: %s gave no image\n", preset.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

// CPU clock ticks of each of the process's threads, by thread id.
std::map<int, long> threadTicks() {
    std::map<int, long> ticks;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name field in parentheses may hold spaces, so fields are counted from the last ')';
        // the text two characters past it begins with field 3.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {   // fields 14 and 15: user and system time
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        // Keyed by the task directory's numeric name, the thread id.
        ticks[std::atoi(entry.path().filename().c_str())] = utime + stime;
    }
    return ticks;
}

// A thread missing from before counts from zero, so one started during the render counts as soon
// as it has used any tick.
int threadsThatRan(const std::map<int, long>& before, const std::map<int, long>& after) {
    int ran = 0;
    for (const auto& [tid, t] : after) {
        auto it = before.find(tid);
        if (t > (it == before.end() ? 0 : it->second)) ++ran;
    }
    return ran;
}

// atol skips the spaces after the key and stops at the unit, so "VmHWM:   51234 kB" gives 51234;
// -1 when no line begins with the key.
long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// In the child process: the inputs made, the high-water mark reset, one render
// on every core; prints the resident size before and the peak, in kB.
int measureMemory(const std::string& preset, Size size) {
    LogCapture quiet;
    Job job = makeJob(size);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // Read after the inputs exist, so the growth column leaves out the photo and mask.
    const long before = statusKb("VmRSS:");
    timedRender(job, preset);
    // The one line that memoryInChild reads back with fscanf.
    std::printf("%ld %ld\n", before, statusKb("VmHWM:"));
    return 0;
}

struct Memory {
    long beforeKb = -1, peakKb = -1;
};

// A fresh process of this program for one render, so earlier renders' heap and
// the parent's thread pool do not count.
Memory memoryInChild(const std::string& preset, Size size) {
    std::error_code ec;
    // The running program's own path, so the child is the same build as the parent.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    Memory m;
    if (ec) return m;
    std::string command(1, '\'');
    // Example: '/path/preset_table_bench' --child-memory preset00 1024x768; only the path is
    // quoted, and the preset name comes from choosePresets, which keeps only names of letters,
    // digits and underscore.
    command.append(self.string()).append("' --child-memory ").append(preset).append(" ").append(size.label());
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return m;
    // An unreadable line or a nonzero exit status resets both values to -1, which the table prints
    // as failed.
    if (std::fscanf(pipe, "%ld %ld", &m.beforeKb, &m.peakKb) != 2) m = Memory{};
    if (pclose(pipe) != 0) m = Memory{};
    return m;
}

// Sorts its own copy; --reps is at least 1, so v is never empty. Example: 3, 1, 2 gives 2; 4, 1,
// 3, 2 gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string threadLabel(int n) { return n < 0 ? "all" : std::to_string(n); }

}   // namespace

int main(int argc, char** argv) {
    // As the programs run: OpenCV's loops on our pool, malloc's arenas bounded.
    boundMallocArenas();
    useOwnParallelThreads();
    // Checked before parseOptions, which would reject --child-memory as unknown; the child has
    // already had the same malloc and thread setup as the parent.
    if (argc == 4 && std::strcmp(argv[1], "--child-memory") == 0)
        return plainName(argv[2]) ? measureMemory(argv[2], parseSize(argv[3])) : 2;
    const Options o = parseOptions(argc, argv);
    const std::vector<std::string> presets = choosePresets(o.presets);
    if (presets.empty()) usage("no bundled preset matches");
    LogCapture quiet;   // the renderer's log lines would bury the table

    // times[preset][column], column = size * threads + thread count; and the
    // most threads seen working during one preset's renders in that column.
    const size_t columns = o.sizes.size() * o.threads.size();
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<int>> ran;
    for (const std::string& p : presets) {
        // Every preset gets a slot in every column before any render, so the printing loops never
        // meet a missing index.
        times[p].assign(columns, 0);
        ran[p].assign(columns, 0);
    }
    for (size_t s = 0; s < o.sizes.size(); ++s) {
        const Job job = makeJob(o.sizes[s]);
        for (size_t t = 0; t < o.threads.size(); ++t) {
            // Example: with sizes 1024x768,3584x2688 and threads all,1, 3584x2688 on one thread is
            // column 1 * 2 + 1 = 3.
            const size_t column = s * o.threads.size() + t;
            cv::setNumThreads(o.threads[t]);
            // cv::getNumThreads shows the count OpenCV actually took, such as the number of cores
            // for "all".
            std::fprintf(stderr, "%s, %s threads (%d):", o.sizes[s].label().c_str(), threadLabel(o.threads[t]).c_str(),
                         cv::getNumThreads());
            // Its time is thrown away.
            timedRender(job, "preset00");   // warm the caches and the thread pool
            std::map<std::string, std::vector<double>> samples;
            // Repetitions outside and presets inside, so a slow spell of the machine spreads over
            // all presets instead of falling on one.
            for (int rep = 0; rep < o.reps; ++rep) {
                for (const std::string& p : presets) {
                    const auto before = threadTicks();
                    samples[p].push_back(timedRender(job, p));
                    // Keeps the largest number of threads that ran in any repetition, which feeds
                    // the '!' mark.
                    ran[p][column] = std::max(ran[p][column], threadsThatRan(before, threadTicks()));
                }
                std::fprintf(stderr, " %d", rep + 1);
            }
            std::fprintf(stderr, "\n");
            for (const std::string& p : presets) times[p][column] = median(samples[p]);
        }
    }
    // Puts OpenCV back on every core for the rest of the parent.
    cv::setNumThreads(-1);

    std::map<std::string, std::vector<Memory>> memory;
    if (o.memory) {
        std::fprintf(stderr, "memory:");
        for (const std::string& p : presets) {
            // One child per preset and size, run one after another.
            for (const Size& size : o.sizes) memory[p].push_back(memoryInChild(p, size));
            std::fprintf(stderr, ".");
        }
        std::fprintf(stderr, "\n");
    }

    std::printf(
        "Render time of ProcessPreset alone, ms (median of %d, interleaved over the presets), by size and "
        "cv::setNumThreads;\n",
        o.reps);
    if (o.memory)
        std::printf(
            "peak bytes a pixel of one render on every core in a fresh process: growth = (VmHWM - VmRSS "
            "before the render) / pixels,\nwhole = VmHWM / pixels (photo, mask and libraries included).\n");
    std::printf("A '!' marks a column of one thread where more than one thread used the CPU.\n%-16s", "preset");
    for (const Size& size : o.sizes)
        for (int n : o.threads) std::printf(" %14s", (size.label() + "/" + threadLabel(n)).c_str());
    if (o.memory)
        for (const Size& size : o.sizes) std::printf(" %18s", (size.label() + " B/px").c_str());
    std::printf("\n%-16s", "");
    for (size_t c = 0; c < columns; ++c) std::printf(" %14s", "ms");
    if (o.memory)
        for (size_t s = 0; s < o.sizes.size(); ++s) std::printf(" %18s", "growth  whole");
    std::printf("\n");
    for (const std::string& p : presets) {
        std::printf("%-16s", (p == "preset00" ? p + " (floor)" : p).c_str());
        for (size_t s = 0; s < o.sizes.size(); ++s)
            for (size_t t = 0; t < o.threads.size(); ++t) {
                const size_t column = s * o.threads.size() + t;
                // Only one-thread columns can be marked; in any other column several working
                // threads are expected.
                const bool leak = o.threads[t] == 1 && ran[p][column] > 1;
                std::printf(" %13.1f%c", times[p][column] * 1e3, leak ? '!' : ' ');
            }
        if (o.memory)
            for (size_t s = 0; s < o.sizes.size(); ++s) {
                const Memory& m = memory[p][s];
                // A failed child left peakKb at -1.
                if (m.peakKb < 0) {
                    std::printf(" %18s", "failed");
                    continue;
                }
                const double px = static_cast<double>(o.sizes[s].pixels());
                // Example: before 100000 kB and peak 500000 kB at 1024 x 768 (786432 pixels) gives
                // growth 400000 * 1024 / 786432 ≈ 520.8 and whole 500000 * 1024 / 786432 ≈ 651.0
                // bytes a pixel.
                std::printf(" %11.1f %6.1f", (m.peakKb - m.beforeKb) * 1024.0 / px, m.peakKb * 1024.0 / px);
            }
        std::printf("\n");
    }
    // The goals: 1024 px under 100 ms, 3584 px under 1 s, on every core.
    for (size_t s = 0; s < o.sizes.size(); ++s)
        for (size_t t = 0; t < o.threads.size(); ++t) {
            const int longer = std::max(o.sizes[s].width, o.sizes[s].height);
            // Only a longer side of exactly 1024 or 3584 has a goal; any other size, such as
            // 2048x1536, gets no summary line.
            const double goal = longer == 1024 ? 0.1 : longer == 3584 ? 1.0 : 0;
            if (goal == 0 || o.threads[t] != -1) continue;
            int over = 0;
            double slowest = 0;
            std::string slowestName;
            for (const std::string& p : presets) {
                const double v = times[p][s * o.threads.size() + t];
                // The comparison adds 1 for each preset over the goal.
                over += v > goal;
                // The strict comparison keeps the first of presets with equal times as the
                // slowest.
                if (v > slowest) slowest = v, slowestName = p;
            }
            std::printf("%s on every core: %d of %zu presets over %.0f ms; slowest %s %.0f ms\n",
                        o.sizes[s].label().c_str(), over, presets.size(), goal * 1e3, slowestName.c_str(),
                        slowest * 1e3);
        }
    return 0;
}
