// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velmora_pixel_map.h"
#include "acquisition/test_images.h"
#include "platform/foundation/log.h"
#include "platform/foundation/search_paths.h"
#include "platform/graphics/image_context.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

using Points = std::set<std::pair<int, int>>;

// All bits set, so a marked pixel always counts in setPixels, which looks for any word other than
// 0.
constexpr uint32_t kMark = 0xFFFFFFFF;

// The pixels of a map whose word is not 0.
Points setPixels(const VelmoraPixelMap& map) {
    Points p;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
            if (map.fastColorForPixelX(x, y)) p.insert({x, y});
    return p;
}

std::vector<uint8_t> bytesOf(const VelmoraPixelMap& map) {
    // Reads width × height × 4 bytes, treating the rows as tightly packed.
    return {map.pixelData(), map.pixelData() + size_t(map.width()) * map.height() * 4};
}

}   // namespace

TEST(VelmoraPixelMap, MadeClearAtTheTruncatedSize) {
    // 5.7 × 3.2 is truncated to 5 × 3.
    VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(5.7, 3.2));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width(), 5);
    EXPECT_EQ(map->height(), 3);
    // The drawing context writes into the same buffer the word accessors read.
    EXPECT_EQ(CGBitmapContextGetData(map->cgctx()), map->pixelData());
    EXPECT_TRUE(setPixels(*map).empty());
    testing::internal::CaptureStderr();
    // A zero side creates no map and prints the context's error line.
    EXPECT_FALSE(VelmoraPixelMap::initWithSize(CGSizeMake(0, 3)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!\n");
    EXPECT_FALSE(VelmoraPixelMap::initWithImage(nullptr));
}

TEST(VelmoraPixelMap, PixelsOutsideReadZeroAndIgnoreWrites) {
    VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(4, 3));
    // Every pixel holds a non-zero word, so any stray write outside would show as a changed byte.
    map->clearWithColor(0x01020304);
    std::vector<uint8_t> before = bytesOf(*map);
    // One step past each of the four edges. Every read there gives 0 or nothing, and every form of
    // write is dropped.
    for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, 3}, {0, -1}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(map->fastColorForPixelX(x, y), 0u);
        EXPECT_FALSE(map->copyColorForPixelX(x, y));
        map->setPixelXYFastColor(x, y, kMark);
        map->setPixelXYRedGreenBlueAlpha(x, y, 1, 2, 3, 4);
        map->setPixelXYColor(x, y, {1, 1, 1, 1});
    }
    EXPECT_EQ(bytesOf(*map), before);
    // The last pixel inside the map still holds the cleared word.
    EXPECT_EQ(map->fastColorForPixelX(3, 2), 0x01020304u);
}

TEST(VelmoraPixelMap, BytesLieAlphaRedGreenBlue) {
    VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(3, 1));
    // Bytes lie alpha, red, green, blue, so opaque red is 255, 255, 0, 0.
    map->setPixelXYRedGreenBlueAlpha(0, 0, 255, 0, 0, 255);
    EXPECT_EQ(std::vector<uint8_t>(map->pixelData(), map->pixelData() + 4), (std::vector<uint8_t>{255, 255, 0, 0}));
    std::optional<RGBAColor> c = map->copyColorForPixelX(0, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (RGBAColor{1, 0, 0, 1}));
    // Components are taken to their low 8 bits; a colour's are × 255, truncated.
    map->setPixelXYRedGreenBlueAlpha(1, 0, 256 + 7, 8, 9, 10);
    EXPECT_EQ(std::vector<uint8_t>(map->pixelData() + 4, map->pixelData() + 8), (std::vector<uint8_t>{10, 7, 8, 9}));
    // 0.5 × 255 = 127.5 becomes 127, and 0.999 × 255 = 254.745 becomes 254, so alpha 254 leads the
    // bytes.
    map->setPixelXYColor(2, 0, {0.5, 1, 0, 0.999});
    EXPECT_EQ(std::vector<uint8_t>(map->pixelData() + 8, map->pixelData() + 12),
              (std::vector<uint8_t>{254, 127, 255, 0}));
}

TEST(VelmoraPixelMap, RowFillsAreClipped) {
    struct Case {
        const char* name;
        int start, end, y;
        Points set;
    };
    // Both ends are inclusive and clipped to the row: -5 to 3 fills x 0 to 3, and 4 to 99 on a
    // 6-wide map fills 4 and 5. An end before the start, a row outside the map, or a span wholly
    // past the right edge fills nothing.
    const Case kCases[] = {
        {"from before the left edge", -5, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"end before start", 5, 3, 0, {}},
        {"past the right edge", 4, 99, 1, {{4, 1}, {5, 1}}},
        {"row outside", 0, 5, 2, {}},
        {"wholly right of the map", 7, 9, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(6, 2));
        map->fillRowXStartXEndYFastColor(c.start, c.end, c.y, kMark);
        EXPECT_EQ(setPixels(*map), c.set);
    }
}

TEST(VelmoraPixelMap, RasterCircles) {
    auto outline = [](int r) {
        VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(9, 9));
        map->drawRasterCircleAtXYRadiusFastColor(4, 4, r, kMark);
        return setPixels(*map);
    };
    // Radius 0 is the centre alone; radius 1 is its four neighbours, without the centre.
    EXPECT_EQ(outline(0), (Points{{4, 4}}));
    EXPECT_EQ(outline(1), (Points{{3, 4}, {5, 4}, {4, 3}, {4, 5}}));
    // Radius 2 has 12 outline pixels.
    EXPECT_EQ(outline(2),
              (Points{{2, 4}, {6, 4}, {4, 2}, {4, 6}, {2, 3}, {2, 5}, {6, 3}, {6, 5}, {3, 2}, {5, 2}, {3, 6}, {5, 6}}));
    // The filled circle covers its outline and everything inside it.
    VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(9, 9));
    map->fillRasterCircleAtXYRadiusFastColor(4, 4, 2, kMark);
    Points filled = setPixels(*map);
    // 21 pixels: the 12-pixel outline plus the 3 × 3 block within it.
    EXPECT_EQ(filled.size(), 21u);
    for (const auto& p : outline(2)) EXPECT_TRUE(filled.count(p));
    // Circles reaching past the edge are clipped, through the colour forms too.
    VelmoraPixelMapPtr edge = VelmoraPixelMap::initWithSize(CGSizeMake(4, 4));
    // Circles centred at and near the corners, most of each lying off the 4 × 4 map.
    edge->fillRasterCircleAtXYRadiusColor(0, 0, 3, {0, 1, 0, 1});
    edge->drawRasterCircleAtXYRadiusColor(3, 3, 5, {1, 0, 0, 1});
    // The word whose bytes are 255, 0, 255, 0, opaque green from the fill.
    EXPECT_EQ(edge->fastColorForPixelX(0, 0), 0x00FF00FFu);
}

TEST(VelmoraPixelMap, BlurKeepsAConstantAndSpreadsAPoint) {
    VelmoraPixelMapPtr flat = VelmoraPixelMap::initWithSize(CGSizeMake(5, 4));
    flat->clearWithColor(0x80402010);
    // A sigma-1 blur of a uniform map.
    VelmoraPixelMapPtr blurred = flat->copyWithGaussianBlur(1.0f);
    ASSERT_TRUE(blurred);
    for (size_t i = 0; i < 5 * 4 * 4; ++i) {
        int diff = int(flat->pixelData()[i]) - int(blurred->pixelData()[i]);
        ASSERT_TRUE(diff == 0 || diff == 1) << i;   // truncation may lose one step
    }
    VelmoraPixelMapPtr point = VelmoraPixelMap::initWithSize(CGSizeMake(5, 5));
    point->setPixelXYRedGreenBlueAlpha(2, 2, 200, 200, 200, 200);
    VelmoraPixelMapPtr spread = point->copyWithGaussianBlur(1.0f);
    // At sigma 1, the taps at 0 and ±1 weigh 1 and e^-0.5, normalised by their sum of about 2.213.
    // The expected values take the product of the two axes' weights, so the centre keeps 200 × (1
    // / 2.213)² ≈ 40.8, stored as 40.
    float w0 = 1, w1 = std::exp(-0.5f);
    float sum = w0 + 2 * w1;
    // Byte 0 is alpha, set to 200 like the other components.
    auto byte0 = [&](int x, int y) { return spread->pixelData()[(y * 5 + x) * 4]; };
    EXPECT_EQ(byte0(2, 2), uint8_t(w0 / sum * (w0 / sum) * 200));
    // The diagonal neighbour gets the product of two side weights.
    EXPECT_EQ(byte0(1, 1), uint8_t(w1 / sum * (w1 / sum) * 200));
    // (0, 0) lies two pixels off on both axes and stays 0.
    EXPECT_EQ(byte0(0, 0), 0);
    // A vanishing sigma leaves the copy as it was.
    for (float s : {0.0f, NAN}) EXPECT_EQ(bytesOf(*point->copyWithGaussianBlur(s)), bytesOf(*point));
}

TEST(VelmoraPixelMap, DrawingAndWordsChangeTheSamePixels) {
    VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(4, 4));
    CGContextSetRGBFillColor(map->cgctx(), 0, 0, 1, 1);
    CGContextFillRect(map->cgctx(), CGRectMake(0, 0, 2, 1));   // the top row, as images show it
    // Opaque blue, stored alpha, red, green, blue.
    EXPECT_EQ(std::vector<uint8_t>(map->pixelData(), map->pixelData() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    map->setPixelXYRedGreenBlueAlpha(3, 3, 255, 0, 0, 255);
    UIImagePtr image = map->copyUIImage();
    EXPECT_EQ(image->scale(), 1.0);
    // Row 3 at byte 12 is the fourth pixel of the bottom row, set to opaque red above; the image
    // keeps the map's byte order.
    const uint8_t* last = image->CGImage()->row(3) + 12;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{255, 255, 0, 0}));
    // A drawing after a word write keeps the word.
    CGContextFillRect(map->cgctx(), CGRectMake(0, 1, 1, 1));
    // The word whose bytes are 255, 255, 0, 0, untouched by the later rectangle.
    EXPECT_EQ(map->fastColorForPixelX(3, 3), 0x0000FFFFu);
    // A map from an image, and a scaled copy of it.
    VelmoraPixelMapPtr fromImage = VelmoraPixelMap::initWithImage(solidImage(2, 3, kGreen)->CGImage());
    ASSERT_TRUE(fromImage);
    EXPECT_EQ(fromImage->width(), 2);
    EXPECT_EQ(fromImage->fastColorForPixelX(1, 2), 0x00FF00FFu);
    // Scaled to 6 × 9, the far corner is still green.
    VelmoraPixelMapPtr bigger = fromImage->copyWithNewSize(CGSizeMake(6, 9));
    EXPECT_EQ(bigger->fastColorForPixelX(5, 8), 0x00FF00FFu);
    // The main screen's scale at the time of the copy becomes the image's scale; 2 is set
    // afterwards.
    setMainScreenScale(3);
    EXPECT_EQ(map->copyUIImageAtScreenScale()->scale(), 3.0);
    setMainScreenScale(2);
}

TEST(VelmoraPixelMap, TextStandsOnAPointCountedFromTheLowerLeft) {
    VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(300, 120));
    // The view's length of 2 leaves the trailing NUL out, so only "Hi" is drawn.
    map->ShowTextAtPoint(10, 20, std::string_view("Hi\0", 2));
    int top = 120, bottom = -1, green = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint8_t* p = map->pixelData() + (y * 300 + x) * 4;
            // Byte 0 is alpha, so faint and empty pixels are skipped.
            if (p[0] < 128) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            // Byte 2 is green; more than 200 strongly green pixels must be drawn.
            green += p[2] > 200;
        }
    // The baseline is 20 above the bottom, 100 from the top; 50-point capitals rise about 36 above it.
    EXPECT_LE(bottom, 101);
    EXPECT_GE(bottom, 95);
    EXPECT_LT(top, 70);
    EXPECT_GT(green, 200);
}

TEST(VelmoraPixelMap, SavedAsPngThroughATemporaryFile) {
    TempDir dir;
    VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(3, 2));
    map->setPixelXYRedGreenBlueAlpha(2, 1, 0, 0, 255, 255);
    LogCapture log;
    // Succeeds and logs the full path it wrote.
    ASSERT_TRUE(map->saveToPath(dir.path(), "map.png"));
    EXPECT_TRUE(log.contains("Writing VelmoraPixelMap to file: " + dir.file("map.png")));
    UIImagePtr back = UIImage::imageWithContentsOfFile(dir.file("map.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(pixelWidth(back), 3u);
    EXPECT_EQ(pixelAt(back, 2, 1), kBlue);
    // Pixels never set stay fully transparent.
    EXPECT_EQ(pixelAt(back, 0, 0)[3], 0);
    // Exactly one entry is left in the folder, so no temporary file from the write remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    // Names that would leave the folder are refused, and nothing is written.
    for (const char* name : {"../escape.png", "a/b.png", "", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(map->saveToPath(dir.path(), name));
    }
    // Saving into a folder that does not exist fails.
    EXPECT_FALSE(map->saveToPath(dir.file("missing"), "map.png"));
    log.clear();
    // The process id keeps separate test runs from sharing one file in the common temporary
    // folder.
    std::string tmpName = "velmora-pixel-map-test-" + std::to_string(getpid()) + ".png";
    EXPECT_TRUE(map->debugDumpToTmp(tmpName));
    EXPECT_TRUE(log.contains("Writing VelmoraPixelMap to file: " + NSTemporaryDirectory() + tmpName));
    // Removes the dumped file from the temporary folder.
    std::filesystem::remove(NSTemporaryDirectory() + tmpName);
}
