// SPDX-License-Identifier: GPL-3.0-or-later
// The window's picture handed to GTK as a grid of tiles, each a render node
// of its own. A tile whose pixels are as they were keeps its node, and GTK's
// comparison of one frame's nodes with the last's passes over a node it saw
// before: only the changed tiles are damaged, drawn again and sent to the X
// server, where one drawing of the whole window would redraw and upload all
// of it at every frame.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameTiles {
public:
    static constexpr int kTile = 64;   // pixels a side

    FrameTiles() = default;
    ~FrameTiles();
    FrameTiles(const FrameTiles&) = delete;
    FrameTiles& operator=(const FrameTiles&) = delete;

    // Takes the picture's pixels (an image surface of cairo's ARGB32) to show
    // with its pixel (0, 0) at (x, y) of the snapshot, device pixels to a unit
    // of it. A tile whose pixels differ from the last picture's gets a new
    // node; all of them do when the picture's size or place changed. Returns
    // how many did.
    size_t update(cairo_surface_t* picture, double x, double y, double device);
    void append(GtkSnapshot* snapshot) const;

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Null before the first update.
    GskRenderNode* node(int column, int row) const;

private:
    void clear();

    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    double x_ = 0, y_ = 0, device_ = 0;
    std::vector<uint8_t> shown_;   // the last picture's pixels, rows packed
    std::vector<GskRenderNode*> nodes_;
};
