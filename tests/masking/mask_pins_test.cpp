// SPDX-License-Identifier: GPL-3.0-or-later
// The masks of the fixture photos, pinned like the renders: each road from a
// photo to its mask (masking/photo_mask.h) on photos of tests/data reduced to
// at most 256 pixels a side, each mask by its pixelHash in
// tests/ref/masks.txt and as a picture in tests/ref/masks/.
//  - matte: the HEIC with its portrait matte;
//  - detection: the tiny detection network's boxes, GrabCut in each, feathered;
//  - fallback: no model, so one box over the whole photo.
// On a mismatch the new mask and its difference from the picture go to
// ref-mismatch/, with how much of the subject changed side. GrabCut is
// deterministic (it reseeds OpenCV's generator), so every build gives the same
// bytes. SOFTLUNE_UPDATE_REFS=1 rewrites the table and the pictures; see
// tests/ref/README.md.
#include "engine/image_bridge.h"
#include "masking/detection.h"
#include "masking/photo_mask.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "platform/testing/log_capture.h"
#include "support/masking_state_scope.h"
#include "support/pixel_hash.h"
#include "support/reference_pictures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace reference;

namespace {

constexpr const char* kUpdateCommand = "SOFTLUNE_UPDATE_REFS=1 ctest --test-dir build/release -R ReferenceMasks";
constexpr int kLongerSide = 256;

enum class Road { matte, detection, fallback };

struct PinnedMask {
    const char* name;
    const char* photo;   // under tests/data
    Road road;
};
const PinnedMask kPinnedMasks[] = {
    {"astronaut-matte", "fixtures/portrait/astronaut-matte.heic", Road::matte},
    {"astronaut-detection", "samples/astronaut.png", Road::detection},
    {"coffee-detection", "samples/coffee.png", Road::detection},
    {"astronaut-fallback", "samples/astronaut.png", Road::fallback},
    {"coffee-fallback", "samples/coffee.png", Road::fallback},
};

// The photo reduced by the smallest whole factor that brings its longer side
// to 256 pixels or below, each pixel the rounded mean of its block: integer
// arithmetic, so every build and library reduces it alike. The blocks cut off
// at the right and bottom edges are left out.
UIImagePtr reduced(const UIImagePtr& image) {
    const cv::Mat full = matFromUIImage(image);
    const int factor = (std::max(full.cols, full.rows) + kLongerSide - 1) / kLongerSide;
    if (factor <= 1) return image;
    const int channels = full.channels(), area = factor * factor;
    cv::Mat small(full.rows / factor, full.cols / factor, full.type());
    for (int y = 0; y < small.rows; ++y)
        for (int x = 0; x < small.cols; ++x)
            for (int c = 0; c < channels; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += full.ptr<uint8_t>(y * factor + dy)[(x * factor + dx) * channels + c];
                small.ptr<uint8_t>(y)[x * channels + c] = static_cast<uint8_t>((sum + area / 2) / area);
            }
    return uiImageFromMat(small);
}

// A bundle with the tiny detection network, or with none, and no model the
// user installed (it would win over the bundle's).
class ModelBundle {
public:
    explicit ModelBundle(bool withModel) : noUserModels_("XDG_DATA_HOME", userData_.path()) {
        if (withModel)
            for (const char* type : {"prototxt", "caffemodel"}) {
                const std::string file = std::string("MobileNetSSD_deploy.") + type;
                fs::copy_file(testDataPath("fixtures/tiny-ssd/" + file), bundle_.file(file));
            }
        scope_.emplace(bundle_.path());
    }

private:
    TempDir bundle_, userData_;
    ScopedEnv noUserModels_;
    std::optional<ScopedBundle> scope_;
};

bool isFallbackBox(const std::vector<Detection>& list, const cv::Size& photo) {
    return list.size() == 1 && list[0].box == cv::Rect(2, 2, photo.width - 4, photo.height - 4);
}

// The mask of one case, as its road makes it; empty when the road failed.
cv::Mat maskOf(const PinnedMask& c) {
    if (c.road == Road::matte) {
        LoadedPhoto loaded = loadPhotoFile(testDataPath(c.photo));
        EXPECT_TRUE(loaded.image && loaded.portraitMatte) << loaded.failure;
        if (!loaded.image || !loaded.portraitMatte) return cv::Mat();
        const UIImagePtr mask = maskFromPortraitMatte(reduced(loaded.image), loaded.portraitMatte);
        return mask ? matFromUIImage(mask) : cv::Mat();
    }
    const ModelBundle bundle(c.road == Road::detection);
    LoadedPhoto loaded = loadPhotoFile(testDataPath(c.photo));
    EXPECT_TRUE(loaded.image) << loaded.failure;
    if (!loaded.image) return cv::Mat();
    const UIImagePtr photo = reduced(loaded.image);
    const UIImagePtr mask = maskBySubjectDetection(photo);
    const cv::Size size(static_cast<int>(photo->size().width), static_cast<int>(photo->size().height));
    // Each case pins the road it names: the network found boxes, or there was none to find them.
    EXPECT_EQ(isFallbackBox(detections, size), c.road == Road::fallback) << detections.size() << " boxes";
    return mask ? matFromUIImage(mask) : cv::Mat();
}

// The subject is where the first byte (the effect's strength) is below half.
cv::Mat subjectOf(const cv::Mat& mask) {
    cv::Mat first;
    cv::extractChannel(mask, first, 0);
    return first < 128;
}

std::string subjectChange(const cv::Mat& expected, const cv::Mat& actual) {
    if (expected.size() != actual.size() || expected.empty()) return "";
    const cv::Mat before = subjectOf(expected), after = subjectOf(actual);
    const int subject = cv::countNonZero(before), moved = cv::countNonZero(cv::Mat(before != after));
    std::ostringstream s;
    s << "; " << moved << " pixels changed side, " << (subject ? 100.0 * moved / subject : 0.0) << " % of the "
      << subject << " subject pixels";
    return s.str();
}

fs::path picturePath(const PinnedMask& c) { return refDir() / "masks" / (std::string(c.name) + ".png"); }

void writeNotes(const std::map<std::string, std::string>& hashes) {
    std::ostringstream s;
    s << "# Reference masks\n\n"
      << "The mask of each fixture photo, as the road named makes it (`masking/photo_mask.h`), on the\n"
      << "photo reduced by a whole factor to at most " << kLongerSide << " pixels a side (the means of its\n"
      << "blocks, `reduced` in `tests/masking/mask_pins_test.cpp`). Each picture holds the mask's bytes\n"
      << "exactly; the test "
      << "compares the mask's `pixelHash` with `../masks.txt` and with the picture's; see\n`../README.md`.\n\n"
      << "Made, all of them at once, by:\n\n"
      << "    " << kUpdateCommand << "\n\n"
      << "| picture | photo (tests/data) | road | pixelHash |\n|---|---|---|---|\n";
    for (const PinnedMask& c : kPinnedMasks) {
        const char* road = c.road == Road::matte       ? "portrait matte"
                           : c.road == Road::detection ? "tiny network"
                                                       : "no model";
        s << "| " << c.name << ".png | " << c.photo << " | " << road << " | " << hashes.at(c.name) << " |\n";
    }
    writeAtomically(refDir() / "masks" / "README.md", s.str());
}

}   // namespace

TEST(ReferenceMasks, EveryFixtureMaskMatchesItsPin) {
    REQUIRE_TEST_DATA("fixtures/tiny-ssd/MobileNetSSD_deploy.caffemodel");
    const fs::path table = refDir() / "masks.txt";
    const auto refs = readTable(table);
    const bool update = updating();
    std::map<std::string, std::string> hashes;
    for (const PinnedMask& c : kPinnedMasks) {
        SCOPED_TRACE(c.name);
        REQUIRE_TEST_DATA(c.photo);
        MaskingStateScope state;
        LogCapture quiet;
        const cv::Mat mask = maskOf(c);
        ASSERT_FALSE(mask.empty());
        hashes[c.name] = pixelHashHex(mask);
        const fs::path picture = picturePath(c);
        if (update) {
            fs::create_directories(picture.parent_path());
            writePicture(picture, mask);
            continue;
        }
        std::vector<std::string> problems;
        auto it = refs.find(c.name);
        if (it == refs.end())
            problems.push_back("no hash in " + table.string() + " (" + kUpdateCommand + " writes it)");
        else if (it->second != hashes[c.name])
            problems.push_back("the table's hash is " + it->second);
        const cv::Mat expected = fs::exists(picture) ? readPicture(picture) : cv::Mat();
        if (expected.empty())
            problems.push_back("the picture " + picture.string() + " is missing (" + kUpdateCommand + " writes it)");
        else if (pixelHash(expected) != pixelHash(mask))
            problems.push_back("differs from " + picture.string());
        if (problems.empty()) continue;
        fs::create_directories(outputDir("ref-mismatch"));
        const fs::path got = outputDir("ref-mismatch") / ("mask-" + std::string(c.name) + ".png");
        writePicture(got, mask);
        std::ostringstream message;
        message << c.name << ": hash " << hashes[c.name];
        for (const std::string& p : problems) message << "; " << p;
        message << "; mask: " << got.string();
        if (!expected.empty())
            message << "; against the picture: " << describeDifference(expected, mask, "mask-" + std::string(c.name))
                    << subjectChange(expected, mask);
        ADD_FAILURE() << message.str();
    }
    if (update) {
        std::ostringstream lines;
        lines << "# name and the pixelHash of the fixture photo's mask; regenerate with\n"
              << "# " << kUpdateCommand << " (see README.md)\n";
        for (const PinnedMask& c : kPinnedMasks) lines << c.name << ' ' << hashes[c.name] << '\n';
        writeAtomically(table, lines.str());
        writeNotes(hashes);
    }
}
