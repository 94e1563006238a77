#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "support/test_support.h"

#include <filesystem>

// A 184-byte file with "DICM" at offset 128 made OpenCV hand it to GDCM, whose
// assertion ended the process. Only the photo formats reach the decoders now.
TEST(PhotoFile, DicomBytesAreRefusedWithoutReachingTheirDecoder) {
    TempDir dir;
    std::string dest = dir.file("picked.jpg");
    std::filesystem::copy_file(std::string(SOFTLUNE_SOURCE_DIR) + "/tests/fuzz/corpus/image/crash-dicom-gdcm-assert",
                               dest);
    LogCapture log;
    LoadedPhoto photo = loadPhotoFile(dest);
    EXPECT_FALSE(photo.image);
    EXPECT_TRUE(log.contains("cannot read image"));
}

TEST(PhotoFile, OnlyPhotoFormatsAreDecoded) {
    TempDir dir;
    struct Case { const char* name; const char* folderFile; bool loads; };
    const Case kCases[] = {
        {"PNG", "rgb.png", true}, {"JPEG", "oriented.jpg", true}, {"TIFF", "small.tif", true},
        {"WebP", "small.webp", true}, {"HEIC", "small.heic", true}, {"BMP", "small.bmp", false},
        {"PGM", "small.pgm", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture quiet;
        LoadedPhoto photo = loadPhotoFile(std::string(SOFTLUNE_SOURCE_DIR) + "/tests/fuzz/corpus/image/" + c.folderFile);
        EXPECT_EQ(bool(photo.image), c.loads);
    }
    LogCapture quiet;
    EXPECT_EQ(loadPhotoFile(std::string(SOFTLUNE_SOURCE_DIR) + "/tests/fuzz/corpus/image/oriented.jpg")
                  .image->imageOrientation(),
              UIImageOrientationRight);
}
