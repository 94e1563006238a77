// Max-flow graph of the GrabCut segmentation: Boykov-Kolmogorov
// growth of a source and a sink search tree, augmentation along the path that
// joins them, and adoption of the orphans the augmentation leaves.
//
// The steps are the designed ones, one for one; tests/masking/gcgraph_test.cpp keeps
// a plain transcription of them and checks that this version gives the same
// flow and the same tree for every vertex. What makes this one fast: the
// bottleneck walk records the path, so the augmentation runs over an array,
// and each vertex caches its parent's index, so walks to a root take one
// dependent load a step instead of two.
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

    // The active list is first in, first out and threaded through nextActive;
    // its last vertex points to the sentinel, so a null link means "not in it".
    Vertex sentinel{};
    Vertex* const nil = &sentinel;
    sentinel.nextActive = nil;
    Vertex* last = nil;
    for (size_t i = 0; i < vertexCount; i++) {
        Vertex* v = vtx + i;
        v->stamp = 0;
        if (v->terminalCapacity != 0) {
            last->nextActive = v;
            last = v;
            v->distance = 1;
            v->parentEdge = kTerminal;
            v->tree = v->terminalCapacity < 0 ? 1 : 0;
        } else {
            v->parentEdge = 0;
        }
    }
    Vertex* first = sentinel.nextActive;
    last->nextActive = nil;
    sentinel.nextActive = nullptr;

    orphans.clear();
    int32_t round = 0;

    for (;;) {
        // Growth: the head of the list explores its edges until one of them
        // reaches the other tree.
        int32_t e0 = -1;
        while (first != nil) {
            Vertex* v = first;
            if (v->parentEdge != 0) {
                const int32_t t = v->tree;
                const int32_t vIndex = static_cast<int32_t>(v - vtx);
                for (int32_t e = v->firstEdge; e != 0; e = edge[e].nextEdge) {
                    if (edge[e ^ t].capacity == 0) continue;
                    Vertex* u = vtx + edge[e].target;
                    if (u->parentEdge == 0) {
                        u->tree = static_cast<uint8_t>(t);
                        u->parentEdge = e ^ 1;
                        u->parent = vIndex;
                        u->stamp = v->stamp;
                        u->distance = v->distance + 1;
                        if (!u->nextActive) {
                            u->nextActive = nil;
                            last->nextActive = u;
                            last = u;
                        }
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
            first = v->nextActive;
            v->nextActive = nullptr;
        }
        if (e0 <= 0) break;

        // Bottleneck: k = 1 walks the source side (from the tail of e0), k = 0
        // the sink side (from its head); the edge of the tree's direction at a
        // vertex is parentEdge ^ k. The walk records the path, so that the
        // augmentation below runs over an array instead of chasing parents.
        double m = edge[e0].capacity;
        if (!(m > 0)) gcgraphdetail::raiseGraphAssertion("minWeight > 0", "maxFlow", __LINE__);
        path.clear();
        Vertex* roots[2];
        size_t sourceSteps = 0;
        for (int k = 1; k >= 0; k--) {
            Vertex* v = vtx + edge[e0 ^ k].target;
            for (;;) {
                const int32_t pe = v->parentEdge;
                if (pe < 0) break;
                path.push_back(PathStep{v, pe});
                m = minKeep(m, edge[pe ^ k].capacity);
                if (!(m > 0)) gcgraphdetail::raiseGraphAssertion("minWeight > 0", "maxFlow", __LINE__);
                v = vtx + v->parent;
            }
            m = minKeep(m, std::fabs(v->terminalCapacity));
            if (!(m > 0)) gcgraphdetail::raiseGraphAssertion("minWeight > 0", "maxFlow", __LINE__);
            roots[k] = v;
            if (k == 1) sourceSteps = path.size();
        }

        // Augmentation: push m along the path; an edge or a root that is
        // saturated exactly leaves its vertex an orphan.
        edge[e0].capacity -= m;
        edge[e0 ^ 1].capacity += m;
        totalFlow += m;
        for (int k = 1; k >= 0; k--) {
            const PathStep* step = path.data() + (k == 1 ? 0 : sourceSteps);
            const PathStep* const end = path.data() + (k == 1 ? sourceSteps : path.size());
            for (; step != end; step++) {
                const int32_t pe = step->parentEdge;
                edge[pe ^ (k ^ 1)].capacity += m;
                if ((edge[pe ^ k].capacity -= m) == 0) {
                    orphans.push_back(step->vertex);
                    step->vertex->parentEdge = kOrphan;
                }
            }
            Vertex* v = roots[k];
            v->terminalCapacity = v->terminalCapacity + m * (1 - k * 2);
            if (v->terminalCapacity == 0) {
                orphans.push_back(v);
                v->parentEdge = kOrphan;
            }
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
                Vertex* u = vtx + edge[e].target;
                const int32_t pe = u->parentEdge;
                if (u->tree != t || pe == 0) continue;
                if (edge[e ^ toward].capacity > 0 && !u->nextActive) {
                    u->nextActive = nil;
                    last->nextActive = u;
                    last = u;
                }
                if (pe > 0 && vtx + u->parent == o) {
                    orphans.push_back(u);
                    u->parentEdge = kOrphan;
                }
            }
        }
    }
    return totalFlow;
}
