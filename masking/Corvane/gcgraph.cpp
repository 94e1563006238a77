// SPDX-License-Identifier: GPL-3.0-or-later
// Max-flow graph of the GrabCut segmentation over any network: vertices,
// terminal capacities and pairs of opposite edges in chained lists. The steps
// of the flow are in max_flow.h; tests/masking/gcgraph_test.cpp keeps a plain
// transcription of them and checks that this graph gives the same flow and
// the same tree for every vertex. Vertices are 32 bytes on 32-byte boundaries
// (the active list is a ring of indices beside them, not a link in each), so
// every vertex visited costs one cache line.
#include "masking/Corvane/gcgraph.h"

#include <opencv2/core.hpp>

#include <cstddef>

namespace gcgraphdetail {

void raiseGraphAssertion(const char* text, const char* operation, int line) {
    cv::error(cv::Error::StsAssert, text, operation, "Corvane/gcgraph", line);
}

}  // namespace gcgraphdetail

void CutGraph::prepare(uint32_t vertexCount, uint32_t edgeCount) {
    vtcs.clear();
    edges.clear();
    vtcs.reserve(vertexCount);
    edges.reserve(static_cast<size_t>(edgeCount) + 2);
    totalFlow = 0;
}

// The network as gcgraphdetail::maxFlow reads it, over plain pointers. Each
// vertex caches its parent's index, so walks to a root take one dependent
// load a step.
struct CutGraph::Layout {
    Vertex* vtx;
    Edge* edge;
    size_t count;

    size_t vertexCount() const { return count; }
    Vertex& vertex(int32_t i) const { return vtx[i]; }
    double& terminal(int32_t i) const { return vtx[i].terminalCapacity; }
    double& capacity(int32_t e) const { return edge[e].capacity; }
    // Edges come in pairs from an even index, so the parity of c's edge
    // says whether its reverse follows or precedes it.
    double* reverseOf(double* c) const {
        const ptrdiff_t e = (reinterpret_cast<char*>(c) - reinterpret_cast<char*>(&edge[0].capacity)) /
                            static_cast<ptrdiff_t>(sizeof(Edge));
        return &edge[e ^ 1].capacity;
    }
    int32_t target(int32_t e) const { return edge[e].target; }
    int32_t parent(int32_t i) const { return vtx[i].parent; }
    void setParent(int32_t i, int32_t e, int32_t p) const {
        vtx[i].parentEdge = e;
        vtx[i].parent = p;
    }
    template <class F>
    bool forEachEdge(int32_t v, F&& f) const {
        for (int32_t e = vtx[v].firstEdge; e != 0; e = edge[e].nextEdge)
            if (f(e, edge[e].target)) return true;
        return false;
    }
    template <class P, class F>
    bool forEachEdgeWhere(int32_t v, P&& p, F&& f) const {
        for (int32_t e = vtx[v].firstEdge; e != 0; e = edge[e].nextEdge)
            if (p(e, edge[e].target) && f(e, edge[e].target)) return true;
        return false;
    }
};

double CutGraph::maxFlow() {
    Layout layout{vtcs.data(), edges.data(), vtcs.size()};
    totalFlow = gcgraphdetail::maxFlow(layout, totalFlow, scratch);
    return totalFlow;
}
