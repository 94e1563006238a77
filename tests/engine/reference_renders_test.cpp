// SPDX-License-Identifier: GPL-3.0-or-later
// Reference renders, pinned by a hash of the pixel bytes. A regression that
// moves the plain and the fast paths together shows here.
//  - tests/ref/renders.txt: every bundled preset, and each effect family at
//    every size and sharpness, on one small photo and mask.
//  - tests/ref/renders_full.txt: every preset at every size and sharpness, on
//    that photo and on a real portrait with its own matte. Skipped under the
//    sanitizers (too slow there) unless SOFTLUNE_FULL_REFS=1.
//
// SOFTLUNE_UPDATE_REFS=1 rewrites the tables (and keeps the renders as the
// baseline for later difference pictures); look at what changed first.
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "support/engine_state_scope.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Renders are red first; picture files are blue first.
cv::Mat swapRedBlue(const cv::Mat& m) {
    if (m.empty() || (m.channels() != 3 && m.channels() != 4)) return m;
    cv::Mat swapped;
    cv::cvtColor(m, swapped, m.channels() == 4 ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
    return swapped;
}

const char* const kPresets[] = {
    "preset00", "preset01", "preset02", "preset03", "preset04", "preset05", "preset06", "preset07",
    "preset08", "preset09", "preset10",
    "preset_bokeh00", "preset_bokeh01", "preset_bokeh02", "preset_bokeh03", "preset_bokeh04",
    "preset_bokeh05", "preset_bokeh06", "preset_bokeh07", "preset_bokeh08", "preset_bokeh09",
    "preset_bokeh10", "preset_bokeh11", "preset_bokeh12",
    "preset_star01", "preset_star02", "preset_star03", "preset_star04", "preset_star05", "preset_star06",
    "preset_star07",
    "preset_turb01", "preset_turb02", "preset_turb03", "preset_turb04", "preset_turb05", "preset_turb06",
    "preset_turb07", "preset_turb08", "preset_turb09", "preset_turb12", "preset_turb13",
};

// One preset per family: flat, radial, zoom, motion and random blur, hexagonal
// bokeh, stars, turbulence.
const char* const kFamilies[] = {"preset01", "preset02", "preset03", "preset04",
                                 "preset06", "preset_bokeh00", "preset_star02", "preset_turb01"};
const char* const kSizes[] = {"Small", "Medium", "Large", "Giant"};
const char* const kSharpnesses[] = {"Sharp", "Normal", "Smooth"};

struct Job;

struct Render {
    std::string name;
    std::string preset, size, sharpness;
    const Job* job = nullptr;
};

std::vector<Render> referenceTable() {
    std::vector<Render> table;
    for (const char* p : kPresets) table.push_back({std::string(p) + "/Medium/Normal", p, "Medium", "Normal"});
    for (const char* p : kFamilies)
        for (const char* s : kSizes)
            for (const char* h : kSharpnesses) {
                if (std::string(s) == "Medium" && std::string(h) == "Normal") continue;   // in the first list
                table.push_back({std::string(p) + "/" + s + "/" + h, p, s, h});
            }
    return table;
}

// FNV-1a over the size and the pixel bytes: not a digest against tampering,
// only a short stand-in for the image.
uint64_t pixelHash(const cv::Mat& m) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (int v : {m.cols, m.rows, m.channels()})
        for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(v >> (8 * i)));
    for (int y = 0; y < m.rows; ++y) {
        const uint8_t* row = m.ptr<uint8_t>(y);
        for (size_t i = 0; i < m.cols * m.elemSize(); ++i) mix(row[i]);
    }
    return h;
}

std::string hex(uint64_t h) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

fs::path tablePath(const char* leaf) { return fs::path(SOFTLUNE_SOURCE_DIR) / "tests/ref" / leaf; }
fs::path outputDir(const char* leaf) { return fs::current_path() / leaf; }
std::string fileName(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == '/') c = '-';
    return s;
}

std::map<std::string, std::string> readTable(const fs::path& path) {
    std::map<std::string, std::string> refs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, hash;
        if (fields >> name >> hash) refs[name] = hash;
    }
    return refs;
}

struct Job {
    UIImagePtr photo, mask;
    cv::Mat photoMat;
    float centreX = 0, centreY = 0;
};

// The photo: the bundle's sample, reduced to 240 x 160, with a few bright
// point lights so the star and sprite passes have highlights to find. The mask
// (one channel): sharp in an off-centre ellipse, full effect outside, a soft
// edge between. The photo is four channels.
Job makeJob() {
    Job job;
    auto path = NSBundle::mainBundle().pathForResource("sample", "jpg");
    if (!path) return job;
    cv::resize(matFromUIImage(UIImage::imageWithContentsOfFile(*path)), job.photoMat, cv::Size(240, 160), 0, 0,
               cv::INTER_AREA);
    for (int i = 0; i < 14; ++i) {
        const cv::Point at(12 + (i * 53) % 220, 10 + (i * 37) % 140);
        cv::circle(job.photoMat, at, 1 + i % 3, cv::Scalar(255, 255, 250, 255), cv::FILLED);
    }
    cv::Mat mask(160, 240, CV_8UC1);
    for (int y = 0; y < mask.rows; ++y)
        for (int x = 0; x < mask.cols; ++x) {
            const double dx = (x - 110) / 50.0, dy = (y - 90) / 60.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            mask.at<uint8_t>(y, x) = static_cast<uint8_t>(std::clamp((d - 0.8) / 0.4, 0.0, 1.0) * 255.0 + 0.5);
        }
    job.photo = uiImageFromMat(job.photoMat);
    job.mask = uiImageFromMat(mask);
    job.centreX = 110;
    job.centreY = 90;
    return job;
}

// A real portrait: the astronaut photo reduced to 256 x 256 as three channels
// (as a decoded JPEG holds it), and its portrait matte turned into a
// three-channel mask the way the editor's is (the subject black). Its own
// highlights (the flag, the suit's patches) feed the star pass.
Job makePortraitJob() {
    Job job;
    const UIImagePtr photo = UIImage::imageWithContentsOfFile(testDataPath("samples/astronaut.png"));
    const cv::Mat matte = cv::imread(testDataPath("fixtures/portrait/astronaut-matte-half.png"), cv::IMREAD_GRAYSCALE);
    if (!photo || matte.empty()) return job;
    cv::Mat small, mask;
    cv::resize(matFromUIImage(photo), small, matte.size(), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, job.photoMat, cv::COLOR_RGBA2RGB);
    cv::cvtColor(255 - matte, mask, cv::COLOR_GRAY2RGB);
    job.photo = uiImageFromMat(job.photoMat);
    job.mask = uiImageFromMat(mask);
    job.centreX = matte.cols / 2.0f;
    job.centreY = matte.rows / 2.0f;
    return job;
}

cv::Mat render(const Job& job, const Render& r) {
    auto model = std::make_shared<ModelParams>();
    model->preset = r.preset;
    model->size = r.size;
    model->sharpness = r.sharpness;
    MainRunLoop::shared().reset();
    effectCentreX = job.centreX;
    effectCentreY = job.centreY;
    progressBase = 0;
    CalcStar(job.photoMat);
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    UIImagePtr out = ProcessPreset(job.photo, job.mask, model);
    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    MainRunLoop::shared().reset();
    return out ? matFromUIImage(out) : cv::Mat();
}

// Renders each entry and compares its hash with the table's; on a mismatch the
// render and its difference from the baseline go to ref-mismatch/.
void checkTable(const std::vector<Render>& renders, const char* tableLeaf, const char* nameForm) {
    const fs::path table = tablePath(tableLeaf);
    const bool update = std::getenv("SOFTLUNE_UPDATE_REFS") != nullptr;
    const auto refs = readTable(table);
    std::ostringstream lines;
    lines << "# name (" << nameForm << ") and the hash of the render's pixels; regenerate with\n"
          << "# SOFTLUNE_UPDATE_REFS=1 ctest -R ReferenceRenders\n";
    fs::create_directories(outputDir("ref-baseline"));
    LogCapture quiet;   // a thousand renders' log lines would bury the failures
    for (const Render& r : renders) {
        SCOPED_TRACE(r.name);
        quiet.clear();
        cv::Mat out = render(*r.job, r);
        ASSERT_FALSE(out.empty());
        const std::string hash = hex(pixelHash(out));
        lines << r.name << ' ' << hash << '\n';
        const fs::path baseline = outputDir("ref-baseline") / (fileName(r.name) + ".png");
        if (update) {
            cv::imwrite(baseline.string(), swapRedBlue(out));
            continue;
        }
        auto it = refs.find(r.name);
        if (it == refs.end()) {
            ADD_FAILURE() << "no reference for " << r.name << " in " << table;
            continue;
        }
        if (it->second == hash) continue;
        fs::create_directories(outputDir("ref-mismatch"));
        const fs::path got = outputDir("ref-mismatch") / (fileName(r.name) + ".png");
        cv::imwrite(got.string(), swapRedBlue(out));
        std::string diffNote = "no baseline image to compare with (run once with SOFTLUNE_UPDATE_REFS=1 first)";
        cv::Mat before = swapRedBlue(cv::imread(baseline.string(), cv::IMREAD_UNCHANGED));
        if (!before.empty() && before.size() == out.size() && before.type() == out.type()) {
            cv::Mat diff;
            cv::absdiff(before, out, diff);
            const int changed = cv::countNonZero(diff.reshape(1));
            double largest = 0;
            cv::minMaxLoc(diff.reshape(1), nullptr, &largest);
            const fs::path diffPath = outputDir("ref-mismatch") / (fileName(r.name) + "-diff.png");
            cv::imwrite(diffPath.string(), swapRedBlue(diff * 16));
            diffNote = std::to_string(changed) + " bytes differ, by up to " + std::to_string(int(largest)) +
                       "; difference (x16): " + diffPath.string();
        }
        ADD_FAILURE() << r.name << ": hash " << hash << ", reference " << it->second << "; render: " << got.string()
                      << "; " << diffNote;
    }
    if (update) {
        const fs::path temporary = table.string() + ".tmp";
        {
            std::ofstream outFile(temporary);
            outFile << lines.str();
            ASSERT_TRUE(outFile.good()) << "cannot write " << temporary;
        }
        fs::rename(temporary, table);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

TEST(ReferenceRenders, EveryRenderMatchesItsHash) {
    EngineStateScope state;
    Job job = makeJob();
    ASSERT_TRUE(job.photo) << "no sample photo in the bundle";
    std::vector<Render> renders = referenceTable();
    for (Render& r : renders) r.job = &job;
    checkTable(renders, "renders.txt", "preset/size/sharpness");
}

TEST(ReferenceRenders, EveryPresetAtEverySizeAndSharpness) {
    if (kSanitized && std::getenv("SOFTLUNE_FULL_REFS") == nullptr)
        GTEST_SKIP() << "the full table runs in Release builds (or with SOFTLUNE_FULL_REFS=1)";
    EngineStateScope state;
    REQUIRE_TEST_DATA("samples/astronaut.png");
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte-half.png");
    const Job sample = makeJob(), portrait = makePortraitJob();
    ASSERT_TRUE(sample.photo) << "no sample photo in the bundle";
    ASSERT_TRUE(portrait.photo) << "cannot read the astronaut photo or its matte";
    std::vector<Render> renders;
    for (const auto& [label, job] : {std::pair{"sample", &sample}, std::pair{"astronaut", &portrait}})
        for (const char* p : kPresets)
            for (const char* s : kSizes)
                for (const char* h : kSharpnesses)
                    renders.push_back({std::string(label) + "/" + p + "/" + s + "/" + h, p, s, h, job});
    checkTable(renders, "renders_full.txt", "photo/preset/size/sharpness");
}
