// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/frame_tiles.h"

#include <algorithm>
#include <cstring>

namespace {

// A tile's pixels copied into a surface of their own, painted into the node:
// the node keeps them while the picture goes on changing.
GskRenderNode* tileNode(const uint8_t* pixels, int stride, int width, int height, const graphene_rect_t& bounds,
                        double device) {
    // The tile gets a surface with a stride of cairo's choosing, so rows are copied one at a time:
    // the source stride is the whole picture's, not the tile's.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const int tileStride = cairo_image_surface_get_stride(tile);
    unsigned char* to = cairo_image_surface_get_data(tile);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(to + static_cast<ptrdiff_t>(tileStride) * y, pixels + static_cast<ptrdiff_t>(stride) * y, rowBytes);
    cairo_surface_mark_dirty(tile);
    GskRenderNode* node = gsk_cairo_node_new(&bounds);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    // Bounds are in snapshot units and the tile's pixels are device pixels, so scaling by 1/device
    // puts one tile pixel on one device pixel: at device 2, a 64-pixel tile spans 32 units.
    cairo_translate(cr, bounds.origin.x, bounds.origin.y);
    cairo_scale(cr, 1 / device, 1 / device);
    cairo_set_source_surface(cr, tile, 0, 0);
    // SOURCE replaces rather than blends, so translucent pixels keep their own alpha in the node.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(tile);
    return node;
}

}   // namespace

FrameTiles::~FrameTiles() { clear(); }

void FrameTiles::clear() {
    for (GskRenderNode* n : nodes_)
        if (n) gsk_render_node_unref(n);
    nodes_.clear();
}

size_t FrameTiles::update(cairo_surface_t* picture, double x, double y, double device) {
    if (!picture || device <= 0 || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32)
        return 0;
    // Flushing lets pending drawing on the surface reach its data before the pixels are read.
    cairo_surface_flush(picture);
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const uint8_t* pixels = cairo_image_surface_get_data(picture);
    if (w <= 0 || h <= 0 || !pixels) return 0;
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    // A change of size, place or device scale starts the grid anew: all nodes are null and shown_
    // is zeroed, so every tile is rebuilt below.
    if (w != width_ || h != height_ || x != x_ || y != y_ || device != device_) {
        clear();
        width_ = w;
        height_ = h;
        x_ = x;
        y_ = y;
        device_ = device;
        // Rounds up so a partial edge tile counts: a width of 130 gives 3 columns, the last one 2
        // pixels wide.
        columns_ = (w + kTile - 1) / kTile;
        rows_ = (h + kTile - 1) / kTile;
        nodes_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), nullptr);
        shown_.assign(rowBytes * static_cast<size_t>(h), 0);
    }
    size_t replaced = 0;
    for (int r = 0; r < rows_; ++r) {
        const int y0 = r * kTile, th = std::min(kTile, h - y0);
        for (int c = 0; c < columns_; ++c) {
            const int x0 = c * kTile, tw = std::min(kTile, w - x0);
            const size_t offset = static_cast<size_t>(x0) * 4, tileRow = static_cast<size_t>(tw) * 4;
            GskRenderNode*& node = nodes_[static_cast<size_t>(r) * static_cast<size_t>(columns_) + c];
            // A tile without a node is rebuilt whatever its pixels; one with a node stays only if
            // every one of its rows matches shown_ byte for byte.
            bool same = node != nullptr;
            for (int py = y0; same && py < y0 + th; ++py)
                same = std::memcmp(shown_.data() + rowBytes * static_cast<size_t>(py) + offset,
                                   pixels + static_cast<ptrdiff_t>(stride) * py + offset, tileRow) == 0;
            if (same) continue;
            // shown_ takes the tile's new rows first, so the next update compares against what
            // this node shows.
            for (int py = y0; py < y0 + th; ++py)
                std::memcpy(shown_.data() + rowBytes * static_cast<size_t>(py) + offset,
                            pixels + static_cast<ptrdiff_t>(stride) * py + offset, tileRow);
            if (node) gsk_render_node_unref(node);
            // Pixel offsets divided by device give snapshot units, added to the picture's place:
            // x0 128 at device 2 with x 10 puts the tile at 74.
            const graphene_rect_t bounds =
                GRAPHENE_RECT_INIT(static_cast<float>(x + x0 / device), static_cast<float>(y + y0 / device),
                                   static_cast<float>(tw / device), static_cast<float>(th / device));
            node = tileNode(pixels + static_cast<ptrdiff_t>(stride) * y0 + offset, stride, tw, th, bounds, device);
            ++replaced;
        }
    }
    return replaced;
}

void FrameTiles::append(GtkSnapshot* snapshot) const {
    // Nodes go in row-major order; slots still null are skipped.
    for (GskRenderNode* n : nodes_)
        if (n) gtk_snapshot_append_node(snapshot, n);
}

GskRenderNode* FrameTiles::node(int column, int row) const {
    // Coordinates outside the grid give null rather than indexing past nodes_.
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return nullptr;
    return nodes_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + column];
}
