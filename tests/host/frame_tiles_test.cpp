// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/frame_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// GTK registers its node types when it starts; these tests start no display.
const bool kNodeTypes = (g_type_ensure(GSK_TYPE_CAIRO_NODE), g_type_ensure(GSK_TYPE_CONTAINER_NODE), true);

// A picture of 150 × 70 pixels (3 × 2 tiles, the last ones cut) whose rows
// are padded beyond their pixels, each pixel of its own colour.
struct Picture {
    // Each row is padded 48 bytes past its 600 bytes of pixels, so a reader that assumes a stride
    // of width × 4 reads wrong pixels; with the 64-pixel tiles these tests expect, 150 × 70 gives
    // 3 × 2 tiles, the last column 22 and the last row 6 pixels.
    static constexpr int kW = 150, kH = 70, kStride = kW * 4 + 48;
    // The 0xAB fill also covers the padding, which the constructor never writes.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(kStride) * kH, 0xAB);
    // Declared after bytes, so the vector already exists when cairo wraps its storage without
    // copying it; the destructor frees the surface before the vector goes.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_ARGB32, kW, kH, kStride);
    Picture() {
        // Opaque alpha keeps the premultiplied value equal to the written one; x × 1315 + y × 7
        // differs for every pixel because 7 × 69 = 483 < 1315, and its peak of 196418 fits in 24
        // colour bits.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) set(x, y, 0xFF000000u | static_cast<uint32_t>(x * 1315 + y * 7));
        // Tells cairo that the bytes changed outside its drawing calls.
        cairo_surface_mark_dirty(surface);
    }
    ~Picture() { cairo_surface_destroy(surface); }
    void set(int x, int y, uint32_t argb) { std::memcpy(bytes.data() + y * kStride + x * 4, &argb, 4); }
    uint32_t at(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + y * kStride + x * 4, 4);
        return v;
    }
};

// The order is row by row, so tile (c, r) has index r × columns + c: 1 is the top middle tile and
// 5 the cut corner.
std::vector<GskRenderNode*> nodesOf(const FrameTiles& tiles) {
    std::vector<GskRenderNode*> nodes;
    for (int r = 0; r < tiles.rows(); ++r)
        for (int c = 0; c < tiles.columns(); ++c) nodes.push_back(tiles.node(c, r));
    return nodes;
}

// What GTK would show: the tiles' nodes drawn at the device scale into an
// area of the picture's pixels placed at (x, y).
std::vector<uint32_t> shown(const FrameTiles& tiles, double x, double y, double device) {
    // A fresh surface with the picture's pixel size; with the device scale set, nodes placed in
    // points land on the same pixel grid as the picture.
    cairo_surface_t* area = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Picture::kW, Picture::kH);
    cairo_surface_set_device_scale(area, device, device);
    cairo_t* cr = cairo_create(area);
    // Undoes the placement at (x, y), so pixel (0, 0) of the area should hold the picture's first
    // pixel.
    cairo_translate(cr, -x, -y);
    for (GskRenderNode* n : nodesOf(tiles)) gsk_render_node_draw(n, cr);
    cairo_destroy(cr);
    cairo_surface_flush(area);
    std::vector<uint32_t> pixels;
    const int stride = cairo_image_surface_get_stride(area);
    for (int py = 0; py < Picture::kH; ++py)
        for (int px = 0; px < Picture::kW; ++px) {
            uint32_t v;
            std::memcpy(&v, cairo_image_surface_get_data(area) + py * stride + px * 4, 4);
            pixels.push_back(v);
        }
    cairo_surface_destroy(area);
    return pixels;
}

// Counts the wrong pixels, so a mismatch gives one failure and not thousands.
void expectShowsPicture(const FrameTiles& tiles, const Picture& p, double x, double y, double device) {
    std::vector<uint32_t> pixels = shown(tiles, x, y, device);
    int wrong = 0;
    for (int py = 0; py < Picture::kH; ++py)
        for (int px = 0; px < Picture::kW; ++px)
            if (pixels[static_cast<size_t>(py) * Picture::kW + px] != p.at(px, py)) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST(FrameTiles, TheNodesShowThePictureAtItsPlaceAndScale) {
    for (double device : {1.0, 2.0}) {
        SCOPED_TRACE(device);
        Picture p;
        FrameTiles tiles;
        // The picture is placed at (3, 5) in points; the result is the number of tiles replaced,
        // all 6 on the first update.
        EXPECT_EQ(tiles.update(p.surface, 3, 5, device), 6u);
        ASSERT_EQ(tiles.columns(), 3);
        ASSERT_EQ(tiles.rows(), 2);
        graphene_rect_t corner;
        gsk_render_node_get_bounds(tiles.node(2, 1), &corner);
        // The corner tile starts at pixel (128, 64) and is 22 × 6 pixels, and in points these
        // divide by the scale: at 2 that is origin 3 + 64 = 67 and width 11.
        EXPECT_FLOAT_EQ(corner.origin.x, static_cast<float>(3 + 128 / device));
        EXPECT_FLOAT_EQ(corner.origin.y, static_cast<float>(5 + 64 / device));
        EXPECT_FLOAT_EQ(corner.size.width, static_cast<float>(22 / device));
        EXPECT_FLOAT_EQ(corner.size.height, static_cast<float>(6 / device));
        expectShowsPicture(tiles, p, 3, 5, device);
    }
}

TEST(FrameTiles, OnlyTheTilesAChangeReachesGetNewNodes) {
    Picture p;
    FrameTiles tiles;
    tiles.update(p.surface, 0, 0, 1);
    std::vector<GskRenderNode*> was = nodesOf(tiles);
    // An unchanged picture replaces nothing and keeps the same node pointers.
    EXPECT_EQ(tiles.update(p.surface, 0, 0, 1), 0u);
    EXPECT_EQ(nodesOf(tiles), was);

    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pixels;
        std::vector<size_t> replaced;   // tile indices, row by row
    };
    // Pixel 63 is the last of the first tile column and 64 the first of the next, so such a pair
    // reaches tiles 0 and 1; at the row boundary it reaches tiles 0 and 3.
    const Case kCases[] = {
        {"a pixel inside the middle tile", {{100, 10}}, {1}},
        {"the last pixel of the cut corner tile", {{149, 69}}, {5}},
        {"a pair over a column boundary", {{63, 30}, {64, 30}}, {0, 1}},
        {"a pair over a row boundary", {{10, 63}, {10, 64}}, {0, 3}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        was = nodesOf(tiles);
        // Flipping the colour bits keeps the pixel opaque but changes it; the picture is not
        // restored, so each case starts from the one before, which is why the old nodes are taken
        // again first.
        for (auto [x, y] : c.pixels) p.set(x, y, p.at(x, y) ^ 0x00FFFFFFu);
        cairo_surface_mark_dirty(p.surface);
        EXPECT_EQ(tiles.update(p.surface, 0, 0, 1), c.replaced.size());
        std::vector<GskRenderNode*> now = nodesOf(tiles);
        for (size_t i = 0; i < now.size(); ++i) {
            bool replaced = std::find(c.replaced.begin(), c.replaced.end(), i) != c.replaced.end();
            EXPECT_EQ(now[i] != was[i], replaced) << "tile " << i;
        }
        expectShowsPicture(tiles, p, 0, 0, 1);
    }
}

TEST(FrameTiles, ANewPlaceOrScaleReplacesEveryTile) {
    Picture p;
    FrameTiles tiles;
    tiles.update(p.surface, 0, 0, 1);
    // Moving by one point replaces all 6 tiles though no pixel changed, and so does changing only
    // the scale.
    EXPECT_EQ(tiles.update(p.surface, 0, 1, 1), 6u);
    EXPECT_EQ(tiles.update(p.surface, 0, 1, 2), 6u);
    expectShowsPicture(tiles, p, 0, 1, 2);
    // A picture that is no ARGB32 image is refused and changes nothing.
    std::vector<GskRenderNode*> was = nodesOf(tiles);
    // A8 is not ARGB32, so the update refuses it; a null surface is refused as well.
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 10, 10);
    EXPECT_EQ(tiles.update(a8, 0, 0, 1), 0u);
    EXPECT_EQ(tiles.update(nullptr, 0, 0, 1), 0u);
    cairo_surface_destroy(a8);
    EXPECT_EQ(nodesOf(tiles), was);
}

}   // namespace
