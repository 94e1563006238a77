// SPDX-License-Identifier: GPL-3.0-or-later
// Max-flow graph of the GrabCut segmentation over any network: vertices,
// terminal capacities and pairs of opposite edges in chained lists. The steps
// of the flow are in max_flow.h; scalar::maxFlow below is their plain
// transcription, and the tests check that this graph gives the same flow and
// the same trees. Vertices are 32 bytes on 32-byte boundaries
// (the active list is a ring of indices beside them, not a link in each), so
// every vertex visited costs one cache line.
#include "masking/Corvane/gcgraph.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

namespace gcgraphdetail {

void raiseGraphAssertion(const char* text, const char* operation, int line) {
    cv::error(cv::Error::StsAssert, text, operation, "Corvane/gcgraph", line);
}

}  // namespace gcgraphdetail

namespace scalar {

// The steps as they read: each vertex's state in one record, the active
// vertices in a list linked through them (next -1 when not in it, the
// sentinel nil closing it), every walk to a root following parent edges.
double maxFlow(CutGraph& graph) {
    struct V {
        int next;
        int parent;  // parent edge; -1 terminal, -2 orphan, 0 no tree
        int first;
        int ts;
        int dist;
        double weight;
        int t;
    };
    std::vector<CutGraph::Edge>& E = graph.edges;
    const int n = static_cast<int>(graph.vtcs.size());
    const int nil = n;
    std::vector<V> vs(n + 1);
    for (int i = 0; i < n; i++) {
        const CutGraph::Vertex& v = graph.vtcs[i];
        vs[i] = V{-1, 0, v.firstEdge, v.stamp, v.distance, v.terminalCapacity, v.tree};
    }
    vs[nil] = V{-1, 0, 0, 0, 0, 0.0, 0};
    int first = nil, last = nil;
    auto append = [&](int u) {
        vs[u].next = nil;
        if (last == nil) first = u;
        else vs[last].next = u;
        last = u;
    };
    for (int i = 0; i < n; i++) {
        vs[i].ts = 0;
        if (vs[i].weight != 0) {
            append(i);
            vs[i].dist = 1;
            vs[i].parent = -1;
            vs[i].t = vs[i].weight < 0;
        } else {
            vs[i].parent = 0;
        }
    }
    double flow = graph.totalFlow;
    std::vector<int> orphans;
    int round = 0;
    for (;;) {
        // Growth from the first active vertex until an edge meets the other tree.
        int e0 = -1;
        while (first != nil) {
            const int v = first;
            if (vs[v].parent) {
                const int t = vs[v].t;
                for (int e = vs[v].first; e != 0; e = E[e].nextEdge) {
                    if (E[e ^ t].capacity == 0) continue;
                    const int u = E[e].target;
                    if (!vs[u].parent) {
                        vs[u].t = t;
                        vs[u].parent = e ^ 1;
                        vs[u].ts = vs[v].ts;
                        vs[u].dist = vs[v].dist + 1;
                        if (vs[u].next < 0) append(u);
                        continue;
                    }
                    if (vs[u].t != t) {
                        e0 = e ^ t;
                        break;
                    }
                    if (vs[u].dist > vs[v].dist + 1 && vs[u].ts <= vs[v].ts) {
                        vs[u].parent = e ^ 1;
                        vs[u].ts = vs[v].ts;
                        vs[u].dist = vs[v].dist + 1;
                    }
                }
                if (e0 > 0) break;
            }
            first = vs[v].next;
            vs[v].next = -1;
            if (first == nil) last = nil;
        }
        if (e0 <= 0) break;

        // The bottleneck: the source side (k = 1) from the tail of e0, then
        // the sink side from its head, each with its root's terminal.
        double m = E[e0].capacity;
        for (int k = 1; k >= 0; k--) {
            int v = E[e0 ^ k].target;
            while (vs[v].parent >= 0) {
                m = std::min(m, E[vs[v].parent ^ k].capacity);
                v = E[vs[v].parent].target;
            }
            m = std::min(m, std::fabs(vs[v].weight));
        }
        if (!(m > 0)) gcgraphdetail::raiseGraphAssertion("minWeight > 0", "maxFlow", __LINE__);

        // The augmentation, in the same order.
        E[e0].capacity -= m;
        E[e0 ^ 1].capacity += m;
        flow += m;
        for (int k = 1; k >= 0; k--) {
            int v = E[e0 ^ k].target;
            for (;;) {
                const int pe = vs[v].parent;
                if (pe < 0) break;
                E[pe ^ (k ^ 1)].capacity += m;
                if ((E[pe ^ k].capacity -= m) == 0) {
                    orphans.push_back(v);
                    vs[v].parent = -2;
                }
                v = E[pe].target;
            }
            vs[v].weight += m * (1 - 2 * k);
            if (vs[v].weight == 0) {
                orphans.push_back(v);
                vs[v].parent = -2;
            }
        }

        // Adoption, last orphan first.
        round++;
        while (!orphans.empty()) {
            const int o = orphans.back();
            orphans.pop_back();
            const int t = vs[o].t;
            int best = 0, bestDist = INT_MAX;
            for (int e = vs[o].first; e != 0; e = E[e].nextEdge) {
                if (!(E[e ^ (t ^ 1)].capacity > 0)) continue;
                int u = E[e].target;
                if (vs[u].t != t || vs[u].parent == 0) continue;
                int d = 0;
                for (;;) {
                    if (vs[u].ts == round) {
                        d += vs[u].dist;
                        break;
                    }
                    const int pe = vs[u].parent;
                    d++;
                    if (pe < 0) {
                        if (pe == -2) d = INT_MAX - 1;
                        else {
                            vs[u].ts = round;
                            vs[u].dist = 1;
                        }
                        break;
                    }
                    u = E[pe].target;
                }
                if (++d < INT_MAX) {
                    if (d < bestDist) {
                        bestDist = d;
                        best = e;
                    }
                    for (u = E[e].target; vs[u].ts != round; u = E[vs[u].parent].target) {
                        vs[u].ts = round;
                        vs[u].dist = --d;
                    }
                }
            }
            vs[o].parent = best;
            if (best > 0) {
                vs[o].ts = round;
                vs[o].dist = bestDist;
                continue;
            }
            vs[o].ts = 0;
            for (int e = vs[o].first; e != 0; e = E[e].nextEdge) {
                const int u = E[e].target;
                const int pe = vs[u].parent;
                if (vs[u].t != t || pe == 0) continue;
                if (E[e ^ (t ^ 1)].capacity > 0 && vs[u].next < 0) append(u);
                if (pe > 0 && E[pe].target == o) {
                    orphans.push_back(u);
                    vs[u].parent = -2;
                }
            }
        }
    }

    // Back into the graph as CutGraph::maxFlow leaves it; a vertex's parent
    // index is kept only while it has a parent edge.
    for (int i = 0; i < n; i++) {
        CutGraph::Vertex& v = graph.vtcs[i];
        v.parentEdge = vs[i].parent;
        if (vs[i].parent > 0) v.parent = E[vs[i].parent].target;
        v.stamp = vs[i].ts;
        v.distance = vs[i].dist;
        v.tree = static_cast<uint8_t>(vs[i].t);
        v.active = 0;
        v.terminalCapacity = vs[i].weight;
    }
    graph.totalFlow = flow;
    return flow;
}

}  // namespace scalar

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
