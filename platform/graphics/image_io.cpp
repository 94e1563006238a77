// SPDX-License-Identifier: GPL-3.0-or-later
// Image files: sniffed, handed to their decoder, and oriented (the EXIF
// orientation read with exiv2 and kept as the image's orientation). PNG is
// read and written by libpng (png_file.h); JPEG, WebP, TIFF and HEIC are
// decoded, and JPEG files written, by the codec module (codecs.h), opened
// only when a file needs it.
#include "platform/graphics/bitmap_pixel.h"
#include "platform/graphics/codecs.h"
#include "platform/graphics/context.h"
#include "platform/graphics/heif_header.h"
#include "platform/graphics/image.h"
#include "platform/graphics/image_source.h"
#include "platform/graphics/parallel_rows.h"
#include "platform/graphics/pixel_memory.h"
#include "platform/graphics/png_file.h"

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/file_read.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image_header.h"

#include <exiv2/exiv2.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

bool isHeifHead(const unsigned char* head, size_t n) {
    if (n < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
    const char* brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    for (const char* b : brands)
        if (std::memcmp(head + 8, b, 4) == 0) return true;
    return false;
}

// imread picks its decoder from the bytes, and OpenCV carries many (DICOM,
// JPEG 2000, OpenEXR, Sun raster...) whose libraries abort on a crafted file.
// A photo is only ever one of the four formats below, so only those reach it.
bool isPhotoRasterHead(const unsigned char* head, size_t n) {
    auto starts = [&](const char* sig, size_t len, size_t at = 0) {
        return n >= at + len && std::memcmp(head + at, sig, len) == 0;
    };
    return starts("\xFF\xD8\xFF", 3) ||                     // JPEG
           starts("\x89PNG\r\n\x1A\n", 8) ||                // PNG
           (starts("RIFF", 4) && starts("WEBP", 4, 8)) ||   // WebP
           starts("II*\0", 4) || starts("MM\0*", 4) ||      // TIFF
           starts("II+\0", 4) || starts("MM\0+", 4);        // BigTIFF
}

bool isPngHead(const uint8_t* head, size_t n) { return n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0; }
bool isJpegHead(const uint8_t* head, size_t n) { return n >= 3 && std::memcmp(head, "\xFF\xD8\xFF", 3) == 0; }
bool isTiffHead(const uint8_t* head, size_t n) {
    return n >= 4 && (std::memcmp(head, "II", 2) == 0 || std::memcmp(head, "MM", 2) == 0);
}
bool isWebpHead(const uint8_t* head, size_t n) {
    return n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// libjpeg reading a file that ends early is handed an end-of-image marker each
// time it asks for more, and decodes the rest of the picture grey; from bytes
// in memory OpenCV's reader stops instead and leaves whatever the decoder had.
// Enough markers after the bytes for the longest segment libjpeg may skip
// (65 535 bytes) give it the file reader's stream, and the same picture.
constexpr size_t kJpegPadding = 2 * 32'770;

// Exiv2 is not safe to run on several threads at once: files decoded side by
// side have their orientation read first, on one thread.
template <class Source>
int exifOrientation(const Source& open) {
    try {
        auto image = open();
        if (!image.get()) return 1;
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == exif.end() || it->count() == 0) return 1;
        long v = it->toLong();
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    } catch (const std::exception&) {
        return 1;   // no readable metadata: the pixels are upright
    }
}

// 16-bit colour (as ImageMagick writes a PNG) narrowed and swapped into the
// image's own buffer in one pass over the cores; (v + 128) / 257 is the
// rounded v / 257 that convertTo gives, since no v falls half-way.
CGImageRef imageFromWideColour(const cv::Mat& m) {
    const int channels = m.channels();
    const size_t rowBytes = static_cast<size_t>(m.cols) * channels;
    auto bytes = newPixelBytes(rowBytes * m.rows);
    parallelRows(
        cv::Range(0, m.rows),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const uint16_t* s = m.ptr<uint16_t>(y);
                uint8_t* d = bytes->data() + y * rowBytes;
                for (int x = 0; x < m.cols; ++x, s += channels, d += channels) {
                    d[0] = static_cast<uint8_t>((s[2] + 128u) / 257u);
                    d[1] = static_cast<uint8_t>((s[1] + 128u) / 257u);
                    d[2] = static_cast<uint8_t>((s[0] + 128u) / 257u);
                    if (channels == 4) d[3] = static_cast<uint8_t>((s[3] + 128u) / 257u);
                }
            }
        },
        std::max(1.0, m.rows / 64.0));
    return CGImage::create(m.cols, m.rows, channels, rowBytes, CGColorSpaceModel::RGB,
                           channels == 4 ? kCGImageAlphaLast : kCGImageAlphaNone, std::move(bytes));
}

CGImageRef imageFromMat(const cv::Mat& decoded) {
    if (decoded.depth() == CV_16U && (decoded.channels() == 3 || decoded.channels() == 4))
        return imageFromWideColour(decoded);
    cv::Mat m = decoded;
    if (m.depth() == CV_16U)
        m.convertTo(m, CV_8U, 1.0 / 257.0);
    else if (m.depth() == CV_32F || m.depth() == CV_64F)
        m.convertTo(m, CV_8U, 255.0);   // floats run 0 to 1
    else if (m.depth() != CV_8U)
        m.convertTo(m, CV_8U);
    if (m.channels() == 3 || m.channels() == 4) {
        // Colour is swapped straight into the image's own buffer: no packed copy after it.
        const bool alpha = m.channels() == 4;
        const size_t rowBytes = static_cast<size_t>(m.cols) * m.channels();
        auto bytes = newPixelBytes(rowBytes * m.rows);
        cv::Mat rgb(m.rows, m.cols, m.type(), bytes->data(), rowBytes);
        cv::cvtColor(m, rgb, alpha ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGB);
        return CGImage::create(m.cols, m.rows, m.channels(), rowBytes, CGColorSpaceModel::RGB,
                               alpha ? kCGImageAlphaLast : kCGImageAlphaNone, std::move(bytes));
    }
    cv::Mat rgb;
    CGColorSpaceModel space = CGColorSpaceModel::RGB;
    CGImageAlphaInfo info = kCGImageAlphaNone;
    switch (m.channels()) {
    case 1:
        rgb = m;
        space = CGColorSpaceModel::Monochrome;
        break;
    case 2: {   // grey and alpha: keep both as RGBA
        std::vector<cv::Mat> ga;
        cv::split(m, ga);
        cv::merge(std::vector<cv::Mat>{ga[0], ga[0], ga[0], ga[1]}, rgb);
        info = kCGImageAlphaLast;
        break;
    }
    default: return nullptr;
    }
    if (!rgb.isContinuous()) rgb = rgb.clone();
    return CGImage::createCopy(rgb.cols, rgb.rows, rgb.elemSize(), space, info, rgb.data, rgb.step);
}

// Empty when an image of this size may be decoded, else the reason; what
// names the image ("the photo", "the portrait matte").
std::string sizeRefusal(const PixelSize& size, const char* what = "the photo") {
    if (size.width <= kLargestPhotoSide && size.height <= kLargestPhotoSide &&
        size.width * size.height <= kLargestPhotoPixels)
        return {};
    return stringWithFormat(
        "%@ is %llu x %llu pixels, more than the %llu megapixels or %llu pixels a side "
        "that can be read",
        what, static_cast<unsigned long long>(size.width), static_cast<unsigned long long>(size.height),
        static_cast<unsigned long long>(kLargestPhotoPixels / 1'000'000),
        static_cast<unsigned long long>(kLargestPhotoSide));
}

// An open HEIF file, closed on every way out.
struct HeifFile {
    const CodecEntryPoints* codecs = nullptr;
    SoftluneHeif* heif = nullptr;
    ~HeifFile() {
        if (heif) codecs->heifClose(heif);
    }
};

// The plane libheif decoded, copied into an image of our own.
struct PlaneCopy {
    bool grey;
    CGImageRef image;
};

void copyPlane(void* context, const uint8_t* plane, int stride, int width, int height) {
    auto* copy = static_cast<PlaneCopy*>(context);
    copy->image = CGImage::createCopy(width, height, copy->grey ? 1 : 3,
                                      copy->grey ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                                      kCGImageAlphaNone, plane, stride);
}

// The bytes must outlive the file.
HeifFile openHeif(const uint8_t* bytes, size_t size, std::string* error) {
    HeifFile file;
    file.codecs = codecModule();
    if (file.codecs) file.heif = file.codecs->heifOpen(bytes, size, error);
    return file;
}

std::string sizeText(uint64_t width, uint64_t height) {
    return stringWithFormat("%llu x %llu", static_cast<unsigned long long>(width),
                            static_cast<unsigned long long>(height));
}
std::string sizeText(const PixelSize& size) { return sizeText(size.width, size.height); }

std::string sizeDiffers(const char* what, const std::string& declared, const std::string& coded) {
    if (std::strcmp(what, "the photo") == 0)
        return "the photo is damaged: its declared size " + declared + " differs from its coded size " + coded;
    return std::string("the photo is damaged: the declared size of ") + what + ", " + declared +
           ", differs from its coded size, " + coded;
}

std::string notDecodedReason(const char* what) { return std::string(what) + " is coded in AV1, which is not read"; }

// What the header says of a HEIF file before any of it is decoded: the
// refusal, if any, and the pictures each decode may hand the HEVC decoder.
struct HeifCheck {
    std::string refusal;
    bool hasMatte = false;
    // Every picture once, each decode's own first: the photo's (its tiles,
    // its alpha) for the photo, the matte's for the matte.
    std::vector<SoftluneHeifPicture> photoPictures, mattePictures;
};

bool isMatteName(const char* what) { return std::strstr(what, "portrait matte") != nullptr; }

// Every image decoding may touch is held to the limit by the size it
// declares, libheif's and the boxes' reading alike; a grid or overlay by the
// size libheif allocates for it too. The coded pictures' sizes are held by
// the decoder itself, as libheif hands them to it.
HeifCheck heifHeaderCheck(const HeifFile& file, const uint8_t* bytes, size_t size) {
    HeifCheck check;
    std::vector<SoftluneHeifImage> images;
    file.codecs->heifSizes(file.heif, &images);
    for (size_t i = 0; i < images.size(); ++i) {
        const SoftluneHeifImage& image = images[i];
        check.hasMatte = check.hasMatte || image.portraitMatte;
        const char* what = i == 0 ? "the photo" : image.portraitMatte ? "the portrait matte" : "an auxiliary image";
        check.refusal = sizeRefusal(PixelSize{static_cast<uint64_t>(std::max(0, image.width)),
                                              static_cast<uint64_t>(std::max(0, image.height))},
                                    what);
        if (!check.refusal.empty()) return check;
    }
    const HeifHeaderSizes header = heifImageSizesFromHeader(bytes, size);
    for (const HeifImageSize& image : header.images) {
        check.refusal = sizeRefusal(image.declared.value_or(PixelSize{}), image.what);
        if (check.refusal.empty()) check.refusal = sizeRefusal(image.decoded, image.what);
        if (!check.refusal.empty()) return check;
    }
    if (header.damage) {
        check.refusal = std::string("the photo is damaged: ") + header.damage;
        return check;
    }
    for (const HeifImageSize& image : header.images) {
        if (image.coding == HeifCoding::av1) {
            check.refusal = notDecodedReason(image.what);
            return check;
        }
        if (!image.declared) continue;
        for (const PixelSize& coded : image.coded) {
            if (coded.width == image.declared->width && coded.height == image.declared->height) continue;
            check.refusal = sizeDiffers(image.what, sizeText(*image.declared), sizeText(coded));
            return check;
        }
    }
    // A grid names a tile as often as it likes: each picture is listed once.
    std::vector<SoftluneHeifPicture> own, matte;
    auto listed = [](const std::vector<SoftluneHeifPicture>& list, const SoftluneHeifPicture& p) {
        for (const SoftluneHeifPicture& q : list)
            if (q.width == p.width && q.height == p.height && std::strcmp(q.what, p.what) == 0) return true;
        return false;
    };
    for (const HeifImageSize& image : header.images) {
        if (image.coding != HeifCoding::hevc || !image.declared) continue;
        const SoftluneHeifPicture p{image.declared->width, image.declared->height, image.what};
        std::vector<SoftluneHeifPicture>& list = isMatteName(image.what) ? matte : own;
        if (!listed(list, p)) list.push_back(p);
    }
    check.photoPictures = own;
    check.photoPictures.insert(check.photoPictures.end(), matte.begin(), matte.end());
    check.mattePictures = matte;
    check.mattePictures.insert(check.mattePictures.end(), own.begin(), own.end());
    return check;
}

std::string refusalText(const SoftluneHeifRefusal& r) {
    const char* what = r.what ? r.what : "the photo";
    switch (r.kind) {
    case SoftluneHeifRefusalKind::none: return {};
    case SoftluneHeifRefusalKind::tooLarge: return sizeRefusal(PixelSize{r.codedWidth, r.codedHeight}, what);
    case SoftluneHeifRefusalKind::sizeDiffers:
        return sizeDiffers(what, sizeText(r.declaredWidth, r.declaredHeight), sizeText(r.codedWidth, r.codedHeight));
    case SoftluneHeifRefusalKind::unreadable: return "the photo is damaged: its size cannot be read from its header";
    case SoftluneHeifRefusalKind::notHevc: return notDecodedReason(what);
    }
    return {};
}

// The photo, or its portrait matte, decoded with its pictures held to the
// limits; null with refusal set when the decoder refused one. What the
// libraries said goes to the log.
CGImageRef decodeHeif(const HeifFile& file, bool portraitMatte, const std::vector<SoftluneHeifPicture>& pictures,
                      std::string* refusal) {
    PlaneCopy copy{portraitMatte, nullptr};
    const SoftluneHeifLimits limits{kLargestPhotoSide, kLargestPhotoPixels, pictures.data(), pictures.size()};
    SoftluneHeifRefusal refused{};
    std::vector<std::string> messages;
    const bool decoded =
        file.codecs->heifDecode(file.heif, portraitMatte, &limits, copyPlane, &copy, &refused, &messages);
    for (const std::string& m : messages) NSLog("%@", m);
    *refusal = refusalText(refused);
    if (!decoded || !refusal->empty()) return nullptr;
    return copy.image;
}

constexpr const char* kUndecodable = "the photo is damaged and cannot be decoded";
constexpr const char* kUnreadableHeader = "the photo is damaged: its size cannot be read from its header";

// A HEIF photo and its portrait matte, or (matteOnly) the matte alone; name
// names the file in log lines. The photo is decoded for the matte alone too,
// so a file is refused, or not, whichever is asked of it.
LoadedPhoto loadHeif(const std::string& name, const uint8_t* bytes, size_t size, bool matteOnly) {
    LoadedPhoto photo;
    std::string error;
    HeifFile file = openHeif(bytes, size, &error);
    if (!file.heif) {
        if (!file.codecs) {
            NSLog("cannot read image %@", name);
            return photo;
        }
        while (!error.empty() && std::isspace(static_cast<unsigned char>(error.back()))) error.pop_back();
        // Appended in place: GCC 12 warns falsely (-Warray-bounds) on `string + literal` here.
        photo.failure = kUndecodable;
        if (!error.empty()) photo.failure.append(" (").append(error).append(")");
        NSLog("cannot read image %@: %@", name, photo.failure);
        return photo;
    }
    const HeifCheck check = heifHeaderCheck(file, bytes, size);
    photo.failure = check.refusal;
    UIImagePtr colour, matte;
    if (photo.failure.empty())
        colour = UIImage::imageWithCGImage(decodeHeif(file, false, check.photoPictures, &photo.failure));
    if (colour && check.hasMatte)
        matte = UIImage::imageWithCGImage(decodeHeif(file, true, check.mattePictures, &photo.failure));
    if (photo.failure.empty() && colour && matteOnly && !check.hasMatte) photo.failure = "it has no portrait matte";
    if (!photo.failure.empty()) {
        NSLog("cannot read image %@: %@", name, photo.failure);
        return photo;
    }
    if (matteOnly) {
        photo.image = matte;
    } else {
        photo.image = colour;
        photo.portraitMatte = matte;
    }
    if (!photo.image) {
        photo.failure = kUndecodable;
        NSLog("cannot decode image %@", name);
    }
    return photo;
}

// imdecode's picture; empty when the codec module cannot be opened, or when
// the decoder refused the picture's size (refused then holds it). damaged is
// set when the decoder told of damage; the decoder's words go to messages.
// had is cleared when the format's decoder could not be had.
cv::Mat decodeWithCodecs(const CodecEntryPoints* codecs, const std::vector<uint8_t>& data, bool* damaged,
                         std::vector<std::string>* messages, bool* had, SoftluneSizeRefusal* refused) {
    cv::Mat decoded;
    bool told = false;
    const SoftluneSizeLimits limits{kLargestPhotoSide, kLargestPhotoPixels};
    if (codecs) *had = codecs->decode(&data, &decoded, &told, messages, &limits, refused) && *had;
    *damaged = *damaged || told;
    return decoded;
}

// The header's size decides before the decoder allocates for it; a header
// that cannot be read would fail the decoder too. A JPEG and a TIFF are held
// to the limits by their decoders instead, from libjpeg's and libtiff's own
// reading: no second reading of the file can take another size for them.
std::string headerRefusal(const uint8_t* data, size_t size) {
    if (isJpegHead(data, size) || isTiffHead(data, size)) return {};
    std::optional<PixelSize> header = photoPixelSizeFromHeader(data, size);
    return header ? sizeRefusal(*header) : kUnreadableHeader;
}

// Why libtiff's reading of the directory refused the photo; empty when it did not.
std::string tiffRefusal(const SoftluneTiffRefusal& r) {
    switch (r.kind) {
    case SoftluneTiffRefusalKind::unreadable: return kUnreadableHeader;
    case SoftluneTiffRefusalKind::tooLarge: return sizeRefusal(PixelSize{r.width, r.height});
    case SoftluneTiffRefusalKind::tileTooLarge: return sizeRefusal(PixelSize{r.width, r.height}, "a tile of the photo");
    default: return {};
    }
}

// The codec module's decode of the whole file's bytes, padded for a JPEG while
// it runs; told is set when the decoder told of damage, and complete cleared
// when a WebP gave only the rows its decoder got to, and refused set to the
// size the decoder refused. The decoder's own words go to messages; false
// when the format's decoder could not be had.
bool decodeByCodecModule(const CodecEntryPoints* codecs, std::vector<uint8_t>& bytes, int fd, cv::Mat& decoded,
                         bool& told, bool& complete, std::string& refusal, std::vector<std::string>& messages) {
    const size_t size = bytes.size();
    struct Unpad {
        std::vector<uint8_t>& bytes;
        size_t size;
        ~Unpad() { bytes.resize(size); }
    } unpad{bytes, size};
    if (isJpegHead(bytes.data(), size)) {
        bytes.resize(size + kJpegPadding);
        for (size_t k = size; k < bytes.size(); k += 2) bytes[k] = 0xFF, bytes[k + 1] = 0xD9;
    }
    try {
        // A TIFF from a file is read by libtiff from the file already open,
        // through its descriptor's entry, which is that same file whatever
        // its path names by now.
        if (isTiffHead(bytes.data(), size)) {
            const std::string path = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string();
            const SoftluneTiffLimits limits{kLargestPhotoSide, kLargestPhotoPixels};
            SoftluneTiffRefusal why{};
            codecs->decodeTiff(&bytes, fd >= 0 ? path.c_str() : nullptr, &limits, &decoded, &told, &why, &messages);
            refusal = tiffRefusal(why);
            return true;
        }
        bool had = true;
        SoftluneSizeRefusal refused{0, 0};
        decoded = decodeWithCodecs(codecs, bytes, &told, &messages, &had, &refused);
        if (refused.width != 0 || refused.height != 0) refusal = sizeRefusal(PixelSize{refused.width, refused.height});
        if (!had) return false;
        if (decoded.empty() && isWebpHead(bytes.data(), size)) complete = !codecs->decodeDamagedWebp(&bytes, &decoded);
    } catch (const cv::Exception& e) {
        // OpenCV reports its own allocation failures as an exception with this code.
        if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
        decoded.release();
    }
    return true;
}

// A JPEG, PNG, WebP or TIFF photo, read into a bitmap by libpng for a PNG,
// else by the codec module; orientation gives its EXIF orientation once the
// pixels are in. bytes are the whole file: a JPEG's padding goes after them for the
// decoder, and is gone again on return. fd is the file they were read from
// (-1 for bytes from elsewhere).
template <class Orientation>
LoadedPhoto loadRaster(const std::string& name, std::vector<uint8_t>& bytes, int fd, const Orientation& orientation) {
    LoadedPhoto photo;
    const size_t size = bytes.size();
    if (!isPhotoRasterHead(bytes.data(), size)) {
        NSLog("cannot read image %@", name);
        return photo;
    }
    photo.failure = headerRefusal(bytes.data(), size);
    if (!photo.failure.empty()) {
        NSLog("cannot read image %@: %@", name, photo.failure);
        return photo;
    }
    const bool endsWhole = photoBytesEndWhole(bytes.data(), size);
    CGImageRef cg;
    bool complete = true;
    cv::Mat decoded;
    bool told = false;   // the decoder told of damage
    const CodecEntryPoints* codecs = nullptr;
    if (isPngHead(bytes.data(), size)) {
        // Every PNG is libpng's, here: the codec module never sees one.
        PngPicture png = readPngFile(bytes.data(), size);
        for (const std::string& message : png.messages) NSLog("decoding %@: %@", name, message);
        if (!png.image) {
            photo.failure = kUndecodable;
            NSLog("cannot read image %@: %@", name, photo.failure);
            return photo;
        }
        cg = png.image;
        told = png.damaged;
    } else {
        codecs = codecModule();
        std::vector<std::string> messages;
        // A decoder that could not be had leaves the photo unread, not damaged.
        std::string refusal;
        if (codecs && !decodeByCodecModule(codecs, bytes, fd, decoded, told, complete, refusal, messages))
            codecs = nullptr;
        for (const std::string& message : messages) NSLog("decoding %@: %@", name, message);
        if (!refusal.empty()) {
            photo.failure = refusal;
            NSLog("cannot read image %@: %@", name, photo.failure);
            return photo;
        }
    }
    // libtiff's errors leave a strip or tile it could not decode in the
    // picture: a TIFF it tells is damaged is refused.
    if (told && isTiffHead(bytes.data(), size)) {
        photo.failure = kUndecodable;
        NSLog("cannot read image %@: %@", name, photo.failure);
        return photo;
    }
    // The decoded size is held to the limit again, whatever the header said.
    if (cg)
        photo.failure = sizeRefusal(PixelSize{cg->width(), cg->height()});
    else if (!decoded.empty())
        photo.failure =
            sizeRefusal(PixelSize{static_cast<uint64_t>(decoded.cols), static_cast<uint64_t>(decoded.rows)});
    if (!photo.failure.empty())
        cg = nullptr;
    else if (!cg && !decoded.empty())
        cg = imageFromMat(decoded);
    if (!cg) {
        // Without the codec module the photo is unreadable here, not damaged.
        if (photo.failure.empty() && codecs) photo.failure = kUndecodable;
        if (photo.failure.empty())
            NSLog("cannot read image %@", name);
        else
            NSLog("cannot read image %@: %@", name, photo.failure);
        return photo;
    }
    photo.image = UIImage::imageWithCGImage(cg, 1.0, orientationFromExif(orientation()));
    // A photo cut short decodes with its missing part grey, one broken
    // part-way with what its decoder made of it; it is shown as viewers show
    // it, with a warning.
    photo.damaged = !complete || !endsWhole || told;
    if (photo.damaged) NSLog("the photo is damaged: %@", name);
    return photo;
}

// Running out of memory or threads while decoding is a photo that cannot be
// read, not the end of the process.
template <class Decode>
LoadedPhoto decodeGuarded(const std::string& name, const Decode& decode) {
    const char* failure = nullptr;
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        failure = "there is not enough memory for the photo";
    } catch (const cv::Exception& e) {
        failure =
            e.code == cv::Error::StsNoMem ? "there is not enough memory for the photo" : "the photo cannot be decoded";
    } catch (const std::system_error&) {
        failure = "there are not enough resources to decode the photo";   // a decoder thread could not start
    }
    NSLog("cannot read image %@: %@", name, failure);
    LoadedPhoto photo;
    photo.failure = failure;
    return photo;
}

// Where the upright picture's first pixel and its steps along a row and down
// a column fall in the bitmap, in bytes: the orientation's mapping of each
// written pixel onto a stored one, with no drawing in between.
struct StoredWalk {
    ptrdiff_t origin, alongRow, downColumn;
};

StoredWalk storedWalk(const CGImage& cg, UIImageOrientation o) {
    const ptrdiff_t bpp = static_cast<ptrdiff_t>(cg.bytesPerPixel()), bpr = static_cast<ptrdiff_t>(cg.bytesPerRow());
    const ptrdiff_t lastX = static_cast<ptrdiff_t>(cg.width()) - 1, lastY = static_cast<ptrdiff_t>(cg.height()) - 1;
    switch (o) {
    case UIImageOrientationDown: return {lastY * bpr + lastX * bpp, -bpp, -bpr};
    case UIImageOrientationLeft: return {lastX * bpp, bpr, -bpp};
    case UIImageOrientationRight: return {lastY * bpr, -bpr, bpp};
    case UIImageOrientationUpMirrored: return {lastX * bpp, -bpp, bpr};
    case UIImageOrientationDownMirrored: return {lastY * bpr, bpp, -bpr};
    case UIImageOrientationLeftMirrored: return {0, bpr, bpp};
    case UIImageOrientationRightMirrored: return {lastY * bpr + lastX * bpp, -bpr, -bpp};
    default: return {0, bpp, bpr};
    }
}

// The image upright in a matrix OpenCV can encode (grey, BGR or BGRA), read
// straight from the bitmap in one pass with rows over the cores. The pixels are
// those a drawing at one pixel a pixel leaves: the premultiplied colour, whose
// premultiplication is then undone for the file.
cv::Mat uprightMatByReading(const CGImage& cg, UIImageOrientation orientation) {
    const bool alpha = cg.hasAlpha();
    const bool grey = cg.colorSpace() == CGColorSpaceModel::Monochrome && !alpha;
    const bool swap = orientationSwapsSides(orientation);
    const int w = static_cast<int>(swap ? cg.height() : cg.width()),
              h = static_cast<int>(swap ? cg.width() : cg.height());
    cv::Mat out(h, w, grey ? CV_8UC1 : alpha ? CV_8UC4 : CV_8UC3);
    const BitmapPixelReader reader(cg);
    const StoredWalk walk = storedWalk(cg, orientation);
    parallelRows(
        cv::Range(0, h),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const uint8_t* p = cg.data() + walk.origin + y * walk.downColumn;
                uint8_t* d = out.ptr<uint8_t>(y);
                if (grey) {
                    for (int x = 0; x < w; ++x, p += walk.alongRow) d[x] = p[0];
                    continue;
                }
                for (int x = 0; x < w; ++x, p += walk.alongRow) {
                    uint32_t r, g, b, a;
                    reader.read(p, r, g, b, a);
                    if (alpha && a != 0 && a != 255) {
                        r = std::min(255u, (r * 255u + a / 2) / a);
                        g = std::min(255u, (g * 255u + a / 2) / a);
                        b = std::min(255u, (b * 255u + a / 2) / a);
                    }
                    *d++ = static_cast<uint8_t>(b);
                    *d++ = static_cast<uint8_t>(g);
                    *d++ = static_cast<uint8_t>(r);
                    if (alpha) *d++ = static_cast<uint8_t>(a);
                }
            }
        },
        std::max(1.0, h / 64.0));
    return out;
}

// The same picture drawn through a bitmap context: the road for what the
// reader does not take (image masks, grey bitmaps of more than one byte).
cv::Mat uprightMatByDrawing(const UIImagePtr& image) {
    const CGImage& cg = *image->CGImage();
    bool grey = cg.colorSpace() == CGColorSpaceModel::Monochrome && !cg.hasAlpha();
    bool alpha = cg.hasAlpha();
    bool swap = orientationSwapsSides(image->imageOrientation());
    size_t w = swap ? cg.height() : cg.width(), h = swap ? cg.width() : cg.height();
    cv::Mat out(static_cast<int>(h), static_cast<int>(w), grey ? CV_8UC1 : CV_8UC4, cv::Scalar::all(0));
    CGContextRef ctx = CGBitmapContextCreate(out.data, w, h, 8, out.step,
                                             grey ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                                             grey    ? kCGImageAlphaNone
                                             : alpha ? kCGImageAlphaPremultipliedLast
                                                     : kCGImageAlphaNoneSkipLast);
    if (!ctx) return {};
    CGContextSetInterpolationQuality(ctx, kCGInterpolationNone);
    drawImageInRect(ctx, image, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), true, 1.0,
                    kCGBlendModeCopy);
    CGContextRelease(ctx);
    if (grey) return out;
    cv::Mat bgr;
    if (alpha) {
        // Undo the premultiplication for the file.
        for (int y = 0; y < out.rows; ++y) {
            uint8_t* p = out.ptr<uint8_t>(y);
            for (int x = 0; x < out.cols; ++x, p += 4) {
                unsigned a = p[3];
                if (a == 0 || a == 255) continue;
                for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min(255u, (p[k] * 255u + a / 2) / a));
            }
        }
        cv::cvtColor(out, bgr, cv::COLOR_RGBA2BGRA);
    } else {
        cv::cvtColor(out, bgr, cv::COLOR_RGBA2BGR);
    }
    return bgr;
}

cv::Mat uprightMatForEncoding(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return {};
    const CGImage& cg = *image->CGImage();
    const bool readable =
        !cg.isMask() && (cg.colorSpace() != CGColorSpaceModel::Monochrome || cg.hasAlpha() || cg.bytesPerPixel() == 1);
    if (!readable) return uprightMatByDrawing(image);
    return uprightMatByReading(cg, image->imageOrientation());
}

// jpegQuality below 0 for the encoder's default settings.
std::optional<std::vector<uint8_t>> encode(const UIImagePtr& image, const char* ext, int jpegQuality) {
    // An upright opaque bitmap goes to the PNG encoder row by row as it is stored.
    if (std::strcmp(ext, ".png") == 0 && jpegQuality < 0 && image && image->CGImage() &&
        image->imageOrientation() == UIImageOrientationUp && pngRowsWritable(*image->CGImage()))
        return writePngRows(*image->CGImage());
    cv::Mat m = uprightMatForEncoding(image);
    if (m.empty()) return std::nullopt;
    if (std::strcmp(ext, ".png") == 0)
        return writePngPixels(m.data, m.step, static_cast<size_t>(m.cols), static_cast<size_t>(m.rows), m.channels());
    if (m.channels() == 4) cv::cvtColor(m, m, cv::COLOR_BGRA2BGR);
    const CodecEntryPoints* codecs = codecModule();
    if (!codecs) return std::nullopt;
    std::vector<uint8_t> bytes;
    try {
        if (!codecs->encode(ext, &m, jpegQuality, &bytes)) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return bytes;
}

}   // namespace

CGImageRef portraitMatteInHeifData(const uint8_t* bytes, size_t size) {
    if (!bytes || !isHeifHead(bytes, size)) return nullptr;
    std::string error;
    HeifFile file = openHeif(bytes, size, &error);
    if (!file.heif) return nullptr;
    const HeifCheck check = heifHeaderCheck(file, bytes, size);
    std::string refusal = check.refusal;
    CGImageRef matte = nullptr;
    // The photo is decoded too, and dropped: the matte of a file the editor
    // refuses is refused as well.
    if (refusal.empty() && check.hasMatte && decodeHeif(file, false, check.photoPictures, &refusal))
        matte = decodeHeif(file, true, check.mattePictures, &refusal);
    if (!refusal.empty()) {
        NSLog("cannot read the portrait matte: %@", refusal);
        return nullptr;
    }
    return matte;
}

bool isHeifPhotoFile(const std::string& path) {
    const int fd = openRegularFile(path);
    if (fd < 0) return false;
    unsigned char head[12] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n > 0 && isHeifHead(head, static_cast<size_t>(n));
}

namespace {

constexpr const char* kNotAPhoto = "it is not a JPEG, PNG, WebP, TIFF or HEIC image";

// Why a photo's decoder could not be had: the codec module's open wants a
// descriptor, so when none can be opened now either, for too many open
// files; its libraries want address space; else the module itself is missing
// or broken (its log line says how).
std::string noDecoderReason() {
    if (codecModuleFailure() == CodecModuleFailure::memory) return "there is not enough memory for the photo";
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0 && (errno == EMFILE || errno == ENFILE)) return "there are too many open files";
    if (probe >= 0) ::close(probe);
    return "its decoder, in the image codec module, cannot be loaded";
}

// A photo file opened once, and its bytes read whole from that descriptor:
// nothing after opens the path again, so a file swapped meanwhile (for a
// FIFO, say) cannot reach the decoders. Room is left after the bytes for a
// JPEG's padding.
struct PhotoFile {
    int fd = -1;
    std::vector<uint8_t> bytes;
    PhotoFile() = default;
    PhotoFile(const PhotoFile&) = delete;
    PhotoFile& operator=(const PhotoFile&) = delete;
    ~PhotoFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Why a photo file could not be opened, as its user can act on it.
std::string openRefusal(const std::string& path, int code) {
    if (path.empty()) return "no file is named (the name is empty)";
    switch (code) {
    case ENOENT: return "there is no such file";
    case EACCES:
    case EPERM: return "permission denied";
    case ELOOP: return "there are too many levels of symbolic links";
    case EMFILE:
    case ENFILE: return "there are too many open files";
    case ENAMETOOLONG: return "its name is too long";
    case ENOTDIR: return "a part of its path is not a folder";
    case ENODEV: {
        // Only for the message: the file is not opened again.
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a plain file";
    }
    case ENXIO: return "it is not a plain file";   // a socket
    default: return std::string("it cannot be opened: ") + std::strerror(code);
    }
}

std::unique_ptr<PhotoFile> readPhotoFile(const std::string& path, LoadedPhoto* photo) {
    auto file = std::make_unique<PhotoFile>();
    file->fd = openRegularFile(path);
    if (file->fd < 0) {
        photo->failure = openRefusal(path, errno);
        NSLog("cannot open image file %@: %@", path, photo->failure);
        return nullptr;
    }
    FileReadFailure why = FileReadFailure::None;
    std::optional<std::vector<uint8_t>> bytes =
        readOpenFileBytes(file->fd, std::numeric_limits<size_t>::max(), kJpegPadding, &why);
    const int readErrno = errno;
    if (bytes && bytes->empty()) {
        // A file of the kernel's (/proc) tells a size of 0 and has bytes all
        // the same: its first bytes are enough to say it is no photo.
        uint8_t head[16];
        const ssize_t n = ::pread(file->fd, head, sizeof head, 0);
        if (n > 0)
            bytes->assign(head, head + n);
        else
            photo->failure = "it is empty";
    }
    if (!bytes)
        photo->failure = why == FileReadFailure::TooLarge
                             ? "it is too large to be read"
                             : std::string("it cannot be read: ") + std::strerror(readErrno);
    if (!photo->failure.empty()) {
        NSLog("cannot read image file %@: %@", path, photo->failure);
        return nullptr;
    }
    file->bytes = std::move(*bytes);
    return file;
}

int exifOrientationOf(const std::vector<uint8_t>& bytes) {
    return exifOrientation([&] { return Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size())); });
}

// A photo file's bytes decoded; orientation gives its EXIF orientation when it is a raster file.
template <class Orientation>
LoadedPhoto decodePhotoBytes(const std::string& name, std::vector<uint8_t>& bytes, int fd,
                             const Orientation& orientation) {
    LoadedPhoto photo;
    const bool heif = isHeifHead(bytes.data(), bytes.size());
    if (!heif && !isPhotoRasterHead(bytes.data(), bytes.size())) {
        photo.failure = kNotAPhoto;
        NSLog("cannot read image %@: %@", name, photo.failure);
        return photo;
    }
    photo = decodeGuarded(name, [&] {
        if (heif) return loadHeif(name, bytes.data(), bytes.size(), false);
        return loadRaster(name, bytes, fd, orientation);
    });
    // Only a decoder that could not be had fails without a reason of its own.
    if (!photo.image && photo.failure.empty()) photo.failure = noDecoderReason();
    return photo;
}

}   // namespace

LoadedPhoto loadPhotoFile(const std::string& path) {
    LoadedPhoto photo;
    std::unique_ptr<PhotoFile> file = readPhotoFile(path, &photo);
    if (!file) return photo;
    return decodePhotoBytes(path, file->bytes, file->fd, [&] { return exifOrientationOf(file->bytes); });
}

LoadedPhoto loadPhotoFileKeepingBytes(const std::string& path, CFDataRef* kept) {
    LoadedPhoto photo;
    std::unique_ptr<PhotoFile> file = readPhotoFile(path, &photo);
    if (!file) return photo;
    photo = decodePhotoBytes(path, file->bytes, file->fd, [&] { return exifOrientationOf(file->bytes); });
    *kept = std::make_shared<const std::vector<uint8_t>>(std::move(file->bytes));
    return photo;
}

LoadedPhoto loadPortraitMatteFile(const std::string& path) {
    LoadedPhoto photo;
    std::unique_ptr<PhotoFile> file = readPhotoFile(path, &photo);
    if (!file) return photo;
    std::vector<uint8_t>& bytes = file->bytes;
    if (!isHeifHead(bytes.data(), bytes.size()))
        return decodePhotoBytes(path, bytes, file->fd, [&] { return exifOrientationOf(bytes); });
    photo = decodeGuarded(path, [&] { return loadHeif(path, bytes.data(), bytes.size(), true); });
    if (!photo.image && photo.failure.empty()) photo.failure = noDecoderReason();
    return photo;
}

std::vector<LoadedPhoto> loadPhotoFiles(const std::vector<std::string>& paths) {
    const size_t n = paths.size();
    std::vector<LoadedPhoto> photos(n);
    std::vector<std::unique_ptr<PhotoFile>> files(n);
    std::vector<char> sideBySide(n, 0);
    std::vector<int> orientations(n, 1);
    for (size_t i = 0; i < n; ++i) {
        files[i] = readPhotoFile(paths[i], &photos[i]);
        if (!files[i]) continue;
        // libheif decodes on the calling thread, as it always has.
        const std::vector<uint8_t>& bytes = files[i]->bytes;
        sideBySide[i] = !isHeifHead(bytes.data(), bytes.size()) && isPhotoRasterHead(bytes.data(), bytes.size());
        if (sideBySide[i]) orientations[i] = exifOrientationOf(bytes);
    }
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(n);
    auto decode = [&](size_t i) {
        try {
            photos[i] = decodePhotoBytes(paths[i], files[i]->bytes, files[i]->fd, [&] { return orientations[i]; });
        } catch (...) {
            failures[i] = std::current_exception();
        }
        files[i].reset();   // the file is done with once decoded
    };
    // The first file decodes here; every other raster file on a thread of
    // its own, or here too when no thread can be had.
    for (size_t i = 1; i < n; ++i) {
        if (!sideBySide[i]) continue;
        try {
            threads.emplace_back(decode, i);
            sideBySide[i] = 2;
        } catch (const std::system_error&) {}
    }
    for (size_t i = 0; i < n; ++i) {
        // A file decoding on its own thread is not looked at here: that thread drops it.
        if (sideBySide[i] == 2 || !files[i]) continue;
        if (sideBySide[i]) {
            decode(i);
        } else {
            photos[i] = decodePhotoBytes(paths[i], files[i]->bytes, files[i]->fd,
                                         [&] { return exifOrientationOf(files[i]->bytes); });
            files[i].reset();
        }
    }
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return photos;
}

LoadedPhoto loadPhotoData(const std::vector<uint8_t>& data) {
    // A copy with room for a JPEG's padding; the header, the decoder and the
    // orientation read the same bytes as from a file.
    std::vector<uint8_t> bytes;
    bytes.reserve(data.size() + kJpegPadding);
    bytes.assign(data.begin(), data.end());
    return decodePhotoBytes("(data)", bytes, -1, [&] { return exifOrientationOf(bytes); });
}

UIImagePtr UIImage::imageWithData(const std::vector<uint8_t>& data) { return loadPhotoData(data).image; }

UIImagePtr UIImage::imageWithContentsOfFile(const std::string& path) { return loadPhotoFile(path).image; }

std::optional<std::vector<uint8_t>> UIImagePNGRepresentation(const UIImagePtr& image) {
    return encode(image, ".png", -1);
}

std::optional<std::vector<uint8_t>> UIImageJPEGRepresentation(const UIImagePtr& image, CGFloat quality) {
    int q = static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100 + 0.5);
    return encode(image, ".jpg", q);
}

bool writeImageFile(const UIImagePtr& image, const std::string& path, std::string* error) {
    std::string lower = path;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool jpeg = lower.ends_with(".jpg") || lower.ends_with(".jpeg");
    auto bytes = jpeg ? UIImageJPEGRepresentation(image, 0.92) : UIImagePNGRepresentation(image);
    if (!bytes) {
        NSLog("cannot encode image for %@", path);
        if (error) *error = "the image cannot be encoded";
        return false;
    }
    // A reader of the file (or a failed write) never sees half a picture.
    std::string reason;
    if (!writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                             &reason)) {
        NSLog("cannot write image file %@: %@", path, reason);
        if (error) *error = reason;
        return false;
    }
    return true;
}
