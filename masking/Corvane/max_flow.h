// SPDX-License-Identifier: GPL-3.0-or-later
// The Boykov-Kolmogorov maximum flow of the GrabCut graphs, written once
// over the graph's layout: growth of a source and a sink search tree,
// augmentation along the path that joins them, and adoption of the orphans
// the augmentation leaves. CutGraph (any network) and GridCutGraph (the
// pixel grid) run these same steps in the same order, so they give the same
// flow and the same trees on the same network; scalar::maxFlow in gcgraph.h
// is the plain transcription of the steps that defines them. What makes it
// fast: the bottleneck walk records the path with the address of every
// step's capacity, so the augmentation is an add and a subtract a step over
// an array with no index arithmetic; the next walk from the same vertex
// checks that record instead of walking again where it still holds; and
// every vertex keeps its parent's index, so a walk to a root takes one
// dependent load a step.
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

// The steps run once per augmentation, millions of times a photo: each is
// folded into the loop so that the run's state stays in registers. Left
// out of line, run() would read that state through this, which every byte
// stored into a vertex may alias.
#define MAX_FLOW_STEP __attribute__((always_inline)) inline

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
    std::vector<int32_t> queue;   // the active vertices, first in first out, as a ring
    std::vector<int32_t> orphans;
    struct PathStep {
        double* forward;   // capacity of the edge along the flow, toward the sink
        int32_t vertex;
        int32_t parentEdge;   // the vertex's parent edge when the step was taken
    };
    // The two halves of the augmenting path, each from the edge that joined
    // the trees to its root, as the bottleneck walks recorded them.
    std::vector<PathStep> sourcePath, sinkPath;
};

// One run of the flow over a network: the active ring, the orphans, the
// recorded path and the adoption round are its members.
template <class Net>
class BoykovKolmogorov {
public:
    BoykovKolmogorov(const Net& net_, FlowScratch& scratch)
        : net(net_), vertexCount(net_.vertexCount()), orphans(scratch.orphans) {
        // A vertex is in the ring at most once, so vertexCount + 1 slots
        // never overflow; a path visits every vertex at most once.
        scratch.queue.resize(vertexCount + 1);
        ring = scratch.queue.data();
        ringSize = vertexCount + 1;
        orphans.clear();
        scratch.sourcePath.resize(vertexCount);
        scratch.sinkPath.resize(vertexCount);
        sourceWalk.steps = scratch.sourcePath.data();
        sinkWalk.steps = scratch.sinkPath.data();
    }

    // Returns totalFlow plus the flow of every augmentation.
    MAX_FLOW_STEP double run(double totalFlow) {
        plantRoots();
        for (;;) {
            const int32_t e0 = grow();
            if (e0 <= 0) break;
            const double m = bottleneck(e0);
            augment(e0, m);
            totalFlow += m;
            adopt();
        }
        return totalFlow;
    }

private:
    using PathStep = FlowScratch::PathStep;
    // The walk of each side to its root. Growth goes on from the vertex that
    // met the other tree, so the next path often starts where the last one
    // did, and up to the vertex the augmentation orphaned it is the same
    // path: a step still holds while its vertex keeps its parent edge. Those
    // checks read addresses the record already has, so they overlap, where
    // the walk itself waits for every parent before the next.
    struct SideWalk {
        PathStep* steps = nullptr;
        int32_t start = -1;   // no walk yet
        int32_t root = -1;
        size_t length = 0;
    };

    // Every vertex with terminal capacity is a root of its tree, active in
    // index order; every other vertex starts outside both trees.
    MAX_FLOW_STEP void plantRoots() {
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
    }

    // Growth: the head of the ring explores its edges until one of them
    // reaches the other tree. Returns that edge, oriented from the source
    // side to the sink side, or -1 once no active vertex is left; the vertex
    // that found it stays at the head for the next growth.
    MAX_FLOW_STEP int32_t grow() {
        while (head != tail) {
            const int32_t vIndex = ring[head];
            auto& v = net.vertex(vIndex);
            if (v.parentEdge != 0) {
                const int32_t e0 = growFrom(vIndex);
                if (e0 >= 0) return e0;
            }
            v.active = 0;
            if (++head == ringSize) head = 0;
        }
        return -1;
    }

    // Each residual edge of v's tree direction takes a free vertex into the
    // tree, meets the other tree, or gives a shorter path to a vertex of v's
    // tree whose distance is no more recent than v's.
    MAX_FLOW_STEP int32_t growFrom(int32_t vIndex) {
        const auto& v = net.vertex(vIndex);
        const int32_t t = v.tree;
        int32_t e0 = -1;
        net.forEachEdge(vIndex, [&](int32_t e, int32_t uIndex) {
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
                e0 = e ^ t;
                return true;
            }
            if (u.distance > v.distance + 1 && u.stamp <= v.stamp) {
                net.setParent(uIndex, e ^ 1, vIndex);
                u.stamp = v.stamp;
                u.distance = v.distance + 1;
            }
            return false;
        });
        return e0;
    }

    // The smallest residual capacity along the path through e0: the source
    // side from the tail of e0, then the sink side from its head, each with
    // its root's terminal. The running minimum only falls (or stays, past a
    // not-a-number), so one check after the walks refuses exactly the paths
    // that a check at every step would.
    MAX_FLOW_STEP double bottleneck(int32_t e0) {
        double m = net.capacity(e0);
        walkToRoot(sourceWalk, net.target(e0 ^ 1), 0, m);
        m = minKeep(m, std::fabs(net.terminal(sourceWalk.root)));
        walkToRoot(sinkWalk, net.target(e0), 1, m);
        m = minKeep(m, std::fabs(net.terminal(sinkWalk.root)));
        if (!(m > 0)) raiseGraphAssertion("minWeight > 0", "maxFlow", __LINE__);
        return m;
    }

    // Records one side's path from start to its root into side and takes its
    // capacities into m. The edge of the tree's direction at a vertex is
    // parentEdge ^ 1 on the source side (sinkSide 0) and parentEdge on the
    // sink side (sinkSide 1).
    MAX_FLOW_STEP void walkToRoot(SideWalk& side, int32_t start, int32_t sinkSide, double& m) {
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
    }

    // Augmentation: pushes m along the recorded path, the source side and
    // its root first; an edge or a root that is saturated exactly leaves its
    // vertex an orphan.
    MAX_FLOW_STEP void augment(int32_t e0, double m) {
        net.capacity(e0) -= m;
        net.capacity(e0 ^ 1) += m;
        push(sourceWalk, m);
        double& sourceTerm = net.terminal(sourceWalk.root);
        sourceTerm = sourceTerm - m;
        if (sourceTerm == 0) makeOrphan(sourceWalk.root);
        push(sinkWalk, m);
        double& sinkTerm = net.terminal(sinkWalk.root);
        sinkTerm = sinkTerm + m;
        if (sinkTerm == 0) makeOrphan(sinkWalk.root);
    }

    MAX_FLOW_STEP void push(const SideWalk& side, double flow) {
        const PathStep* const end = side.steps + side.length;
        for (const PathStep* step = side.steps; step != end; step++) {
            *net.reverseOf(step->forward) += flow;
            if ((*step->forward -= flow) == 0) makeOrphan(step->vertex);
        }
    }

    // Adoption, last orphan first: each finds the nearest parent it can or
    // leaves its tree. Distances confirmed in this round carry the round's
    // stamp, so each walk to a root stops at the first of them.
    MAX_FLOW_STEP void adopt() {
        round++;
        while (!orphans.empty()) {
            const int32_t oIndex = orphans.back();
            orphans.pop_back();
            if (!findParent(oIndex)) release(oIndex);
        }
    }

    // A parent can be a neighbour of o's tree, in it, with residual capacity
    // toward o; the one nearest its root wins, the first of equals. The
    // walks write stamps and distances only, so which neighbours qualify can
    // be settled first.
    MAX_FLOW_STEP bool findParent(int32_t oIndex) {
        auto& o = net.vertex(oIndex);
        const int32_t t = o.tree;
        const int32_t toward = t ^ 1;   // o's residual edge toward a parent is e ^ toward
        int32_t bestEdge = 0;
        int32_t bestDistance = INT_MAX;
        auto canParent = [&](int32_t e, int32_t uIndex) {
            const auto& u = net.vertex(uIndex);
            return (net.capacity(e ^ toward) > 0) & (u.tree == t) & (u.parentEdge != 0);
        };
        net.forEachEdgeWhere(oIndex, canParent, [&](int32_t e, int32_t first) {
            int32_t d = distanceToRoot(first);
            if (++d < INT_MAX) {
                if (d < bestDistance) {
                    bestDistance = d;
                    bestEdge = e;
                }
                confirmDistances(first, d);
            }
            return false;
        });
        if (bestEdge > 0) {
            net.setParent(oIndex, bestEdge, net.target(bestEdge));
            o.stamp = round;
            o.distance = bestDistance;
            return true;
        }
        o.parentEdge = bestEdge;
        return false;
    }

    // Edges from first to its root, stopping at a distance confirmed in this
    // round; INT_MAX - 1 when the walk ends at an orphan. A root reached is
    // confirmed at distance 1.
    MAX_FLOW_STEP int32_t distanceToRoot(int32_t first) {
        int32_t d = 0;
        for (int32_t uIndex = first;; uIndex = net.parent(uIndex)) {
            auto& u = net.vertex(uIndex);
            if (u.stamp == round) return d + u.distance;
            const int32_t pe = u.parentEdge;
            d++;
            if (pe < 0) {
                if (pe == kOrphan) return INT_MAX - 1;
                u.stamp = round;
                u.distance = 1;
                return d;
            }
        }
    }

    // Stamps the walk from first up to the first confirmed vertex with its
    // distances, d - 1 at first.
    MAX_FLOW_STEP void confirmDistances(int32_t first, int32_t d) {
        for (int32_t uIndex = first; net.vertex(uIndex).stamp != round; uIndex = net.parent(uIndex)) {
            auto& u = net.vertex(uIndex);
            u.stamp = round;
            u.distance = --d;
        }
    }

    // No parent: o leaves its tree (keeping its tree value); its neighbours
    // in the tree that could reach it become active, its children orphans.
    MAX_FLOW_STEP void release(int32_t oIndex) {
        auto& o = net.vertex(oIndex);
        const int32_t t = o.tree;
        const int32_t toward = t ^ 1;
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

    MAX_FLOW_STEP void activate(int32_t index) {
        net.vertex(index).active = 1;
        ring[tail] = index;
        if (++tail == ringSize) tail = 0;
    }

    MAX_FLOW_STEP void makeOrphan(int32_t index) {
        orphans.push_back(index);
        net.vertex(index).parentEdge = kOrphan;
    }

    const Net net;
    const size_t vertexCount;
    int32_t* ring = nullptr;   // the active vertices, from head up to tail
    size_t ringSize = 0;
    size_t head = 0, tail = 0;
    std::vector<int32_t>& orphans;
    SideWalk sourceWalk, sinkWalk;
    int32_t round = 0;   // adoption rounds so far
};

// Returns totalFlow plus the flow of every augmentation.
template <class Net>
double maxFlow(const Net net, double totalFlow, FlowScratch& scratch) {
    BoykovKolmogorov<Net> flow(net, scratch);
    return flow.run(totalFlow);
}

}   // namespace gcgraphdetail

#undef MAX_FLOW_STEP
