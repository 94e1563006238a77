// SPDX-License-Identifier: GPL-3.0-or-later
// Max-flow graph of the GrabCut segmentation over any network: vertices,
// terminal capacities and pairs of opposite edges in chained lists. The steps
// of the flow are in max_flow.h; scalar::maxFlow below is their plain
// transcription, and the tests check that this graph gives the same flow and
// the same trees. Vertices are 32 bytes on 32-byte boundaries (the active
// list is a ring of indices beside them, not a link in each), so every
// vertex visited costs one cache line.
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

}   // namespace gcgraphdetail

namespace {

// The steps as they read: each vertex's state in one record, the active
// vertices in a list linked through them (next -1 when not in it, the
// sentinel nil closing it), every walk to a root following parent edges.
struct PlainSteps {
    struct V {
        int next;
        int parent;   // parent edge; -1 terminal, -2 orphan, 0 no tree
        int first;
        int ts;
        int dist;
        double weight;
        int t;
    };
    std::vector<CutGraph::Edge>& E;
    std::vector<V> vs;
    int nil;
    int first, last;
    std::vector<int> orphans;
    int round = 0;

    PlainSteps(const std::vector<CutGraph::Vertex>& vtcs, std::vector<CutGraph::Edge>& edges)
        : E(edges), vs(vtcs.size() + 1), nil(static_cast<int>(vtcs.size())), first(nil), last(nil) {
        for (int i = 0; i < nil; i++) {
            const CutGraph::Vertex& v = vtcs[i];
            vs[i] = V{-1, 0, v.firstEdge, v.stamp, v.distance, v.terminalCapacity, v.tree};
        }
        vs[nil] = V{-1, 0, 0, 0, 0, 0.0, 0};
        for (int i = 0; i < nil; i++) {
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
    }

    void append(int u) {
        vs[u].next = nil;
        if (last == nil)
            first = u;
        else
            vs[last].next = u;
        last = u;
    }

    void orphan(int v) {
        orphans.push_back(v);
        vs[v].parent = -2;
    }

    // From the first active vertex until an edge meets the other tree: that
    // edge from the source side to the sink side, or -1.
    int grow() {
        while (first != nil) {
            const int v = first;
            if (vs[v].parent) {
                const int e0 = growFrom(v);
                if (e0 > 0) return e0;
            }
            first = vs[v].next;
            vs[v].next = -1;
            if (first == nil) last = nil;
        }
        return -1;
    }

    int growFrom(int v) {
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
            if (vs[u].t != t) return e ^ t;
            if (vs[u].dist > vs[v].dist + 1 && vs[u].ts <= vs[v].ts) {
                vs[u].parent = e ^ 1;
                vs[u].ts = vs[v].ts;
                vs[u].dist = vs[v].dist + 1;
            }
        }
        return -1;
    }

    // The source side (k = 1) from the tail of e0, then the sink side from
    // its head, each with its root's terminal.
    double bottleneck(int e0) const {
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
        return m;
    }

    void augment(int e0, double m) {
        E[e0].capacity -= m;
        E[e0 ^ 1].capacity += m;
        for (int k = 1; k >= 0; k--) {
            int v = E[e0 ^ k].target;
            for (int pe; (pe = vs[v].parent) >= 0; v = E[pe].target) {
                E[pe ^ (k ^ 1)].capacity += m;
                if ((E[pe ^ k].capacity -= m) == 0) orphan(v);
            }
            vs[v].weight += m * (1 - 2 * k);
            if (vs[v].weight == 0) orphan(v);
        }
    }

    // Last orphan first.
    void adopt() {
        round++;
        while (!orphans.empty()) {
            const int o = orphans.back();
            orphans.pop_back();
            adoptOne(o);
        }
    }

    void adoptOne(int o) {
        const int t = vs[o].t;
        int best = 0, bestDist = INT_MAX;
        for (int e = vs[o].first; e != 0; e = E[e].nextEdge) {
            if (!(E[e ^ (t ^ 1)].capacity > 0)) continue;
            const int u = E[e].target;
            if (vs[u].t != t || vs[u].parent == 0) continue;
            int d = distance(u);
            if (++d < INT_MAX) {
                if (d < bestDist) {
                    bestDist = d;
                    best = e;
                }
                for (int w = u; vs[w].ts != round; w = E[vs[w].parent].target) {
                    vs[w].ts = round;
                    vs[w].dist = --d;
                }
            }
        }
        vs[o].parent = best;
        if (best > 0) {
            vs[o].ts = round;
            vs[o].dist = bestDist;
            return;
        }
        vs[o].ts = 0;
        for (int e = vs[o].first; e != 0; e = E[e].nextEdge) {
            const int u = E[e].target;
            const int pe = vs[u].parent;
            if (vs[u].t != t || pe == 0) continue;
            if (E[e ^ (t ^ 1)].capacity > 0 && vs[u].next < 0) append(u);
            if (pe > 0 && E[pe].target == o) orphan(u);
        }
    }

    // Edges from u to its root, or to the first distance of this round;
    // INT_MAX - 1 through an orphan.
    int distance(int u) {
        for (int d = 0;; u = E[vs[u].parent].target) {
            if (vs[u].ts == round) return d + vs[u].dist;
            const int pe = vs[u].parent;
            d++;
            if (pe < 0) {
                if (pe == -2) return INT_MAX - 1;
                vs[u].ts = round;
                vs[u].dist = 1;
                return d;
            }
        }
    }
};

}   // namespace

namespace scalar {

double maxFlow(CutGraph& graph) {
    PlainSteps run(graph.vtcs, graph.edges);
    double flow = graph.totalFlow;
    for (int e0; (e0 = run.grow()) > 0;) {
        const double m = run.bottleneck(e0);
        run.augment(e0, m);
        flow += m;
        run.adopt();
    }
    // Back into the graph as CutGraph::maxFlow leaves it; a vertex's parent
    // index is kept only while it has a parent edge.
    for (size_t i = 0; i < graph.vtcs.size(); i++) {
        CutGraph::Vertex& v = graph.vtcs[i];
        const PlainSteps::V& p = run.vs[i];
        v.parentEdge = p.parent;
        if (p.parent > 0) v.parent = graph.edges[p.parent].target;
        v.stamp = p.ts;
        v.distance = p.dist;
        v.tree = static_cast<uint8_t>(p.t);
        v.active = 0;
        v.terminalCapacity = p.weight;
    }
    graph.totalFlow = flow;
    return flow;
}

}   // namespace scalar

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
