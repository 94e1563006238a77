// SPDX-License-Identifier: GPL-3.0-or-later
// Reference renders, pinned by pixelHash (tests/support/pixel_hash.h). A
// regression that moves the plain and the fast paths together shows here.
//  - tests/ref/renders.txt: every preset of resources/Presets, and each effect family at
//    every size and sharpness, on the generated "lights" photo and its mask.
//    Each preset at Medium / Normal is also a picture, tests/ref/<family>/.
//  - tests/ref/renders_full.txt: every preset at every size and sharpness, on
//    that photo and on a real portrait with its own matte. Skipped under the
//    sanitizers (too slow there) unless SOFTLUNE_FULL_REFS=1.
//  - tests/ref/renders_large.txt: a star and a sprite preset on "lights" made
//    six times larger, past the size where the sprites' grid grows denser.
// Every star, sprite, bokeh and turbulence render must differ from its base
// (the same preset with that effect off), or the table pins a plain blur.
//
// SOFTLUNE_UPDATE_REFS=1 rewrites the tables and the pictures (and keeps every
// render as the baseline for later difference pictures); look at what changed
// first. tests/ref/README.md says more.
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/log_capture.h"
#include "support/engine_state_scope.h"
#include "support/pixel_hash.h"
#include "support/reference_pictures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace reference;

namespace {

// Every preset of the bundle as the checkout has it (resources/Presets), in
// name order: a preset added there is rendered, and fails until it has its
// rows and its picture.
const std::vector<std::string>& checkoutPresets() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(fs::path(SOFTLUNE_SOURCE_DIR) / "resources/Presets"))
            if (entry.path().extension() == ".json") found.push_back(entry.path().stem().string());
        std::sort(found.begin(), found.end());
        return found;
    }();
    return names;
}

// What writes every missing or changed pin; the failures say it.
constexpr const char* kUpdateCommand = "SOFTLUNE_UPDATE_REFS=1 ctest --test-dir build/release -R ReferenceRenders";

// One preset per family: flat, radial, zoom, motion and random blur, hexagonal
// bokeh, sprites, stars, turbulence.
const char* const kFamilies[] = {"preset01",       "preset02",       "preset03",      "preset04",     "preset06",
                                 "preset_bokeh00", "preset_bokeh03", "preset_star02", "preset_turb01"};
const char* const kSizes[] = {"Small", "Medium", "Large", "Giant"};
const char* const kSharpnesses[] = {"Sharp", "Normal", "Smooth"};

struct Job;

struct ReferenceRender {
    std::string name;
    std::string preset, size, sharpness;
    const Job* job = nullptr;
    bool picture = false;   // also compared with its reference picture
};

std::vector<ReferenceRender> referenceTable() {
    std::vector<ReferenceRender> table;
    for (const std::string& p : checkoutPresets())
        table.push_back({p + "/Medium/Normal", p, "Medium", "Normal", nullptr, true});
    for (const char* p : kFamilies)
        for (const char* s : kSizes)
            for (const char* h : kSharpnesses) {
                if (std::string(s) == "Medium" && std::string(h) == "Normal") continue;   // in the first list
                table.push_back({std::string(p) + "/" + s + "/" + h, p, s, h});
            }
    return table;
}

// The folder of a preset's picture: blur, bokeh, star or turbulence.
std::string familyOf(const std::string& preset) {
    if (preset.rfind("preset_bokeh", 0) == 0) return "bokeh";
    if (preset.rfind("preset_star", 0) == 0) return "star";
    if (preset.rfind("preset_turb", 0) == 0) return "turbulence";
    return "blur";
}
fs::path picturePath(const std::string& preset) { return refDir() / familyOf(preset) / (preset + ".png"); }

struct Job {
    std::string label;
    UIImagePtr photo, mask;
    cv::Mat photoMat, maskMat;
    float centreX = 0, centreY = 0;
};

// A night scene drawn with integer arithmetic alone, so every build and
// library makes the same bytes: a dark neutral ground with diagonal stripes
// for the directional blurs, warm windows and a red and a green block for the
// colour passes, and white lamps. The large lamps keep a white core through
// the Giant blur (and the sprites' wider one), so every star and sprite preset
// finds highlights at every size; their grey halos keep the blurred light
// neutral, as the Light star mask wants it. Four channels, opaque.
cv::Mat makeLightsPhoto() {
    constexpr int kWidth = 240, kHeight = 160;
    struct Lamp {
        int x, y, radius;
    };
    const Lamp kLamps[] = {{38, 34, 15}, {204, 50, 16}, {30, 114, 12}, {184, 126, 14}, {128, 20, 8}, {226, 148, 6},
                           {110, 76, 5}, {62, 72, 4},   {152, 86, 6},  {12, 12, 3},    {232, 10, 4}, {96, 146, 5}};
    cv::Mat photo(kHeight, kWidth, CV_8UC4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int ground = 64 + y / 4;
            int r = ground, g = ground, b = ground + 6;
            if ((x + 2 * y) / 8 % 3 == 0) {
                r += 18;
                g += 16;
                b += 12;
            }
            if (y > 92 && x > 60 && x < 150 && x % 22 < 9 && y % 16 < 7) {
                r = 196;
                g = 128;
                b = 46;
            }
            if (x >= 150 && x < 172 && y >= 20 && y < 70) r = 170, g = 30, b = 36;
            if (x >= 70 && x < 100 && y >= 16 && y < 40) r = 36, g = 150, b = 60;
            for (const Lamp& l : kLamps) {
                const int dx = x - l.x, dy = y - l.y, d2 = dx * dx + dy * dy, r2 = l.radius * l.radius;
                if (d2 <= r2) {
                    r = g = b = 255;
                } else if (d2 < 4 * r2) {
                    // Towards a grey of 200 at the rim, fading out at twice the radius.
                    const int w = (4 * r2 - d2) * 256 / (3 * r2);
                    const int grey = (r + g + b) / 3;
                    r = grey + (200 - grey) * w / 256;
                    g = b = r;
                }
            }
            auto byte = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
            photo.at<cv::Vec4b>(y, x) = cv::Vec4b(byte(r), byte(g), byte(b), 255);
        }
    return photo;
}

// The mask (one channel): sharp in an off-centre ellipse, full effect outside,
// a soft edge between.
cv::Mat makeEllipseMask(cv::Size size, double cx, double cy) {
    cv::Mat mask(size, CV_8UC1);
    for (int y = 0; y < mask.rows; ++y)
        for (int x = 0; x < mask.cols; ++x) {
            const double dx = (x - cx) / 50.0, dy = (y - cy) / 60.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            mask.at<uint8_t>(y, x) = static_cast<uint8_t>(std::clamp((d - 0.8) / 0.4, 0.0, 1.0) * 255.0 + 0.5);
        }
    return mask;
}

Job makeLightsJob() {
    Job job;
    job.label = "lights";
    job.photoMat = makeLightsPhoto();
    job.centreX = 110;
    job.centreY = 90;
    job.maskMat = makeEllipseMask(job.photoMat.size(), job.centreX, job.centreY);
    job.photo = uiImageFromMat(job.photoMat);
    job.mask = uiImageFromMat(job.maskMat);
    return job;
}

// Each pixel as a block of factor x factor.
cv::Mat enlarged(const cv::Mat& image, int factor) {
    cv::Mat out(image.rows * factor, image.cols * factor, image.type());
    const size_t pixel = image.elemSize();
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) std::memcpy(out.ptr(y, x), image.ptr(y / factor, x / factor), pixel);
    return out;
}

// "lights" and its mask six times larger, 1440 x 960: past 1000 pixels the
// sprites' grid grows denser with the longer side, which the small photo
// never reaches.
Job makeLargeLightsJob() {
    constexpr int kFactor = 6;
    const Job small = makeLightsJob();
    Job job;
    job.label = "lights-x6";
    job.photoMat = enlarged(small.photoMat, kFactor);
    job.maskMat = enlarged(small.maskMat, kFactor);
    job.centreX = small.centreX * kFactor;
    job.centreY = small.centreY * kFactor;
    job.photo = uiImageFromMat(job.photoMat);
    job.mask = uiImageFromMat(job.maskMat);
    return job;
}

// A real portrait: the astronaut photo reduced to 256 x 256 as three channels
// (as a decoded JPEG holds it), and its portrait matte turned into a
// three-channel mask the way the editor's is (the subject black). Its own
// highlights (the flag, the suit's patches) feed the star pass.
Job makePortraitJob() {
    Job job;
    job.label = "astronaut";
    const UIImagePtr photo = UIImage::imageWithContentsOfFile(testDataPath("samples/astronaut.png"));
    const cv::Mat matte = cv::imread(testDataPath("fixtures/portrait/astronaut-matte-half.png"), cv::IMREAD_GRAYSCALE);
    if (!photo || matte.empty()) return job;
    cv::Mat small;
    cv::resize(matFromUIImage(photo), small, matte.size(), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, job.photoMat, cv::COLOR_RGBA2RGB);
    cv::cvtColor(255 - matte, job.maskMat, cv::COLOR_GRAY2RGB);
    job.photo = uiImageFromMat(job.photoMat);
    job.mask = uiImageFromMat(job.maskMat);
    job.centreX = matte.cols / 2.0f;
    job.centreY = matte.rows / 2.0f;
    return job;
}

cv::Mat render(const Job& job, const std::string& preset, const std::string& size, const std::string& sharpness) {
    auto model = std::make_shared<ModelParams>();
    model->preset = preset;
    model->size = size;
    model->sharpness = sharpness;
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

// The bundle with, beside each effect preset, its bases: the same preset with
// one effect off. The sprites go to zero strength (the star pass still runs,
// so the blur is the star presets' own); the hexagonal bokeh and the
// turbulence are taken out. A render equal to its base drew nothing.
class BaseBundle {
public:
    struct Base {
        std::string preset, what;
    };

    BaseBundle() {
        const fs::path from = NSBundle::mainBundle().bundlePath();
        fs::copy(from, dir_.path(), fs::copy_options::recursive);
        for (const std::string& p : checkoutPresets()) addBases(p);
        scope_.emplace(dir_.path());
    }

    const std::vector<Base>& basesOf(const std::string& preset) const {
        static const std::vector<Base> none;
        auto it = bases_.find(preset);
        return it == bases_.end() ? none : it->second;
    }

private:
    void addBases(const std::string& preset) {
        const fs::path presets = fs::path(dir_.path()) / "Presets";
        const nlohmann::json json = nlohmann::json::parse(readWholeFile((presets / (preset + ".json")).string()));
        auto add = [&](const char* leaf, const char* what, const std::function<void(nlohmann::json&)>& change) {
            nlohmann::json base = json;
            change(base);
            const std::string name = preset + "-" + leaf;
            std::ofstream(presets / (name + ".json")) << base.dump(4);
            bases_[preset].push_back({name, what});
        };
        auto has = [&](const char* key) { return json.contains(key) && json[key] != "None"; };
        if (has("Star Type"))
            add("no-sprites", "its sprites at zero strength", [](nlohmann::json& j) { j["Star Values"] = 0; });
        if (has("Bokeh Type")) add("no-bokeh", "without its bokeh", [](nlohmann::json& j) { j.erase("Bokeh Type"); });
        if (has("TurbulenceType"))
            add("no-turbulence", "without its turbulence", [](nlohmann::json& j) { j.erase("TurbulenceType"); });
    }

    TempDir dir_;
    std::map<std::string, std::vector<Base>> bases_;
    std::optional<ScopedBundle> scope_;
};

// The per-family notes beside the pictures: what each is and what made it.
void writePictureNotes(const std::vector<ReferenceRender>& renders, const std::map<std::string, std::string>& hashes) {
    std::map<std::string, std::ostringstream> notes;
    for (const ReferenceRender& r : renders) {
        if (!r.picture) continue;
        std::ostringstream& s = notes[familyOf(r.preset)];
        if (s.tellp() == 0)
            s << "# Reference pictures: " << familyOf(r.preset) << " presets\n\n"
              << "Each picture is one bundled preset rendered at size " << r.size << ", sharpness " << r.sharpness
              << ",\non the generated photo \"" << r.job->label
              << "\" and its ellipse mask (`makeLightsPhoto` and `makeEllipseMask` in\n"
              << "`tests/engine/reference_renders_test.cpp`): 240 x 160, four channels. The test compares\n"
              << "the render's `pixelHash` with the picture's, then the pixels; see `../README.md`.\n\n"
              << "Made, all of them at once, by:\n\n"
              << "    SOFTLUNE_UPDATE_REFS=1 ctest --test-dir build/release -R ReferenceRenders\n\n"
              << "| picture | preset | size | sharpness | pixelHash |\n|---|---|---|---|---|\n";
        s << "| " << r.preset << ".png | " << r.preset << " | " << r.size << " | " << r.sharpness << " | "
          << hashes.at(r.name) << " |\n";
    }
    for (const auto& [family, text] : notes) writeAtomically(refDir() / family / "README.md", text.str());
}

// Renders each entry and compares its hash with the table's, and the pictures'
// entries with their pictures; on a mismatch the render and its difference
// from the reference picture (else the last baseline) go to ref-mismatch/.
// Every effect render is also compared with its bases.
void checkTable(const std::vector<ReferenceRender>& renders, const char* tableLeaf, const char* nameForm) {
    const fs::path table = refDir() / tableLeaf;
    const bool update = updating();
    const auto refs = readTable(table);
    const BaseBundle bundle;
    std::ostringstream lines;
    lines << "# name (" << nameForm << ") and the pixelHash of the render; regenerate with\n"
          << "# SOFTLUNE_UPDATE_REFS=1 ctest --test-dir build/release -R ReferenceRenders (see README.md)\n";
    std::map<std::string, std::string> hashes;
    std::ostringstream wrote;   // what an update changed
    fs::create_directories(outputDir("ref-baseline"));
    LogCapture quiet;   // a thousand renders' log lines would bury the failures
    for (const ReferenceRender& r : renders) {
        SCOPED_TRACE(r.name);
        quiet.clear();
        const cv::Mat out = render(*r.job, r.preset, r.size, r.sharpness);
        ASSERT_FALSE(out.empty());
        const uint64_t hash = pixelHash(out);
        hashes[r.name] = pixelHashHex(hash);
        lines << r.name << ' ' << hashes[r.name] << '\n';
        for (const BaseBundle::Base& base : bundle.basesOf(r.preset)) {
            quiet.clear();
            EXPECT_NE(pixelHash(render(*r.job, base.preset, r.size, r.sharpness)), hash)
                << r.name << " renders the same as " << base.what << ": the effect draws nothing on this photo";
        }
        const fs::path baseline = outputDir("ref-baseline") / (fileName(r.name) + ".png");
        const fs::path picture = picturePath(r.preset);
        if (update) {
            cv::imwrite(baseline.string(), swapRedBlue(out));
            if (r.picture) {
                const bool existed = fs::exists(picture);
                if (!existed || pixelHash(readPicture(picture)) != hash)
                    wrote << "  " << (existed ? "changed " : "new ") << picture.string() << '\n';
                fs::create_directories(picture.parent_path());
                writePicture(picture, out);
            }
            continue;
        }
        std::vector<std::string> problems;
        auto it = refs.find(r.name);
        const bool tableDiffers = it == refs.end() || it->second != hashes[r.name];
        if (it == refs.end())
            problems.push_back("no hash in " + table.string() + " (" + kUpdateCommand + " writes it)");
        else if (tableDiffers)
            problems.push_back("the table's hash is " + it->second);
        cv::Mat expected;
        std::string expectedFrom;
        if (r.picture) {
            if (fs::exists(picture)) expected = readPicture(picture);
            expectedFrom = picture.string();
            if (expected.empty())
                problems.push_back("the reference picture " + picture.string() + " is missing (" + kUpdateCommand +
                                   " writes it)");
            else if (pixelHash(expected) != hash)
                problems.push_back("differs from " + picture.string());
        }
        if (problems.empty()) continue;
        // Without a reference picture, the last run's render shows what moved.
        if (expected.empty() && tableDiffers && fs::exists(baseline)) {
            expected = readPicture(baseline);
            expectedFrom = baseline.string() + " (the last run's)";
        }
        fs::create_directories(outputDir("ref-mismatch"));
        const fs::path got = outputDir("ref-mismatch") / (fileName(r.name) + ".png");
        cv::imwrite(got.string(), swapRedBlue(out));
        std::ostringstream message;
        message << r.name << ": hash " << hashes[r.name];
        for (const std::string& p : problems) message << "; " << p;
        message << "; render: " << got.string() << "; ";
        if (expected.empty())
            message << "no picture to compare with (only the Medium / Normal renders have one committed)";
        else
            message << "against " << expectedFrom << ": " << describeDifference(expected, out, fileName(r.name));
        ADD_FAILURE() << message.str();
    }
    if (update) {
        writeAtomically(table, lines.str());
        writePictureNotes(renders, hashes);
        for (const auto& [name, hash] : hashes) {
            auto it = refs.find(name);
            if (it == refs.end())
                wrote << "  new row " << name << '\n';
            else if (it->second != hash)
                wrote << "  changed row " << name << " (was " << it->second << ")\n";
        }
        for (const auto& [name, hash] : refs)
            if (!hashes.count(name)) wrote << "  dropped row " << name << '\n';
        // Seen with ctest -V (or the test program run alone).
        std::printf("%s: %s", table.string().c_str(),
                    wrote.tellp() == 0 ? "every row and picture as it was\n" : ("written\n" + wrote.str()).c_str());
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

}   // namespace

TEST(ReferenceRenders, GeneratedPhotoAndMaskArePinned) {
    // The tables rest on these: when they move, every render moves with them
    // and the engine is not to blame.
    const Job job = makeLightsJob();
    EXPECT_EQ(pixelHashHex(job.photoMat), "a2517e57ff66e818");
    EXPECT_EQ(pixelHashHex(job.maskMat), "1b124467f21a9e48");
}

TEST(ReferenceRenders, EveryRenderMatchesItsHash) {
    EngineStateScope state;
    const Job job = makeLightsJob();
    std::vector<ReferenceRender> renders = referenceTable();
    for (ReferenceRender& r : renders) r.job = &job;
    checkTable(renders, "renders.txt", "preset/size/sharpness");
}

TEST(ReferenceRenders, EveryPresetAtEverySizeAndSharpness) {
    if (kSanitized && std::getenv("SOFTLUNE_FULL_REFS") == nullptr)
        GTEST_SKIP() << "the full table runs in Release builds (or with SOFTLUNE_FULL_REFS=1)";
    EngineStateScope state;
    REQUIRE_TEST_DATA("samples/astronaut.png");
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte-half.png");
    const Job lights = makeLightsJob(), portrait = makePortraitJob();
    ASSERT_TRUE(portrait.photo) << "cannot read the astronaut photo or its matte";
    std::vector<ReferenceRender> renders;
    for (const Job* job : {&lights, &portrait})
        for (const std::string& p : checkoutPresets())
            for (const char* s : kSizes)
                for (const char* h : kSharpnesses)
                    renders.push_back({job->label + "/" + p + "/" + s + "/" + h, p, s, h, job,
                                       job == &lights && std::string(s) == "Medium" && std::string(h) == "Normal"});
    checkTable(renders, "renders_full.txt", "photo/preset/size/sharpness");
}

// The rows and pictures are read by name, so a preset added to the bundle
// without its pins, or one taken out with its pins left, is named here
// without a render. It runs after the tables, so an update has written them
// when it looks.
TEST(ReferenceRenders, EveryBundledPresetHasItsPinsAndNoOtherHas) {
    const std::vector<std::string>& presets = checkoutPresets();
    ASSERT_FALSE(presets.empty());
    const std::set<std::string> bundled(presets.begin(), presets.end());
    const auto table = readTable(refDir() / "renders.txt"), full = readTable(refDir() / "renders_full.txt");
    for (const std::string& p : presets) {
        SCOPED_TRACE(p);
        std::vector<std::string> missing;
        if (!table.count(p + "/Medium/Normal")) missing.push_back("its row in renders.txt");
        const char* const photos[] = {"lights", "astronaut"};
        const int wanted = static_cast<int>(std::size(photos) * std::size(kSizes) * std::size(kSharpnesses));
        int fullRows = 0;
        for (const char* photo : photos)
            for (const char* s : kSizes)
                for (const char* h : kSharpnesses)
                    fullRows += full.count(std::string(photo) + "/" + p + "/" + s + "/" + h) > 0;
        if (fullRows < wanted)
            missing.push_back(std::to_string(wanted - fullRows) + " of its " + std::to_string(wanted) +
                              " rows in renders_full.txt");
        if (!fs::exists(picturePath(p))) missing.push_back("its picture " + picturePath(p).string());
        for (const std::string& m : missing)
            ADD_FAILURE() << p << " has no reference: " << m << "; " << kUpdateCommand << " writes it";
    }
    // The preset is the first field of a renders.txt name, the second of a renders_full.txt one.
    auto presetOf = [](const std::string& name, int field) {
        std::istringstream parts(name);
        std::string part;
        for (int i = 0; i <= field; ++i) std::getline(parts, part, '/');
        return part;
    };
    for (const auto& [rows, field, leaf] : {std::tuple{&table, 0, "renders.txt"}, {&full, 1, "renders_full.txt"}})
        for (const auto& row : *rows)
            if (!bundled.count(presetOf(row.first, field)))
                ADD_FAILURE() << leaf << " pins " << row.first << ", a preset the bundle does not have; "
                              << kUpdateCommand << " rewrites the table";
}

// A star preset and a sprite preset on a photo over 1000 pixels, where the
// longer side thickens the sprites' grid.
TEST(ReferenceRenders, StarsAndSpritesOnALargePhoto) {
    EngineStateScope state;
    const Job large = makeLargeLightsJob();
    std::vector<ReferenceRender> renders;
    for (const char* p : {"preset_star02", "preset_bokeh03"})
        renders.push_back({large.label + "/" + p + "/Giant/Normal", p, "Giant", "Normal", &large});
    checkTable(renders, "renders_large.txt", "photo/preset/size/sharpness");
}

TEST(ReferenceRenders, ADifferenceSaysWhereAndByHowMuch) {
    cv::Mat expected(12, 20, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    cv::Mat actual = expected.clone();
    actual.at<cv::Vec4b>(3, 5)[1] = 27;    // by 7
    actual.at<cv::Vec4b>(8, 14)[2] = 32;   // by 2
    actual.at<cv::Vec4b>(8, 15)[3] = 0;    // only the fourth byte
    const PictureDifference d = differenceOf(expected, actual);
    EXPECT_EQ(d.pixels, 3);
    EXPECT_EQ(d.largest, 255);
    EXPECT_EQ(d.box, cv::Rect(5, 3, 11, 6));
    ASSERT_EQ(d.picture.type(), CV_8UC3);
    EXPECT_EQ(d.picture.at<cv::Vec3b>(3, 5), cv::Vec3b(0, 7 * 16, 0));
    EXPECT_EQ(d.picture.at<cv::Vec3b>(8, 15), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(differenceOf(expected, expected).pixels, 0);
}
