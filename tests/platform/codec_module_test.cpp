// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/log.h"
#include "platform/graphics/codecs.h"
#include "platform/graphics/image.h"
#include "platform/testing/codec_module_path.h"
#include "platform/testing/log_capture.h"
#include "support/crafted_heic.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <libheif/heif.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

std::string corpusFile(const std::string& name) { return sourcePath("tests/fuzz/corpus/image/") + name; }

size_t linesWith(const LogCapture& log, const std::string& text) {
    const std::vector<std::string> lines = log.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Points the loader at path for one test, and back at the real module after it.
struct ModuleAt {
    explicit ModuleAt(const std::string& path) { useCodecModuleAtForTesting(path); }
    ~ModuleAt() { useCodecModuleAtForTesting(""); }
};

}   // namespace

// A module that is missing, no library, or a library without the entry points
// makes every photo that needs it unreadable, logged once with the path and
// the loader's reason; a plain PNG in and out needs no module.
TEST(CodecModule, UnusableModuleIsAPhotoThatCannotBeRead) {
    TempDir dir;
    const std::string notALibrary = dir.file("libsoftlune_codecs.so");
    {
        std::ofstream text(notALibrary);   // long enough for the loader to read a whole ELF header
        for (int i = 0; i < 64; ++i) text << "not a library\n";
    }
    Dl_info otherLibrary{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&cv::getTickCount), &otherLibrary), 0);
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case kCases[] = {
        {"missing", dir.file("none/libsoftlune_codecs.so"), "No such file or directory"},
        {"not a library", notALibrary, "invalid ELF header"},
        {"no entry points", otherLibrary.dli_fname, "undefined symbol: softlune_codecs_decode"},
    };
    const UIImagePtr opaque = loadPhotoFile(corpusFile("rgb.png")).image;
    ASSERT_TRUE(opaque);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ModuleAt module(c.path);
        LogCapture log;
        for (const char* name : {"oriented.jpg", "small.webp", "small.tif", "small.heic", "oriented.jpg"}) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(loadPhotoFile(corpusFile(name)).image);
        }
        std::ifstream in(corpusFile("small.heic"), std::ios::binary);
        const std::vector<uint8_t> heic((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(loadPhotoData(heic).image);
        EXPECT_FALSE(UIImageJPEGRepresentation(opaque, 0.9));
        EXPECT_EQ(codecModule(), nullptr);
        EXPECT_EQ(linesWith(log, "cannot load the image codec module " + c.path + ": "), 1u);
        EXPECT_EQ(linesWith(log, c.reason), 1u);

        EXPECT_TRUE(loadPhotoFile(corpusFile("rgb.png")).image);
        EXPECT_TRUE(UIImagePNGRepresentation(opaque));
    }
    // The real module again, once the test's path is dropped.
    LogCapture quiet;
    EXPECT_TRUE(loadPhotoFile(corpusFile("oriented.jpg")).image);
    EXPECT_TRUE(loadPhotoFile(corpusFile("small.heic")).image);
    EXPECT_TRUE(UIImageJPEGRepresentation(opaque, 0.9));
}

// Photos decoded side by side reach the loader at once, on first use: it
// opens the module once, and every thread gets its answer.
TEST(CodecModule, OpensOnceForPhotosDecodedSideBySide) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(dir.file("photo" + std::to_string(i) + ".jpg"));
        std::filesystem::copy_file(corpusFile("oriented.jpg"), paths.back());
    }
    {
        const std::string missing = dir.file("none/libsoftlune_codecs.so");
        ModuleAt module(missing);
        LogCapture log;
        for (const LoadedPhoto& photo : loadPhotoFiles(paths)) EXPECT_FALSE(photo.image);
        EXPECT_EQ(linesWith(log, "cannot load the image codec module " + missing), 1u);
    }
    useCodecModuleAtForTesting("");
    LogCapture log;
    for (const LoadedPhoto& photo : loadPhotoFiles(paths)) EXPECT_TRUE(photo.image);
    EXPECT_EQ(linesWith(log, "cannot load the image codec module"), 0u);
}

// Our HEVC decoder takes the place of libheif's own: the fixtures' photo and
// matte come out as libheif's built-in libde265 decoder gives them, byte for
// byte, and libheif's decode of them is unchanged.
TEST(CodecModule, HeicDecodesAsLibheifsOwnDecoderDoes) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    const std::string path = testDataPath("fixtures/portrait/astronaut-matte.heic");
    LogCapture log;
    const LoadedPhoto ours = loadPhotoFile(path);   // registers our decoder
    ASSERT_TRUE(ours.image && ours.portraitMatte) << ours.failure;
    const std::string bytes = readWholeFile(path);
    heif_context* ctx = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* primary = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(ctx, &primary).code, heif_error_Ok);
    heif_item_id matteId = 0;
    ASSERT_EQ(heif_image_handle_get_list_of_auxiliary_image_IDs(primary, 0, &matteId, 1), 1);
    heif_image_handle* matte = nullptr;
    ASSERT_EQ(heif_image_handle_get_auxiliary_image_handle(primary, matteId, &matte).code, heif_error_Ok);
    // Both decoders are there to be chosen by name.
    const heif_decoder_descriptor* decoders[8] = {};
    const int count = heif_get_decoder_descriptors(heif_compression_HEVC, decoders, 8);
    std::vector<std::string> ids;
    for (int k = 0; k < count; ++k)
        if (const char* id = heif_decoder_descriptor_get_id_name(decoders[k])) ids.emplace_back(id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "softlune-hevc"), ids.end());
    ASSERT_NE(std::find(ids.begin(), ids.end(), "libde265"), ids.end());
    heif_decoding_options* options = heif_decoding_options_alloc();
    options->decoder_id = "libde265";
    struct Case {
        const char* name;
        heif_image_handle* handle;
        const UIImagePtr& image;
        bool grey;
    };
    for (const Case& c : {Case{"photo", primary, ours.image, false}, Case{"matte", matte, ours.portraitMatte, true}}) {
        SCOPED_TRACE(c.name);
        heif_image* theirs = nullptr;
        ASSERT_EQ(heif_decode_image(c.handle, &theirs, c.grey ? heif_colorspace_monochrome : heif_colorspace_RGB,
                                    c.grey ? heif_chroma_monochrome : heif_chroma_interleaved_RGB, options)
                      .code,
                  heif_error_Ok);
        const heif_channel channel = c.grey ? heif_channel_Y : heif_channel_interleaved;
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(theirs, channel, &stride);
        const CGImage& cg = *c.image->CGImage();
        ASSERT_EQ(static_cast<int>(cg.width()), heif_image_get_width(theirs, channel));
        ASSERT_EQ(static_cast<int>(cg.height()), heif_image_get_height(theirs, channel));
        const size_t rowBytes = cg.width() * (c.grey ? 1 : 3);
        size_t differing = 0;
        for (size_t y = 0; y < cg.height(); ++y)
            differing += std::memcmp(cg.data() + y * cg.bytesPerRow(), plane + y * stride, rowBytes) != 0;
        EXPECT_EQ(differing, 0u);
        heif_image_release(theirs);
    }
    heif_decoding_options_free(options);
    heif_image_handle_release(matte);
    heif_image_handle_release(primary);
    heif_context_free(ctx);
}

// The decoder holds to its limits whoever decodes: an AV1 picture the box
// walk never sees is refused by the module's AV1 decoder with its reason, and
// libheif called without the module's limits (here, by the test) gets no
// picture from the HEVC decoder.
TEST(CodecModule, HeicDecodersRefuseWhatTheyAreNotGivenLimitsFor) {
    REQUIRE_TEST_DATA("fixtures/portrait/plain.heic");
    const CodecEntryPoints* codecs = codecModule();
    ASSERT_TRUE(codecs);
    const std::string av1 = crafted_heic::heicAv1(40, 16);
    std::string error;
    SoftluneHeif* heif = codecs->heifOpen(reinterpret_cast<const uint8_t*>(av1.data()), av1.size(), &error);
    ASSERT_TRUE(heif) << error;
    const SoftluneHeifPicture picture{40, 16, "the photo"};
    const SoftluneHeifLimits limits{32'000, 200'000'000, &picture, 1};
    SoftluneHeifRefusal refusal{};
    std::vector<std::string> messages;
    bool sunk = false;
    auto sink = [](void* context, const uint8_t*, int, int, int) { *static_cast<bool*>(context) = true; };
    EXPECT_FALSE(codecs->heifDecode(heif, false, &limits, sink, &sunk, &refusal, &messages));
    EXPECT_FALSE(sunk);
    EXPECT_EQ(refusal.kind, SoftluneHeifRefusalKind::notHevc) << (messages.empty() ? "" : messages[0]);
    codecs->heifClose(heif);

    const std::string bytes = readWholeFile(testDataPath("fixtures/portrait/plain.heic"));
    heif_context* ctx = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* primary = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(ctx, &primary).code, heif_error_Ok);
    heif_image* image = nullptr;
    EXPECT_NE(heif_decode_image(primary, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    if (image) heif_image_release(image);
    heif_image_handle_release(primary);
    heif_context_free(ctx);
}

// What libheif says of a picture it cannot decode goes to the log, beside our
// one reason: here a coded picture cut inside its first NAL unit.
TEST(CodecModule, LibheifsWordsOnAFailedDecodeGoToTheLog) {
    using namespace crafted_heic;
    REQUIRE_TEST_DATA("fixtures/portrait/plain.heic");
    Fixture plain = fixture("fixtures/portrait/plain.heic");
    plain.photo.data.resize(256);
    TempDir dir;
    dir.write("cut.heic", heicWithProperties(plain, {plain.photo.hvcC, ispe(512, 512)}));
    LogCapture log;
    const LoadedPhoto photo = loadPhotoFile(dir.file("cut.heic"));
    EXPECT_FALSE(photo.image);
    EXPECT_EQ(photo.failure, "the photo is damaged and cannot be decoded");
    EXPECT_TRUE(log.contains("libheif: "));
}

// TIFF is decoded in the codec module itself: a copy of the module alone,
// with nothing beside it, reads a TIFF photo from a file and from memory.
TEST(CodecModule, ATiffNeedsNothingBesideTheModule) {
    TempDir dir;
    const std::string copy = dir.file("libsoftlune_codecs.so");
    std::filesystem::copy_file(codecModulePath(), copy);
    ModuleAt module(copy);
    LogCapture log;
    EXPECT_TRUE(loadPhotoFile(corpusFile("small.tif")).image);
    std::ifstream in(corpusFile("small.tif"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(loadPhotoData(bytes).image);
}
