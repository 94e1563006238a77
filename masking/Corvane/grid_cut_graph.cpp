// SPDX-License-Identifier: GPL-3.0-or-later
// Max-flow graph over the pixel grid: sizing, clearing, and the flow.
#include "masking/Corvane/grid_cut_graph.h"

#include "masking/Corvane/gcgraph.h"
#include "platform/graphics/pixel_memory.h"

#include <algorithm>
#include <array>
#include <new>

void GridCutGraph::AlignedFree::operator()(double* p) const { ::operator delete[](p, std::align_val_t(64)); }

void GridCutGraph::prepare(int cols_, int rows_) {
    if (!(cols_ > 0 && rows_ > 0)) gcgraphdetail::raiseGraphAssertion("cols > 0 && rows > 0", "prepare", __LINE__);
    const size_t count_ = (static_cast<size_t>(rows_) + 2) * (static_cast<size_t>(cols_) + 1) + 1;
    if (count_ > kMaxVertices) gcgraphdetail::raiseGraphAssertion("vertex count fits", "prepare", __LINE__);
    totalFlow = 0;
    // The same grid again: setPixel rewrites every pixel, and the border is
    // as the last prepare left it.
    if (cols_ == cols && rows_ == rows) return;
    cols = cols_;
    rows = rows_;
    stride = cols + 1;
    count = count_;
    if (room < count) {
        vtcs.reset(new Vertex[count]);
        terminals.reset(new double[count]);
        caps.reset(static_cast<double*>(::operator new[](8 * count * sizeof(double), std::align_val_t(64))));
        room = count;
        // A photo's graph is tens of megabytes, read all over by the flow:
        // in huge pages it takes a fault and a TLB entry per 2 MB, not per 4 KB.
        adviseHugePages(vtcs.get(), count * sizeof(Vertex));
        adviseHugePages(terminals.get(), count * sizeof(double));
        adviseHugePages(caps.get(), 8 * count * sizeof(double));
    }
    // The border: the row above (with the first row's border column), the
    // border column of every further row, and the row below with the last
    // vertex. Outside both trees, no terminal, no pairs.
    auto clear = [&](size_t from, size_t to) {
        std::fill(vtcs.get() + from, vtcs.get() + to, Vertex{0, 0, 0, 0, 0, 0});
        std::fill(terminals.get() + from, terminals.get() + to, 0.0);
        std::fill(caps.get() + 8 * from, caps.get() + 8 * to, 0.0);
    };
    const size_t w = static_cast<size_t>(stride);
    clear(0, w + 1);
    for (size_t r = 2; r <= static_cast<size_t>(rows); r++) clear(r * w, r * w + 1);
    clear((static_cast<size_t>(rows) + 1) * w, count);
}

// The network as gcgraphdetail::maxFlow reads it. Edge o * 8 + 2 * d goes
// from vertex o to its neighbour in direction d (left, up-left, up,
// up-right), edge o * 8 + 2 * d + 1 comes back; vertices are the pixels row
// by row behind one border column, with a border row above and below, so
// that every pixel has eight neighbours and those outside the image have no
// capacity and never join a tree.
struct GridCutGraph::Layout {
    Vertex* vtx;
    double* term;
    double* cap;
    size_t count;
    int32_t w;

    size_t vertexCount() const { return count; }
    Vertex& vertex(int32_t i) const { return vtx[i]; }
    double& terminal(int32_t i) const { return term[i]; }
    double& capacity(int32_t e) const { return cap[e]; }
    // The two ways of a pair are the two halves of 16 aligned bytes.
    double* reverseOf(double* c) const {
        return reinterpret_cast<double*>(reinterpret_cast<uintptr_t>(c) ^ sizeof(double));
    }
    constexpr int32_t target(int32_t e) const {
        // Left is one back; up-left, up and up-right are a row back, one left to one right.
        const int32_t d = (e >> 1) & 3;
        return (e >> 3) + ((e & 1) ? 0 : (d ? d - 2 - w : -1));
    }
    int32_t parent(int32_t i) const { return vtx[i].parent; }
    void setParent(int32_t i, int32_t e, int32_t p) const {
        vtx[i].parentEdge = e;
        vtx[i].parent = p;
    }

    // The neighbour of each direction, in pixels, indexed by Direction.
    static_assert(kLeft == 0 && kUpLeft == 1 && kUp == 2 && kUpRight == 3);
    static constexpr int32_t kDx[4] = {-1, -1, 0, 1};
    static constexpr int32_t kDy[4] = {0, -1, -1, -1};

    // An edge leaving a pixel: toward the neighbour (dx, dy), of the pair in
    // direction d that the pixel holds (own) or that the neighbour holds.
    struct ChainEdge {
        int32_t dx, dy, d;
        bool own;
    };

    // The edges leaving a pixel in the order in which CutGraph chains them
    // when it is built pixel by pixel, row by row, each pixel adding its
    // left, up-left, up and up-right pairs: addEdges puts every edge at the
    // head of its vertex's chain, so the chain starts at the pair added last.
    static constexpr std::array<ChainEdge, 8> chainOrder() {
        std::array<ChainEdge, 8> edges{};
        for (int32_t d = 0; d < 4; d++) {
            edges[d] = ChainEdge{kDx[d], kDy[d], d, true};
            edges[4 + d] = ChainEdge{-kDx[d], -kDy[d], d, false};
        }
        // A pair is added when its holder comes, row by row, then in the
        // order of the directions.
        auto addedLater = [](const ChainEdge& a, const ChainEdge& b) {
            const int32_t ay = a.own ? 0 : a.dy, ax = a.own ? 0 : a.dx;
            const int32_t by = b.own ? 0 : b.dy, bx = b.own ? 0 : b.dx;
            if (ay != by) return ay > by;
            if (ax != bx) return ax > bx;
            return a.d > b.d;
        };
        std::sort(edges.begin(), edges.end(), addedLater);
        return edges;
    }

    // The chain of the middle pixel of a 3 x 3 CutGraph built as GrabCut
    // builds it, against chainOrder.
    static constexpr bool chainOrderMatchesCutGraph() {
        CutGraph g;
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 0; x < 3; x++) {
                const int32_t v = g.appendVertex();
                if (x > 0) g.addEdges(v, v - 1, 1, 1);
                if (x > 0 && y > 0) g.addEdges(v, v - 4, 1, 1);
                if (y > 0) g.addEdges(v, v - 3, 1, 1);
                if (x < 2 && y > 0) g.addEdges(v, v - 2, 1, 1);
            }
        constexpr std::array<ChainEdge, 8> order = chainOrder();
        size_t k = 0;
        for (int32_t e = g.vertices()[4].firstEdge; e != 0; e = g.edgeList()[e].nextEdge, k++) {
            const int32_t t = g.edgeList()[e].target;
            if (k == order.size() || t % 3 - 1 != order[k].dx || t / 3 - 1 != order[k].dy ||
                (e % 2 == 0) != order[k].own)
                return false;
        }
        return k == order.size();
    }

    // target() finds each direction's neighbour where kDx and kDy say.
    static constexpr bool targetsMatchDirections() {
        const Layout probe{nullptr, nullptr, nullptr, 0, 10, {}, {}};
        const int32_t v = 25;
        for (int32_t d = 0; d < 4; d++)
            if (probe.target(8 * v + 2 * d) != v + kDy[d] * probe.w + kDx[d] || probe.target(8 * v + 2 * d + 1) != v)
                return false;
        return true;
    }

    // chainOrder as edge and target offsets from 8 v and v.
    int32_t edgeOffset[8];
    int32_t targetOffset[8];
    void setChainOffsets() {
        constexpr std::array<ChainEdge, 8> order = chainOrder();
        for (size_t k = 0; k < order.size(); k++) {
            const ChainEdge& c = order[k];
            targetOffset[k] = c.dy * w + c.dx;
            edgeOffset[k] = c.own ? 2 * c.d : 8 * targetOffset[k] + 2 * c.d + 1;
        }
    }

    template <class F>
    bool forEachEdge(int32_t v, F&& f) const {
        for (int k = 0; k < 8; k++)
            if (f(8 * v + edgeOffset[k], v + targetOffset[k])) return true;
        return false;
    }
    // The eight answers of p first, without a branch between them: whether
    // a neighbour qualifies is a coin toss the branch predictor loses.
    template <class P, class F>
    bool forEachEdgeWhere(int32_t v, P&& p, F&& f) const {
        unsigned which = 0;
        for (int k = 0; k < 8; k++) which |= static_cast<unsigned>(p(8 * v + edgeOffset[k], v + targetOffset[k])) << k;
        for (; which != 0; which &= which - 1) {
            const int k = __builtin_ctz(which);
            if (f(8 * v + edgeOffset[k], v + targetOffset[k])) return true;
        }
        return false;
    }
};

double GridCutGraph::maxFlow() {
    static_assert(Layout::chainOrderMatchesCutGraph(), "the grid must visit edges in CutGraph's order");
    static_assert(Layout::targetsMatchDirections());
    Layout layout{vtcs.get(), terminals.get(), caps.get(), count, stride, {}, {}};
    layout.setChainOffsets();
    totalFlow = gcgraphdetail::maxFlow(layout, totalFlow, scratch);
    return totalFlow;
}
