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
#include <vector>

class GridCutGraph {
public:
    struct Vertex {
        int32_t parentEdge;  // edge to the parent; -1 terminal, -2 orphan, 0 no tree
        int32_t parent;      // the parent's index while parentEdge > 0: one load a step to the root
        int32_t stamp;       // adoption round in which distance was confirmed
        int32_t distance;    // edges to the terminal along parents
        uint8_t tree;        // 0 source tree, 1 sink tree
        uint8_t active;      // 1 while in the active queue
    };

    // Edge numbers are 32-bit, eight to a vertex: grids of more pixels than
    // this (with their border) are refused.
    static constexpr size_t kMaxVertices = size_t(1) << 28;

    // A graph of cols x rows pixels with no capacity anywhere and the flow 0.
    // Room reserved by an earlier prepare is kept, so preparing the same size
    // again allocates nothing.
    void prepare(int cols, int rows);

    // Pixel (x, y)'s terminal capacities (the part they share flows at once)
    // and the capacities of its pairs with its left, up-left, up and up-right
    // neighbours, the same both ways; a pair with a neighbour outside the
    // image does not exist and its value is ignored. Once per pixel after
    // prepare.
    void setPixel(int x, int y, double sourceCapacity, double sinkCapacity, double left, double upLeft, double up,
                  double upRight) {
        const size_t v = index(x, y);
        totalFlow += sourceCapacity < sinkCapacity ? sourceCapacity : sinkCapacity;
        terminals[v] = sourceCapacity - sinkCapacity;
        double* pairs = caps.get() + 8 * v;
        if (x > 0) pairs[2 * kLeft] = pairs[2 * kLeft + 1] = left;
        if (y > 0) {
            if (x > 0) pairs[2 * kUpLeft] = pairs[2 * kUpLeft + 1] = upLeft;
            pairs[2 * kUp] = pairs[2 * kUp + 1] = up;
            if (x < cols - 1) pairs[2 * kUpRight] = pairs[2 * kUpRight + 1] = upRight;
        }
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
    int32_t stride = 0;  // cols + 1: the border column closes every row
    std::vector<Vertex> vtcs;
    std::vector<double> terminals;
    std::unique_ptr<double[], AlignedFree> caps;  // 8 a vertex: both ways of its 4 pairs, on one cache line
    size_t capsRoom = 0;                          // vertices caps has room for
    double totalFlow = 0;
    gcgraphdetail::FlowScratch scratch;
};
