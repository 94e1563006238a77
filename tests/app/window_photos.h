// SPDX-License-Identifier: GPL-3.0-or-later
// Photos and bundles the window tests hand to the program.
#pragma once

#include "platform/graphics/image.h"
#include "support/test_support.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

// The built bundle copied into dir/bundle, with "preset01" a plain blur that
// the window sessions render quickly; false without a built bundle.
inline bool copyBuiltBundleWithPlainBlur(const TempDir& dir) {
    const char* builtBundle = std::getenv("SOFTLUNE_BUNDLE");
    if (!builtBundle) return false;
    std::filesystem::copy(builtBundle, dir.file("bundle"), std::filesystem::copy_options::recursive);
    dir.write("bundle/Presets/preset01.json", R"({"BlurType":"Blur","Aberration":0})");
    return true;
}

// Big squares in strong colours: a blur over them shows plainly.
inline UIImagePtr squaresPhoto(size_t w, size_t h) {
    std::vector<uint8_t> px(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            bool odd = ((x / 40) + (y / 40)) % 2;
            uint8_t* p = &px[(y * w + x) * 4];
            p[0] = odd ? 230 : 20;
            p[1] = static_cast<uint8_t>(x * 255 / w);
            p[2] = odd ? 40 : 210;
            p[3] = 255;
        }
    return UIImage::imageWithCGImage(
        CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast, px.data(), w * 4));
}
