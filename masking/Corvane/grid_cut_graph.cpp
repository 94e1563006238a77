// SPDX-License-Identifier: GPL-3.0-or-later
// Max-flow graph over the pixel grid: sizing, clearing, and the flow.
#include "masking/Corvane/grid_cut_graph.h"

#include "platform/graphics/pixel_memory.h"

#include <algorithm>
#include <new>

void GridCutGraph::AlignedFree::operator()(double* p) const { ::operator delete[](p, std::align_val_t(64)); }

void GridCutGraph::prepare(int cols_, int rows_) {
    if (!(cols_ > 0 && rows_ > 0))
        gcgraphdetail::raiseGraphAssertion("cols > 0 && rows > 0", "prepare", __LINE__);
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
    int32_t target(int32_t e) const {
        // Left is one back; up-left, up and up-right are a row back, one left to one right.
        const int32_t d = (e >> 1) & 3;
        return (e >> 3) + ((e & 1) ? 0 : (d ? d - 2 - w : -1));
    }
    int32_t parent(int32_t i) const { return vtx[i].parent; }
    void setParent(int32_t i, int32_t e, int32_t p) const {
        vtx[i].parentEdge = e;
        vtx[i].parent = p;
    }
    // The edges leaving a vertex in the order in which CutGraph chains them:
    // the pairs that later pixels added, the latest first, then the vertex's
    // own, the latest first; as edge and target offsets from 8 v and v.
    int32_t edgeOffset[8];
    int32_t targetOffset[8];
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
    const int32_t w = stride;
    Layout layout{vtcs.get(), terminals.get(), caps.get(), count, w,
                  {8 * (w + 1) + 2 * kUpLeft + 1, 8 * w + 2 * kUp + 1, 8 * (w - 1) + 2 * kUpRight + 1,
                   8 + 2 * kLeft + 1, 2 * kUpRight, 2 * kUp, 2 * kUpLeft, 2 * kLeft},
                  {w + 1, w, w - 1, 1, -w + 1, -w, -w - 1, -1}};
    totalFlow = gcgraphdetail::maxFlow(layout, totalFlow, scratch);
    return totalFlow;
}
