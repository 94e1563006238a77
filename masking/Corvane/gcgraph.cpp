// Max-flow graph of the GrabCut segmentation: Boykov-Kolmogorov
// growth of a source and a sink search tree, augmentation along the path that
// joins them, and adoption of the orphans the augmentation leaves.
//
// The steps are the designed ones, one for one; tests/masking/gcgraph_test.cpp keeps
// a plain transcription of them and checks that this version gives the same
// flow and the same tree for every vertex. What makes this one fast: the
// bottleneck walk records the path with the addresses of both capacities of
// every step, so the augmentation is an add and a subtract a step over an
// array, and each vertex caches its parent's index, so walks to a root take
// one dependent load a step instead of two; vertices are 32 bytes on 32-byte
// boundaries (the active list is a ring of indices beside them, not a link in
// each), so every vertex visited costs one cache line.
#include "masking/Corvane/gcgraph.h"

#include <opencv2/core.hpp>

#include <climits>
#include <cmath>

namespace gcgraphdetail {

void raiseGraphAssertion(const char* text, const char* operation, int line) {
    cv::error(cv::Error::StsAssert, text, operation, "Corvane/gcgraph", line);
}

}  // namespace gcgraphdetail

namespace {

constexpr int32_t kTerminal = -1;
constexpr int32_t kOrphan = -2;

// The same selection as "a < b ? a : b" written the other way round: when w is
// not a number the running minimum is kept.
inline double minKeep(double m, double w) { return m > w ? w : m; }

}  // namespace

void CutGraph::prepare(uint32_t vertexCount, uint32_t edgeCount) {
    vtcs.clear();
    edges.clear();
    vtcs.reserve(vertexCount);
    edges.reserve(static_cast<size_t>(edgeCount) + 2);
    totalFlow = 0;
}

double CutGraph::maxFlow() {
    Vertex* const vtx = vtcs.data();
    Edge* const edge = edges.data();
    const size_t vertexCount = vtcs.size();

    // The active vertices wait in a ring in first-in first-out order; a
    // vertex is in it at most once, so vertexCount + 1 slots never overflow.
    queue.resize(vertexCount + 1);
    int32_t* const ring = queue.data();
    const size_t ringSize = vertexCount + 1;
    size_t head = 0, tail = 0;
    auto activate = [&](Vertex* u, int32_t index) {
        u->active = 1;
        ring[tail] = index;
        if (++tail == ringSize) tail = 0;
    };
    for (size_t i = 0; i < vertexCount; i++) {
        Vertex* v = vtx + i;
        v->stamp = 0;
        v->active = 0;
        if (v->terminalCapacity != 0) {
            activate(v, static_cast<int32_t>(i));
            v->distance = 1;
            v->parentEdge = kTerminal;
            v->tree = v->terminalCapacity < 0 ? 1 : 0;
        } else {
            v->parentEdge = 0;
        }
    }

    orphans.clear();
    // A path visits every vertex at most once.
    path.resize(vertexCount);
    int32_t round = 0;

    for (;;) {
        // Growth: the head of the list explores its edges until one of them
        // reaches the other tree.
        int32_t e0 = -1;
        while (head != tail) {
            const int32_t vIndex = ring[head];
            Vertex* v = vtx + vIndex;
            if (v->parentEdge != 0) {
                const int32_t t = v->tree;
                for (int32_t e = v->firstEdge; e != 0; e = edge[e].nextEdge) {
                    if (edge[e ^ t].capacity == 0) continue;
                    const int32_t uIndex = edge[e].target;
                    Vertex* u = vtx + uIndex;
                    if (u->parentEdge == 0) {
                        u->tree = static_cast<uint8_t>(t);
                        u->parentEdge = e ^ 1;
                        u->parent = vIndex;
                        u->stamp = v->stamp;
                        u->distance = v->distance + 1;
                        if (!u->active) activate(u, uIndex);
                        continue;
                    }
                    if (u->tree != t) {
                        e0 = e ^ t;  // oriented from the source side to the sink side
                        break;
                    }
                    if (u->distance > v->distance + 1 && u->stamp <= v->stamp) {
                        u->parentEdge = e ^ 1;
                        u->parent = vIndex;
                        u->stamp = v->stamp;
                        u->distance = v->distance + 1;
                    }
                }
                if (e0 > 0) break;  // v stays at the head for the next growth
            }
            v->active = 0;
            if (++head == ringSize) head = 0;
        }
        if (e0 <= 0) break;

        // Bottleneck: the source side from the tail of e0, then the sink side
        // from its head; the edge of the tree's direction at a vertex is
        // parentEdge ^ 1 on the source side and parentEdge on the sink side.
        // The walk records the path, so that the augmentation below runs over
        // an array instead of chasing parents. The running minimum only falls
        // (or stays, past a not-a-number), so one check after the walk refuses
        // exactly the paths that a check at every step would.
        double m = edge[e0].capacity;
        PathStep* const pathStart = path.data();
        PathStep* out = pathStart;
        Vertex* sourceRoot = vtx + edge[e0 ^ 1].target;
        for (int32_t pe; (pe = sourceRoot->parentEdge) >= 0; sourceRoot = vtx + sourceRoot->parent) {
            double* const forward = &edge[pe ^ 1].capacity;
            *out++ = PathStep{sourceRoot, forward, &edge[pe].capacity};
            m = minKeep(m, *forward);
        }
        m = minKeep(m, std::fabs(sourceRoot->terminalCapacity));
        PathStep* const sourceEnd = out;
        Vertex* sinkRoot = vtx + edge[e0].target;
        for (int32_t pe; (pe = sinkRoot->parentEdge) >= 0; sinkRoot = vtx + sinkRoot->parent) {
            double* const forward = &edge[pe].capacity;
            *out++ = PathStep{sinkRoot, forward, &edge[pe ^ 1].capacity};
            m = minKeep(m, *forward);
        }
        m = minKeep(m, std::fabs(sinkRoot->terminalCapacity));
        if (!(m > 0)) gcgraphdetail::raiseGraphAssertion("minWeight > 0", "maxFlow", __LINE__);

        // Augmentation: push m along the path; an edge or a root that is
        // saturated exactly leaves its vertex an orphan.
        edge[e0].capacity -= m;
        edge[e0 ^ 1].capacity += m;
        totalFlow += m;
        auto push = [this](const PathStep* step, const PathStep* end, const double flow) {
            for (; step != end; step++) {
                *step->backward += flow;
                if ((*step->forward -= flow) == 0) {
                    orphans.push_back(step->vertex);
                    step->vertex->parentEdge = kOrphan;
                }
            }
        };
        push(pathStart, sourceEnd, m);
        sourceRoot->terminalCapacity = sourceRoot->terminalCapacity - m;
        if (sourceRoot->terminalCapacity == 0) {
            orphans.push_back(sourceRoot);
            sourceRoot->parentEdge = kOrphan;
        }
        push(sourceEnd, out, m);
        sinkRoot->terminalCapacity = sinkRoot->terminalCapacity + m;
        if (sinkRoot->terminalCapacity == 0) {
            orphans.push_back(sinkRoot);
            sinkRoot->parentEdge = kOrphan;
        }

        // Adoption, last orphan first. Distances confirmed in this round carry
        // the round's stamp, so each walk to a root stops at the first of them.
        round++;
        while (!orphans.empty()) {
            Vertex* o = orphans.back();
            orphans.pop_back();
            const int32_t t = o->tree;
            const int32_t toward = t ^ 1;  // o's residual edge toward a parent is e ^ toward
            int32_t bestEdge = 0;
            int32_t bestDistance = INT_MAX;

            for (int32_t e = o->firstEdge; e != 0; e = edge[e].nextEdge) {
                if (!(edge[e ^ toward].capacity > 0)) continue;
                Vertex* u = vtx + edge[e].target;
                if (u->tree != t || u->parentEdge == 0) continue;
                int32_t d = 0;
                for (;;) {
                    if (u->stamp == round) {
                        d += u->distance;
                        break;
                    }
                    const int32_t pe = u->parentEdge;
                    d++;
                    if (pe < 0) {
                        if (pe == kOrphan) {
                            d = INT_MAX - 1;
                        } else {
                            u->stamp = round;
                            u->distance = 1;
                        }
                        break;
                    }
                    u = vtx + u->parent;
                }
                if (++d < INT_MAX) {
                    if (d < bestDistance) {
                        bestDistance = d;
                        bestEdge = e;
                    }
                    for (u = vtx + edge[e].target; u->stamp != round; u = vtx + u->parent) {
                        u->stamp = round;
                        u->distance = --d;
                    }
                }
            }

            o->parentEdge = bestEdge;
            if (bestEdge > 0) {
                o->parent = edge[bestEdge].target;
                o->stamp = round;
                o->distance = bestDistance;
                continue;
            }

            // No parent: o leaves its tree (keeping its tree value); its
            // neighbours that could reach it become active, its children orphans.
            o->stamp = 0;
            for (int32_t e = o->firstEdge; e != 0; e = edge[e].nextEdge) {
                const int32_t uIndex = edge[e].target;
                Vertex* u = vtx + uIndex;
                const int32_t pe = u->parentEdge;
                if (u->tree != t || pe == 0) continue;
                if (edge[e ^ toward].capacity > 0 && !u->active) activate(u, uIndex);
                if (pe > 0 && vtx + u->parent == o) {
                    orphans.push_back(u);
                    u->parentEdge = kOrphan;
                }
            }
        }
    }
    return totalFlow;
}
