// Image files: JPEG, PNG, WebP and TIFF through OpenCV (the EXIF orientation
// read with exiv2 and kept as the image's orientation), HEIC through libheif.
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/log.h"

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

bool isHeifFile(const std::string& path) {
    unsigned char head[12] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
    const char* brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    for (const char* b : brands)
        if (std::memcmp(head + 8, b, 4) == 0) return true;
    return false;
}

// imread picks its decoder from the bytes, and OpenCV carries many (DICOM,
// JPEG 2000, OpenEXR, Sun raster...) whose libraries abort on a crafted file.
// A photo is only ever one of the four formats below, so only those reach it.
bool isPhotoRasterFile(const std::string& path) {
    unsigned char head[12] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    auto starts = [&](const char* sig, size_t len, size_t at = 0) {
        return n >= at + len && std::memcmp(head + at, sig, len) == 0;
    };
    return starts("\xFF\xD8\xFF", 3) ||                           // JPEG
           starts("\x89PNG\r\n\x1A\n", 8) ||                     // PNG
           (starts("RIFF", 4) && starts("WEBP", 4, 8)) ||         // WebP
           starts("II*\0", 4) || starts("MM\0*", 4) ||            // TIFF
           starts("II+\0", 4) || starts("MM\0+", 4);              // BigTIFF
}

int exifOrientation(const std::string& path) {
    try {
        auto image = Exiv2::ImageFactory::open(path);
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

CGImageRef imageFromMat(const cv::Mat& decoded) {
    cv::Mat m = decoded;
    if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
    else if (m.depth() != CV_8U) m.convertTo(m, CV_8U);
    cv::Mat rgb;
    CGColorSpaceModel space = CGColorSpaceModel::RGB;
    CGImageAlphaInfo info = kCGImageAlphaNone;
    switch (m.channels()) {
    case 1: rgb = m; space = CGColorSpaceModel::Monochrome; break;
    case 2: {   // grey and alpha: keep both as RGBA
        std::vector<cv::Mat> ga;
        cv::split(m, ga);
        cv::merge(std::vector<cv::Mat>{ga[0], ga[0], ga[0], ga[1]}, rgb);
        info = kCGImageAlphaLast;
        break;
    }
    case 3: cv::cvtColor(m, rgb, cv::COLOR_BGR2RGB); break;
    case 4: cv::cvtColor(m, rgb, cv::COLOR_BGRA2RGBA); info = kCGImageAlphaLast; break;
    default: return nullptr;
    }
    if (!rgb.isContinuous()) rgb = rgb.clone();
    return CGImage::createCopy(rgb.cols, rgb.rows, rgb.elemSize(), space, info, rgb.data, rgb.step);
}

struct HeifHandles {
    heif_context* ctx = nullptr;
    heif_image_handle* primary = nullptr;
    ~HeifHandles() {
        if (primary) heif_image_handle_release(primary);
        if (ctx) heif_context_free(ctx);
    }
};

CGImageRef decodeHeif(heif_image_handle* handle, bool grey) {
    heif_image* img = nullptr;
    heif_error err = grey ? heif_decode_image(handle, &img, heif_colorspace_monochrome, heif_chroma_monochrome, nullptr)
                          : heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (err.code != heif_error_Ok || !img) return nullptr;
    heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(img, channel, &stride);
    int w = heif_image_get_width(img, channel), h = heif_image_get_height(img, channel);
    CGImageRef out;
    if (plane && w > 0 && h > 0)
        out = CGImage::createCopy(w, h, grey ? 1 : 3, grey ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                                  kCGImageAlphaNone, plane, stride);
    heif_image_release(img);
    return out;
}

LoadedPhoto loadHeif(const std::string& path) {
    LoadedPhoto photo;
    HeifHandles h;
    h.ctx = heif_context_alloc();
    if (!h.ctx) return photo;
    heif_error err = heif_context_read_from_file(h.ctx, path.c_str(), nullptr);
    if (err.code != heif_error_Ok) {
        NSLog("cannot read image %@: %@", path, err.message ? err.message : "");
        return photo;
    }
    if (heif_context_get_primary_image_handle(h.ctx, &h.primary).code != heif_error_Ok) return photo;
    // libheif applies the file's rotation and mirroring, so the picture comes upright.
    photo.image = UIImage::imageWithCGImage(decodeHeif(h.primary, false));
    if (!photo.image) {
        NSLog("cannot decode image %@", path);
        return photo;
    }
    int count = heif_image_handle_get_number_of_auxiliary_images(h.primary, 0);
    std::vector<heif_item_id> ids(count > 0 ? count : 0);
    if (count > 0) heif_image_handle_get_list_of_auxiliary_image_IDs(h.primary, 0, ids.data(), count);
    for (heif_item_id id : ids) {
        heif_image_handle* aux = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(h.primary, id, &aux).code != heif_error_Ok) continue;
        const char* type = nullptr;
        bool matte = false;
        if (heif_image_handle_get_auxiliary_type(aux, &type).code == heif_error_Ok && type) {
            matte = std::strcmp(type, "urn:com:apple:photo:2018:aux:portraiteffectsmatte") == 0;
            heif_image_handle_free_auxiliary_types(aux, &type);
        }
        if (matte && !photo.portraitMatte) photo.portraitMatte = UIImage::imageWithCGImage(decodeHeif(aux, true));
        heif_image_handle_release(aux);
    }
    return photo;
}

// The image drawn upright into a matrix OpenCV can encode (grey, BGR or BGRA).
cv::Mat uprightMatForEncoding(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return {};
    const CGImage& cg = *image->CGImage();
    bool grey = cg.colorSpace() == CGColorSpaceModel::Monochrome && !cg.hasAlpha();
    bool alpha = cg.hasAlpha();
    bool swap = orientationSwapsSides(image->imageOrientation());
    size_t w = swap ? cg.height() : cg.width(), h = swap ? cg.width() : cg.height();
    cv::Mat out(static_cast<int>(h), static_cast<int>(w), grey ? CV_8UC1 : CV_8UC4, cv::Scalar::all(0));
    CGContextRef ctx = CGBitmapContextCreate(out.data, w, h, 8, out.step,
                                             grey ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                                             grey ? kCGImageAlphaNone
                                                  : alpha ? kCGImageAlphaPremultipliedLast : kCGImageAlphaNoneSkipLast);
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

std::optional<std::vector<uint8_t>> encode(const UIImagePtr& image, const char* ext, const std::vector<int>& params) {
    cv::Mat m = uprightMatForEncoding(image);
    if (m.empty()) return std::nullopt;
    if (std::strcmp(ext, ".jpg") == 0 && m.channels() == 4) cv::cvtColor(m, m, cv::COLOR_BGRA2BGR);
    std::vector<uint8_t> bytes;
    try {
        if (!cv::imencode(ext, m, bytes, params)) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

LoadedPhoto loadPhotoFile(const std::string& path) {
    LoadedPhoto photo;
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        NSLog("cannot open image file %@", path);
        return photo;
    }
    probe.close();
    if (isHeifFile(path)) return loadHeif(path);
    cv::Mat decoded;
    try {
        if (isPhotoRasterFile(path)) decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        decoded.release();
    }
    CGImageRef cg = decoded.empty() ? nullptr : imageFromMat(decoded);
    if (!cg) {
        NSLog("cannot read image %@", path);
        return photo;
    }
    photo.image = UIImage::imageWithCGImage(cg, 1.0, orientationFromExif(exifOrientation(path)));
    return photo;
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::string& path) { return loadPhotoFile(path).image; }

std::optional<std::vector<uint8_t>> UIImagePNGRepresentation(const UIImagePtr& image) {
    return encode(image, ".png", {});
}

std::optional<std::vector<uint8_t>> UIImageJPEGRepresentation(const UIImagePtr& image, CGFloat quality) {
    int q = static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100 + 0.5);
    return encode(image, ".jpg", {cv::IMWRITE_JPEG_QUALITY, q});
}

bool writeImageFile(const UIImagePtr& image, const std::string& path) {
    std::string lower = path;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool jpeg = lower.ends_with(".jpg") || lower.ends_with(".jpeg");
    auto bytes = jpeg ? UIImageJPEGRepresentation(image, 0.92) : UIImagePNGRepresentation(image);
    if (!bytes) {
        NSLog("cannot encode image for %@", path);
        return false;
    }
    // A reader of the file (or a failed write) never sees half a picture.
    if (!writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        NSLog("cannot write image file %@", path);
        return false;
    }
    return true;
}
