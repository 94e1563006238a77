// SPDX-License-Identifier: GPL-3.0-or-later
// Max-flow graph of the GrabCut segmentation laid out as the pixel grid:
// every pixel joined to its eight neighbours, the capacities of each pair
// stored together, the neighbours found by arithmetic instead of edge lists.
// It runs the same steps in the same order as CutGraph built pixel by pixel
// with the left, up-left, up and up-right pairs, so both give the same flow
// and the same side for every pixel.
#pragma once

#include "masking/Corvane/max_flow.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class GridCutGraph {
public:
    struct Vertex {
        int32_t parentEdge;   // edge to the parent; -1 terminal, -2 orphan, 0 no tree
        int32_t parent;       // the parent's index while parentEdge > 0: one load a step to the root
        int32_t stamp;        // adoption round in which distance was confirmed
        int32_t distance;     // edges to the terminal along parents
        uint8_t tree;         // 0 source tree, 1 sink tree
        uint8_t active;       // 1 while in the active queue
    };

    // Edge numbers are 32-bit, eight to a vertex: grids of more pixels than
    // this (with their border) are refused.
    static constexpr size_t kMaxVertices = size_t(1) << 28;

    // A graph of cols x rows pixels with the flow 0, to be given every pixel
    // with setPixel. Room reserved by an earlier prepare is kept, so
    // preparing the same size again allocates nothing and clears nothing:
    // setPixel rewrites everything of a pixel, and prepare only the border.
    void prepare(int cols, int rows);

    // Pixel (x, y)'s terminal capacities (the part they share flows at once)
    // and the capacities of its pairs with its left, up-left, up and up-right
    // neighbours, the same both ways; a pair with a neighbour outside the
    // image does not exist and its value is ignored. Exactly once per pixel
    // (x, y inside the image) after prepare.
    void setPixel(int x, int y, double sourceCapacity, double sinkCapacity, double left, double upLeft, double up,
                  double upRight) {
        const size_t v = index(x, y);
        vtcs[v] = Vertex{0, 0, 0, 0, 0, 0};   // outside both trees, on the source side
        totalFlow += sourceCapacity < sinkCapacity ? sourceCapacity : sinkCapacity;
        terminals[v] = sourceCapacity - sinkCapacity;
        // Every pair is written, so a graph prepared again needs no clearing.
        if (x == 0) left = upLeft = 0;
        if (y == 0) upLeft = up = upRight = 0;
        if (x == cols - 1) upRight = 0;
        double* pairs = caps.get() + 8 * v;
        pairs[2 * kLeft] = pairs[2 * kLeft + 1] = left;
        pairs[2 * kUpLeft] = pairs[2 * kUpLeft + 1] = upLeft;
        pairs[2 * kUp] = pairs[2 * kUp + 1] = up;
        pairs[2 * kUpRight] = pairs[2 * kUpRight + 1] = upRight;
    }

    // Runs the maximum flow once and returns the total flow, including what
    // the terminal capacities cancelled directly.
    double maxFlow();

    // True when pixel (x, y) ended in the source tree (or was never reached).
    bool inSourceSegment(int x, int y) const { return vtcs[index(x, y)].tree == 0; }

    double flow() const { return totalFlow; }

private:
    enum Direction { kLeft = 0, kUpLeft = 1, kUp = 2, kUpRight = 3 };
    struct Layout;
    struct AlignedFree {
        void operator()(double* p) const;
    };

    size_t index(int x, int y) const {
        return static_cast<size_t>(y + 1) * static_cast<size_t>(stride) + static_cast<size_t>(x + 1);
    }

    int cols = 0, rows = 0;
    int32_t stride = 0;   // cols + 1: the border column closes every row
    size_t count = 0;     // vertices, the border included
    // Left uninitialised by the allocation: a 500 x 500 grid is 23 MB that
    // setPixel writes anyway, so only the border is cleared, by prepare.
    // Nothing in the flow writes a border vertex: its pairs have no capacity.
    std::unique_ptr<Vertex[]> vtcs;
    std::unique_ptr<double[]> terminals;
    // 8 a vertex: both ways of its 4 pairs, on one cache line.
    std::unique_ptr<double[], AlignedFree> caps;
    size_t room = 0;   // vertices the three arrays have room for
    double totalFlow = 0;
    gcgraphdetail::FlowScratch scratch;
};
