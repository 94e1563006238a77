// SPDX-License-Identifier: GPL-3.0-or-later
// The Boykov-Kolmogorov maximum flow of the GrabCut graphs, written once
// over the graph's layout: growth of a source and a sink search tree,
// augmentation along the path that joins them, and adoption of the orphans
// the augmentation leaves. CutGraph (any network) and GridCutGraph (the
// pixel grid) run these same steps in the same order, so they give the same
// flow and the same trees on the same network. What makes it fast: the
// bottleneck walk records the path with the address of every step's
// capacity, so the augmentation is an add and a subtract a step over an
// array with no index arithmetic; the next walk from the same vertex checks
// that record instead of walking again where it still holds; and every
// vertex keeps its parent's index, so a walk to a root takes one dependent
// load a step.
//
// A layout Net (plain pointers, copied into the run) provides:
//   size_t vertexCount() const
//   V& vertex(int32_t i)            parentEdge, stamp, distance, tree, active
//   double& terminal(int32_t i)     > 0 from the source, < 0 to the sink
//   double& capacity(int32_t e)     residual capacity; the reverse of e is e ^ 1
//   double* reverseOf(double* c)    &capacity(e ^ 1) from c == &capacity(e)
//   int32_t target(int32_t e) const
//   int32_t parent(int32_t i) const the target of i's parent edge (parentEdge > 0)
//   void setParent(int32_t i, int32_t e, int32_t p)  parentEdge = e, toward p
//   bool forEachEdge(int32_t i, f)  f(e, target) for the edges leaving i, in
//                                   the network's order, until f returns true
//   bool forEachEdgeWhere(i, p, f)  the same over those of them where
//                                   p(e, target); p may be asked of all first,
//                                   so f must not change what p reads
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gcgraphdetail {

// Raises the OpenCV assertion error (-215) with the text, the operation's name
// and the module's source path "Corvane/gcgraph". Out of line so that the
// inline checks of the graphs stay a compare and a branch.
[[noreturn]] void raiseGraphAssertion(const char* text, const char* operation, int line);

constexpr int32_t kTerminal = -1;
constexpr int32_t kOrphan = -2;

// The same selection as "a < b ? a : b" written the other way round: when w is
// not a number the running minimum is kept.
inline double minKeep(double m, double w) { return m > w ? w : m; }

// What maxFlow reuses from one run to the next.
struct FlowScratch {
    std::vector<int32_t> queue;    // the active vertices, first in first out, as a ring
    std::vector<int32_t> orphans;
    struct PathStep {
        double* forward;     // capacity of the edge along the flow, toward the sink
        int32_t vertex;
        int32_t parentEdge;  // the vertex's parent edge when the step was taken
    };
    // The two halves of the augmenting path, each from the edge that joined
    // the trees to its root, as the bottleneck walks recorded them.
    std::vector<PathStep> sourcePath, sinkPath;
};

// Returns totalFlow plus the flow of every augmentation.
template <class Net>
double maxFlow(const Net net, double totalFlow, FlowScratch& scratch) {
    const size_t vertexCount = net.vertexCount();

    // The active vertices wait in a ring in first-in first-out order; a
    // vertex is in it at most once, so vertexCount + 1 slots never overflow.
    scratch.queue.resize(vertexCount + 1);
    int32_t* const ring = scratch.queue.data();
    const size_t ringSize = vertexCount + 1;
    size_t head = 0, tail = 0;
    auto activate = [&](int32_t index) {
        net.vertex(index).active = 1;
        ring[tail] = index;
        if (++tail == ringSize) tail = 0;
    };
    for (size_t i = 0; i < vertexCount; i++) {
        const int32_t index = static_cast<int32_t>(i);
        auto& v = net.vertex(index);
        v.stamp = 0;
        v.active = 0;
        const double term = net.terminal(index);
        if (term != 0) {
            activate(index);
            v.distance = 1;
            v.parentEdge = kTerminal;
            v.tree = term < 0 ? 1 : 0;
        } else {
            v.parentEdge = 0;
        }
    }

    std::vector<int32_t>& orphans = scratch.orphans;
    orphans.clear();
    // A path visits every vertex at most once.
    scratch.sourcePath.resize(vertexCount);
    scratch.sinkPath.resize(vertexCount);
    using PathStep = FlowScratch::PathStep;
    // The walk of each side to its root. Growth goes on from the vertex that
    // met the other tree, so the next path often starts where the last one
    // did, and up to the vertex the augmentation orphaned it is the same
    // path: a step still holds while its vertex keeps its parent edge. Those
    // checks read addresses the record already has, so they overlap, where
    // the walk itself waits for every parent before the next.
    struct SideWalk {
        PathStep* steps;
        int32_t start = -1;  // no walk yet
        int32_t root = -1;
        size_t length = 0;
    };
    auto walkToRoot = [&](SideWalk& side, int32_t start, int32_t sinkSide, double& m) {
        size_t k = 0;
        int32_t x = start;
        if (start == side.start) {
            for (; k < side.length; k++) {
                const PathStep& step = side.steps[k];
                if (net.vertex(step.vertex).parentEdge != step.parentEdge) break;
                m = minKeep(m, *step.forward);
            }
            x = k < side.length ? side.steps[k].vertex : side.root;
        }
        for (int32_t pe; (pe = net.vertex(x).parentEdge) >= 0; x = net.parent(x)) {
            double* const c = &net.capacity(pe ^ sinkSide ^ 1);
            side.steps[k++] = PathStep{c, x, pe};
            m = minKeep(m, *c);
        }
        side.start = start;
        side.root = x;
        side.length = k;
    };
    SideWalk sourceWalk{scratch.sourcePath.data()}, sinkWalk{scratch.sinkPath.data()};
    int32_t round = 0;

    for (;;) {
        // Growth: the head of the list explores its edges until one of them
        // reaches the other tree.
        int32_t e0 = -1;
        while (head != tail) {
            const int32_t vIndex = ring[head];
            auto& v = net.vertex(vIndex);
            if (v.parentEdge != 0) {
                const int32_t t = v.tree;
                const bool met = net.forEachEdge(vIndex, [&](int32_t e, int32_t uIndex) {
                    if (net.capacity(e ^ t) == 0) return false;
                    auto& u = net.vertex(uIndex);
                    if (u.parentEdge == 0) {
                        u.tree = static_cast<uint8_t>(t);
                        net.setParent(uIndex, e ^ 1, vIndex);
                        u.stamp = v.stamp;
                        u.distance = v.distance + 1;
                        if (!u.active) activate(uIndex);
                        return false;
                    }
                    if (u.tree != t) {
                        e0 = e ^ t;  // oriented from the source side to the sink side
                        return true;
                    }
                    if (u.distance > v.distance + 1 && u.stamp <= v.stamp) {
                        net.setParent(uIndex, e ^ 1, vIndex);
                        u.stamp = v.stamp;
                        u.distance = v.distance + 1;
                    }
                    return false;
                });
                if (met) break;  // v stays at the head for the next growth
            }
            v.active = 0;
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
        double m = net.capacity(e0);
        walkToRoot(sourceWalk, net.target(e0 ^ 1), 0, m);
        const int32_t sourceRoot = sourceWalk.root;
        m = minKeep(m, std::fabs(net.terminal(sourceRoot)));
        walkToRoot(sinkWalk, net.target(e0), 1, m);
        const int32_t sinkRoot = sinkWalk.root;
        m = minKeep(m, std::fabs(net.terminal(sinkRoot)));
        if (!(m > 0)) raiseGraphAssertion("minWeight > 0", "maxFlow", __LINE__);

        // Augmentation: push m along the path; an edge or a root that is
        // saturated exactly leaves its vertex an orphan.
        net.capacity(e0) -= m;
        net.capacity(e0 ^ 1) += m;
        totalFlow += m;
        auto makeOrphan = [&](int32_t index) {
            orphans.push_back(index);
            net.vertex(index).parentEdge = kOrphan;
        };
        auto push = [&](const PathStep* step, const PathStep* end, const double flow) {
            for (; step != end; step++) {
                *net.reverseOf(step->forward) += flow;
                if ((*step->forward -= flow) == 0) makeOrphan(step->vertex);
            }
        };
        push(sourceWalk.steps, sourceWalk.steps + sourceWalk.length, m);
        double& sourceTerm = net.terminal(sourceRoot);
        sourceTerm = sourceTerm - m;
        if (sourceTerm == 0) makeOrphan(sourceRoot);
        push(sinkWalk.steps, sinkWalk.steps + sinkWalk.length, m);
        double& sinkTerm = net.terminal(sinkRoot);
        sinkTerm = sinkTerm + m;
        if (sinkTerm == 0) makeOrphan(sinkRoot);

        // Adoption, last orphan first. Distances confirmed in this round carry
        // the round's stamp, so each walk to a root stops at the first of them.
        round++;
        while (!orphans.empty()) {
            const int32_t oIndex = orphans.back();
            orphans.pop_back();
            auto& o = net.vertex(oIndex);
            const int32_t t = o.tree;
            const int32_t toward = t ^ 1;  // o's residual edge toward a parent is e ^ toward
            int32_t bestEdge = 0;
            int32_t bestDistance = INT_MAX;

            // A parent can be a neighbour of o's tree, in it, with residual
            // capacity toward o. The walks below write stamps and distances
            // only, so which neighbours qualify can be settled first.
            auto canParent = [&](int32_t e, int32_t uIndex) {
                const auto& u = net.vertex(uIndex);
                return (net.capacity(e ^ toward) > 0) & (u.tree == t) & (u.parentEdge != 0);
            };
            net.forEachEdgeWhere(oIndex, canParent, [&](int32_t e, int32_t first) {
                int32_t uIndex = first;
                int32_t d = 0;
                for (;;) {
                    auto& u = net.vertex(uIndex);
                    if (u.stamp == round) {
                        d += u.distance;
                        break;
                    }
                    const int32_t pe = u.parentEdge;
                    d++;
                    if (pe < 0) {
                        if (pe == kOrphan) {
                            d = INT_MAX - 1;
                        } else {
                            u.stamp = round;
                            u.distance = 1;
                        }
                        break;
                    }
                    uIndex = net.parent(uIndex);
                }
                if (++d < INT_MAX) {
                    if (d < bestDistance) {
                        bestDistance = d;
                        bestEdge = e;
                    }
                    for (uIndex = first; net.vertex(uIndex).stamp != round; uIndex = net.parent(uIndex)) {
                        auto& u = net.vertex(uIndex);
                        u.stamp = round;
                        u.distance = --d;
                    }
                }
                return false;
            });

            if (bestEdge > 0) {
                net.setParent(oIndex, bestEdge, net.target(bestEdge));
                o.stamp = round;
                o.distance = bestDistance;
                continue;
            }
            o.parentEdge = bestEdge;

            // No parent: o leaves its tree (keeping its tree value); its
            // neighbours that could reach it become active, its children orphans.
            o.stamp = 0;
            auto inTree = [&](int32_t, int32_t uIndex) {
                const auto& u = net.vertex(uIndex);
                return (u.tree == t) & (u.parentEdge != 0);
            };
            net.forEachEdgeWhere(oIndex, inTree, [&](int32_t e, int32_t uIndex) {
                auto& u = net.vertex(uIndex);
                if (net.capacity(e ^ toward) > 0 && !u.active) activate(uIndex);
                if (u.parentEdge > 0 && net.parent(uIndex) == oIndex) makeOrphan(uIndex);
                return false;
            });
        }
    }
    return totalFlow;
}

}  // namespace gcgraphdetail
