// SPDX-License-Identifier: GPL-3.0-or-later
// Max-flow graph: its edge cases, its refusals, and two
// independent checks on random graphs: an Edmonds-Karp max-flow for the flow
// and cut values, and the plain steps (scalar::maxFlow) for the exact
// segmentation the optimised maxFlow must reproduce.
#include "cv_error.h"
#include "masking/Corvane/gcgraph.h"
#include "masking/Corvane/grid_cut_graph.h"

#include "support/test_support.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// ---- a small network kept apart from CutGraph ---------------------------------

struct Network {
    int n = 0;
    std::vector<double> source, sink;   // terminal capacities as given to addTermWeights
    struct Pair {
        int i, j;
        double w, revw;
    };
    std::vector<Pair> pairs;
};

void build(const Network& net, CutGraph& g) {
    g.prepare(static_cast<uint32_t>(net.n), static_cast<uint32_t>(2 * net.pairs.size()));
    for (int v = 0; v < net.n; v++) g.appendVertex();
    for (int v = 0; v < net.n; v++) g.addTermWeights(v, net.source[v], net.sink[v]);
    for (const auto& p : net.pairs) g.addEdges(p.i, p.j, p.w, p.revw);
}

// Edmonds-Karp on the network with explicit terminals (s = n, t = n + 1):
// shortest augmenting paths by breadth-first search on a dense residual matrix.
double edmondsKarp(const Network& net) {
    const int n = net.n + 2, s = net.n, t = net.n + 1;
    std::vector<std::vector<double>> cap(n, std::vector<double>(n, 0.0));
    for (int v = 0; v < net.n; v++) {
        cap[s][v] += net.source[v];
        cap[v][t] += net.sink[v];
    }
    for (const auto& p : net.pairs) {
        cap[p.i][p.j] += p.w;
        cap[p.j][p.i] += p.revw;
    }
    double flow = 0;
    for (;;) {
        std::vector<int> prev(n, -1);
        prev[s] = s;
        std::deque<int> queue{s};
        while (!queue.empty() && prev[t] < 0) {
            const int a = queue.front();
            queue.pop_front();
            for (int b = 0; b < n; b++)
                if (prev[b] < 0 && cap[a][b] > 0) {
                    prev[b] = a;
                    queue.push_back(b);
                }
        }
        if (prev[t] < 0) return flow;
        double m = std::numeric_limits<double>::infinity();
        for (int b = t; b != s; b = prev[b]) m = std::min(m, cap[prev[b]][b]);
        for (int b = t; b != s; b = prev[b]) {
            cap[prev[b]][b] -= m;
            cap[b][prev[b]] += m;
        }
        flow += m;
    }
}

// Capacity, on the original network, of the cut with the given source side.
double cutValue(const Network& net, const std::function<bool(int)>& inSource) {
    double c = 0;
    for (int v = 0; v < net.n; v++) c += inSource(v) ? net.sink[v] : net.source[v];
    for (const auto& p : net.pairs) {
        const bool a = inSource(p.i), b = inSource(p.j);
        if (a && !b) c += p.w;
        if (b && !a) c += p.revw;
    }
    return c;
}

// Everything a run of the flow leaves in the graph: every vertex's tree,
// parent, stamp and distance, every residual capacity, and the flow.
void expectSameState(const CutGraph& a, const CutGraph& b) {
    ASSERT_EQ(a.vertices().size(), b.vertices().size());
    ASSERT_EQ(a.edgeList().size(), b.edgeList().size());
    int differingVertices = 0, differingEdges = 0;
    for (size_t i = 0; i < a.vertices().size(); i++) {
        const CutGraph::Vertex &x = a.vertices()[i], &y = b.vertices()[i];
        differingVertices += x.parentEdge != y.parentEdge || (x.parentEdge > 0 && x.parent != y.parent) ||
                             x.stamp != y.stamp || x.distance != y.distance || x.tree != y.tree ||
                             x.active != y.active || x.terminalCapacity != y.terminalCapacity;
    }
    for (size_t e = 0; e < a.edgeList().size(); e++)
        differingEdges += a.edgeList()[e].capacity != b.edgeList()[e].capacity;
    EXPECT_EQ(differingVertices, 0);
    EXPECT_EQ(differingEdges, 0);
    EXPECT_EQ(a.flow(), b.flow());
}

// The cut that inSourceSegment describes.
double cutValue(const Network& net, const CutGraph& g) {
    return cutValue(net, [&](int v) { return g.inSourceSegment(v); });
}

Network randomNetwork(std::mt19937& rng, int n, int pairCount, int maxCap) {
    std::uniform_int_distribution<int> vtx(0, n - 1), cap(0, maxCap), coin(0, 2);
    Network net;
    net.n = n;
    for (int v = 0; v < n; v++) {
        // A third of the vertices without any terminal capacity, some with both.
        const int kind = coin(rng);
        net.source.push_back(kind == 1 ? 0 : cap(rng));
        net.sink.push_back(kind == 2 ? 0 : cap(rng));
    }
    for (int p = 0; p < pairCount; p++) {
        const int i = vtx(rng);
        int j = vtx(rng);
        if (j == i) j = (i + 1) % n;
        net.pairs.push_back({i, j, static_cast<double>(cap(rng)), static_cast<double>(cap(rng))});
    }
    return net;
}

// A GrabCut-like grid: 8-neighbour pairs with equal capacities both ways,
// real-valued terminals.
Network gridNetwork(std::mt19937& rng, int cols, int rows) {
    std::uniform_real_distribution<double> term(0.0, 8.0), nw(0.0, 50.0);
    Network net;
    net.n = cols * rows;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < cols; x++) {
            net.source.push_back(term(rng));
            net.sink.push_back(term(rng));
        }
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < cols; x++) {
            const int v = y * cols + x;
            auto add = [&](int u) {
                const double w = nw(rng);
                net.pairs.push_back({v, u, w, w});
            };
            if (x > 0) add(v - 1);
            if (x > 0 && y > 0) add(v - cols - 1);
            if (y > 0) add(v - cols);
            if (x < cols - 1 && y > 0) add(v - cols + 1);
        }
    return net;
}

// A pixel grid as GrabCut builds it: terminal capacities per pixel and one
// capacity per neighbour pair (the same both ways), with some zeros, some
// cancelled terminals and, when integral, ties everywhere.
struct PixelGrid {
    int cols, rows;
    std::vector<double> source, sink, left, upLeft, up, upRight;
};

PixelGrid randomPixelGrid(std::mt19937& rng, int cols, int rows, bool integral) {
    std::uniform_real_distribution<double> real(0.0, 1.0);
    auto value = [&](double scale) {
        const double r = real(rng);
        if (r < 0.15) return 0.0;
        return integral ? std::floor(r * scale) : r * scale;
    };
    PixelGrid g{cols, rows, {}, {}, {}, {}, {}, {}};
    for (int i = 0; i < cols * rows; i++) {
        g.source.push_back(value(8));
        g.sink.push_back(real(rng) < 0.1 ? g.source.back() : value(8));
        g.left.push_back(value(50));
        g.upLeft.push_back(value(35));
        g.up.push_back(value(50));
        g.upRight.push_back(value(35));
    }
    return g;
}

// The grid through CutGraph, pixel by pixel in GrabCut's order.
void build(const PixelGrid& p, CutGraph& g) {
    const int cols = p.cols;
    g.prepare(static_cast<uint32_t>(cols * p.rows), static_cast<uint32_t>(8 * cols * p.rows));
    for (int y = 0; y < p.rows; y++)
        for (int x = 0; x < cols; x++) {
            const int v = g.appendVertex(), i = y * cols + x;
            g.addTermWeights(v, p.source[i], p.sink[i]);
            if (x > 0) g.addEdges(v, v - 1, p.left[i], p.left[i]);
            if (x > 0 && y > 0) g.addEdges(v, v - cols - 1, p.upLeft[i], p.upLeft[i]);
            if (y > 0) g.addEdges(v, v - cols, p.up[i], p.up[i]);
            if (x < cols - 1 && y > 0) g.addEdges(v, v - cols + 1, p.upRight[i], p.upRight[i]);
        }
}

void build(const PixelGrid& p, GridCutGraph& g) {
    g.prepare(p.cols, p.rows);
    for (int y = 0; y < p.rows; y++)
        for (int x = 0; x < p.cols; x++) {
            const int i = y * p.cols + x;
            g.setPixel(x, y, p.source[i], p.sink[i], p.left[i], p.upLeft[i], p.up[i], p.upRight[i]);
        }
}

}   // namespace

// ---- our edge cases -------------------------------------------------------

TEST(CutGraph, NoTerminalCapacityReturnsTheCancelledFlowAtOnce) {
    CutGraph g;
    g.prepare(3, 4);
    for (int i = 0; i < 3; i++) g.appendVertex();
    g.addTermWeights(0, 2, 2);   // cancels 2, leaves 0
    g.addTermWeights(1, 0, 0);
    g.addEdges(0, 1, 3, 1);
    g.addEdges(1, 2, 5, 5);
    EXPECT_EQ(g.maxFlow(), 2.0);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(g.inSourceSegment(i)) << i;
}

TEST(CutGraph, AddTermWeightsCancelsTheSharedCapacity) {
    CutGraph g;
    g.prepare(1, 0);
    EXPECT_EQ(g.appendVertex(), 0);
    g.addTermWeights(0, 5, 3);
    EXPECT_EQ(g.flow(), 3.0);
    EXPECT_EQ(g.vertices()[0].terminalCapacity, 2.0);
    g.addTermWeights(0, 0, 4);
    EXPECT_EQ(g.flow(), 5.0);
    EXPECT_EQ(g.vertices()[0].terminalCapacity, -2.0);
}

TEST(CutGraph, TwoPixelCut) {
    CutGraph g;
    g.prepare(2, 2);
    EXPECT_EQ(g.appendVertex(), 0);
    EXPECT_EQ(g.appendVertex(), 1);
    g.addTermWeights(0, 4, 0);
    g.addTermWeights(1, 0, 3);
    g.addEdges(0, 1, 1, 1);
    EXPECT_EQ(g.maxFlow(), 1.0);
    EXPECT_TRUE(g.inSourceSegment(0));
    EXPECT_FALSE(g.inSourceSegment(1));
}

TEST(CutGraph, EdgesComeInReversePairsAfterTwoPlaceholders) {
    CutGraph g;
    g.prepare(3, 4);
    for (int i = 0; i < 3; i++) g.appendVertex();
    g.addEdges(0, 1, 1.5, 2.5);
    g.addEdges(2, 0, 7, 0);
    const auto& e = g.edgeList();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[2].target, 1);
    EXPECT_EQ(e[2].capacity, 1.5);
    EXPECT_EQ(e[3].target, 0);
    EXPECT_EQ(e[3].capacity, 2.5);
    EXPECT_EQ(e[4].target, 0);
    EXPECT_EQ(e[5].target, 2);
    // Vertex 0's chain: the most recent edge first (5: 0->2), then 2 (0->1).
    EXPECT_EQ(g.vertices()[0].firstEdge, 5);
    EXPECT_EQ(e[5].nextEdge, 2);
    EXPECT_EQ(e[2].nextEdge, 0);
    EXPECT_EQ(g.vertices()[1].firstEdge, 3);
    EXPECT_EQ(g.vertices()[2].firstEdge, 4);
}

TEST(CutGraph, PrepareReservesAndEmpties) {
    CutGraph g;
    g.prepare(10, 30);
    EXPECT_GE(g.vertices().capacity(), 10u);
    EXPECT_GE(g.edgeList().capacity(), 32u);
    for (int i = 0; i < 10; i++) g.appendVertex();
    g.addTermWeights(0, 3, 1);
    g.addEdges(0, 1, 1, 1);
    const auto* vertexData = g.vertices().data();
    const auto* edgeData = g.edgeList().data();
    g.prepare(10, 30);
    EXPECT_TRUE(g.vertices().empty());
    EXPECT_TRUE(g.edgeList().empty());
    EXPECT_EQ(g.flow(), 0.0);
    // The room stays: a graph prepared again for the same size does not move.
    for (int i = 0; i < 10; i++) g.appendVertex();
    g.addEdges(0, 1, 1, 1);
    EXPECT_EQ(g.vertices().data(), vertexData);
    EXPECT_EQ(g.edgeList().data(), edgeData);
}

TEST(CutGraph, Refusals) {
    struct Case {
        const char* name;
        std::function<void(CutGraph&)> call;
        const char* text;
        const char* func;
    };
    const Case kCases[] = {
        {"term weights below 0", [](CutGraph& g) { g.addTermWeights(-1, 1, 1); }, "i>=0 && i<(int)vtcs.size()",
         "addTermWeights"},
        {"term weights past the end", [](CutGraph& g) { g.addTermWeights(3, 1, 1); }, "i>=0 && i<(int)vtcs.size()",
         "addTermWeights"},
        {"edge from outside", [](CutGraph& g) { g.addEdges(3, 0, 1, 1); }, "i>=0 && i<(int)vtcs.size()", "addEdges"},
        {"edge to outside", [](CutGraph& g) { g.addEdges(0, -1, 1, 1); }, "j>=0 && j<(int)vtcs.size()", "addEdges"},
        {"both outside: i is checked first", [](CutGraph& g) { g.addEdges(7, 9, -1, 1); }, "i>=0 && i<(int)vtcs.size()",
         "addEdges"},
        {"negative forward capacity", [](CutGraph& g) { g.addEdges(0, 1, -1, 1); }, "w>=0 && revw>=0", "addEdges"},
        {"negative reverse capacity", [](CutGraph& g) { g.addEdges(0, 1, 1, -0.5); }, "w>=0 && revw>=0", "addEdges"},
        {"not-a-number capacity", [](CutGraph& g) { g.addEdges(0, 1, std::nan(""), 1); }, "w>=0 && revw>=0",
         "addEdges"},
        {"capacity checked before the loop", [](CutGraph& g) { g.addEdges(1, 1, -1, 1); }, "w>=0 && revw>=0",
         "addEdges"},
        {"loop", [](CutGraph& g) { g.addEdges(2, 2, 1, 1); }, "i != j", "addEdges"},
        {"segment below 0", [](CutGraph& g) { (void)g.inSourceSegment(-1); }, "i>=0 && i<(int)vtcs.size()",
         "inSourceSegment"},
        {"segment past the end", [](CutGraph& g) { (void)g.inSourceSegment(3); }, "i>=0 && i<(int)vtcs.size()",
         "inSourceSegment"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CutGraph g;
        g.prepare(3, 2);
        for (int i = 0; i < 3; i++) g.appendVertex();
        g.addEdges(0, 1, 1, 1);
        const Raised r = capture([&] { c.call(g); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, cv::Error::StsAssert);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.func, c.func);
        EXPECT_EQ(r.file, "Corvane/gcgraph");
        // Refused before anything changed.
        EXPECT_EQ(g.edgeList().size(), 4u);
        EXPECT_EQ(g.vertices()[2].firstEdge, 0);
        EXPECT_EQ(g.flow(), 0.0);
    }
}

TEST(CutGraph, BottleneckOfNotANumberIsRefused) {
    // Infinite capacities are accepted; pushing an infinite flow leaves
    // inf - inf on the joining edge, and the next bottleneck is refused.
    const double inf = std::numeric_limits<double>::infinity();
    CutGraph g;
    g.prepare(2, 2);
    g.appendVertex();
    g.appendVertex();
    g.addTermWeights(0, inf, 0);
    g.addTermWeights(1, 0, inf);
    g.addEdges(0, 1, inf, inf);
    CutGraph plain = g;
    const Raised r = capture([&] { g.maxFlow(); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, cv::Error::StsAssert);
    EXPECT_EQ(r.text, "minWeight > 0");
    EXPECT_EQ(r.func, "maxFlow");
    EXPECT_EQ(r.file, "Corvane/gcgraph");
    // The plain steps refuse it the same way instead of pushing on.
    const Raised p = capture([&] { scalar::maxFlow(plain); });
    EXPECT_TRUE(p.raised);
    EXPECT_EQ(p.text, "minWeight > 0");
    EXPECT_EQ(p.func, "maxFlow");
}

TEST(CutGraph, ErrorMessageReadsAsOpenCVs) {
    CutGraph g;
    g.prepare(1, 0);
    g.appendVertex();
    try {
        g.addEdges(0, 0, 1, 1);
        FAIL() << "not refused";
    } catch (const cv::Exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Corvane/gcgraph"), std::string::npos) << what;
        EXPECT_NE(what.find("(-215:Assertion failed) i != j in function 'addEdges'"), std::string::npos) << what;
    }
}

// ---- random graphs -----------------------------------------------------------------

TEST(CutGraph, RandomGraphsMatchEdmondsKarp) {
    // The flow always equals Edmonds-Karp's, and the source tree the flow
    // leaves is a minimum cut. inSourceSegment gives that cut whenever every
    // vertex ends in one of the two trees; a vertex that ends outside both
    // keeps the tree value it had, which can cost more (see
    // VerticesOutsideBothTreesKeepTheirTreeValue).
    std::mt19937 rng(2105);
    int fullyChecked = 0, withFreeVertices = 0;
    for (int n = 2; n <= 26; n++) {
        for (int rep = 0; rep < 32; rep++) {
            SCOPED_TRACE(testing::Message() << "n " << n << " rep " << rep);
            const int pairCount = std::uniform_int_distribution<int>(0, 3 * n)(rng);
            const Network net = randomNetwork(rng, n, pairCount, rep % 2 ? 9 : 3);
            CutGraph g;
            build(net, g);
            const double flow = g.maxFlow();
            // Integer capacities keep every sum exact.
            EXPECT_EQ(flow, edmondsKarp(net));
            const auto& vs = g.vertices();
            bool anyFree = false;
            for (int v = 0; v < n; v++) anyFree |= vs[v].parentEdge == 0;
            EXPECT_EQ(cutValue(net, [&](int v) { return vs[v].tree == 0 && vs[v].parentEdge != 0; }), flow);
            if (anyFree) {
                withFreeVertices++;
                for (int v = 0; v < n; v++) EXPECT_EQ(g.inSourceSegment(v), vs[v].tree == 0);
            } else {
                fullyChecked++;
                EXPECT_EQ(cutValue(net, g), flow);
            }
        }
    }
    EXPECT_GE(fullyChecked, 300);
    EXPECT_GE(withFreeVertices, 100);
}

TEST(CutGraph, VerticesOutsideBothTreesKeepTheirTreeValue) {
    // Source 1 -> v0 -> v1 -> sink 1, with a spare 0->1 capacity of 3 and a
    // 1->0 capacity of 2 in a second pair. The flow of 1 empties both
    // terminals at once; neither orphan finds a parent, so both leave their
    // trees and keep their sides: v0 source, v1 sink. That cut costs 3, not 1.
    Network net;
    net.n = 2;
    net.source = {1, 0};
    net.sink = {0, 1};
    net.pairs = {{1, 0, 0, 3}, {1, 0, 2, 0}};
    CutGraph g;
    build(net, g);
    EXPECT_EQ(g.maxFlow(), 1.0);
    EXPECT_TRUE(g.inSourceSegment(0));
    EXPECT_FALSE(g.inSourceSegment(1));
    EXPECT_EQ(g.vertices()[0].parentEdge, 0);
    EXPECT_EQ(g.vertices()[1].parentEdge, 0);
    EXPECT_EQ(cutValue(net, g), 3.0);
}

// GrabCut-like grids: every vertex has terminal capacity and every pair has
// capacity both ways, so every vertex ends in a tree and inSourceSegment is a
// minimum cut.
TEST(CutGraph, GridGraphsMatchEdmondsKarpWithinRounding) {
    std::mt19937 rng(2106);
    for (int rep = 0; rep < 40; rep++) {
        SCOPED_TRACE(rep);
        const Network net = gridNetwork(rng, 3 + rep % 5, 2 + rep % 4);
        CutGraph g;
        build(net, g);
        const double flow = g.maxFlow();
        const double reference = edmondsKarp(net);
        EXPECT_NEAR(flow, reference, 1e-9 * std::max(1.0, reference));
        EXPECT_NEAR(cutValue(net, g), flow, 1e-9 * std::max(1.0, flow));
    }
}

TEST(CutGraph, OptimisedMaxFlowEqualsThePlainSteps) {
    // The path buffer, the path checked again instead of walked, and the
    // cached parent index change no step: the same flow to the last bit and
    // the same tree for every vertex.
    std::mt19937 rng(3);
    std::vector<Network> nets;
    for (int rep = 0; rep < 200; rep++) nets.push_back(randomNetwork(rng, 2 + rep % 30, 1 + rep % 70, rep % 3 ? 9 : 2));
    for (int rep = 0; rep < 20; rep++) nets.push_back(gridNetwork(rng, 10 + rep * 3, 8 + rep * 2));
    for (size_t k = 0; k < nets.size(); k++) {
        SCOPED_TRACE(k);
        CutGraph g;
        build(nets[k], g);
        CutGraph plain = g;
        const double plainFlow = scalar::maxFlow(plain);
        const double flow = g.maxFlow();
        EXPECT_EQ(flow, plainFlow);
        int differing = 0;
        for (int v = 0; v < nets[k].n; v++) differing += g.inSourceSegment(v) != plain.inSourceSegment(v);
        EXPECT_EQ(differing, 0);
    }
}

TEST(CutGraph, OptimisedMaxFlowLeavesThePlainStepsState) {
    // Not only the sides: the same trees, stamps, distances and residual
    // capacities, also when more terminal capacity is added to a graph that
    // has run and the flow runs again from what the first run left.
    std::mt19937 rng(11);
    for (int rep = 0; rep < 80; rep++) {
        SCOPED_TRACE(rep);
        const Network net = rep % 4 == 3 ? gridNetwork(rng, 6 + rep / 4, 5 + rep / 8)
                                         : randomNetwork(rng, 2 + rep % 30, 1 + 2 * rep, rep % 3 ? 9 : 2);
        CutGraph fast;
        build(net, fast);
        CutGraph plain = fast;
        for (int run = 0; run < 2; run++) {
            SCOPED_TRACE(run);
            EXPECT_EQ(fast.maxFlow(), scalar::maxFlow(plain));
            expectSameState(fast, plain);
            for (int v = 0; v < net.n; v += 3) {
                const double more = (v + rep) % 2 ? 4 : 0;
                fast.addTermWeights(v, more, 4 - more);
                plain.addTermWeights(v, more, 4 - more);
            }
        }
    }
}

TEST(CutGraph, AGraphPreparedAgainGivesTheSameCut) {
    std::mt19937 rng(5);
    const Network a = gridNetwork(rng, 40, 30), b = gridNetwork(rng, 40, 30);
    CutGraph reused;
    build(a, reused);
    reused.maxFlow();
    build(b, reused);
    const double flow = reused.maxFlow();
    CutGraph fresh;
    build(b, fresh);
    EXPECT_EQ(fresh.maxFlow(), flow);
    for (int v = 0; v < b.n; v++) ASSERT_EQ(fresh.inSourceSegment(v), reused.inSourceSegment(v)) << v;
}

// ---- the pixel grid layout ----------------------------------------------------

TEST(GridCutGraph, EqualsThePlainStepsOnRandomGrids) {
    // Same flow to the last bit and the same side for every pixel as the
    // plain steps on the same network built edge by edge: lines, tiny grids
    // and photo-like sizes, real and integral capacities (ties everywhere).
    struct Size {
        int cols, rows;
    };
    const Size kSizes[] = {{1, 1}, {1, 9},  {9, 1},   {2, 2},   {3, 2},   {2, 5},
                           {7, 7}, {16, 3}, {31, 17}, {64, 48}, {97, 61}, {150, 100}};
    std::mt19937 rng(17);
    GridCutGraph reused;   // every size through one graph: prepare leaves nothing behind
    for (const Size& size : kSizes) {
        for (int rep = 0; rep < 6; rep++) {
            SCOPED_TRACE(testing::Message() << size.cols << "x" << size.rows << " rep " << rep);
            const PixelGrid p = randomPixelGrid(rng, size.cols, size.rows, rep % 2 == 1);
            CutGraph chained;
            build(p, chained);
            CutGraph plain = chained;
            const double plainFlow = scalar::maxFlow(plain);
            GridCutGraph fresh;
            for (GridCutGraph* g : {&fresh, &reused}) {
                build(p, *g);
                EXPECT_EQ(g->flow(), chained.flow());   // the cancelled terminal flow
                EXPECT_EQ(g->maxFlow(), plainFlow);
                int differing = 0;
                for (int y = 0; y < p.rows; y++)
                    for (int x = 0; x < p.cols; x++)
                        differing += g->inSourceSegment(x, y) != plain.inSourceSegment(y * p.cols + x);
                EXPECT_EQ(differing, 0);
            }
        }
    }
}

TEST(GridCutGraph, PairsWithNeighboursOutsideTheImageDoNotExist) {
    // The values given for neighbours beyond the border are ignored: a
    // 2 x 1 grid with huge weights toward the outside cuts only its one pair.
    GridCutGraph g;
    g.prepare(2, 1);
    g.setPixel(0, 0, 5, 0, 1e9, 1e9, 1e9, 1e9);
    g.setPixel(1, 0, 0, 4, 3, 1e9, 1e9, 1e9);
    EXPECT_EQ(g.maxFlow(), 3.0);
    EXPECT_TRUE(g.inSourceSegment(0, 0));
    EXPECT_FALSE(g.inSourceSegment(1, 0));
}

TEST(GridCutGraph, Refusals) {
    struct Case {
        const char* name;
        int cols, rows;
        const char* text;
    };
    const Case kCases[] = {
        {"no columns", 0, 4, "cols > 0 && rows > 0"},
        {"negative rows", 4, -1, "cols > 0 && rows > 0"},
        // With its border this grid has 2^28 + 1 vertices: one past what
        // 32-bit edge numbers reach. Refused before anything is allocated.
        {"one vertex past the edge numbers", 16383, 16382, "vertex count fits"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GridCutGraph g;
        const Raised r = capture([&] { g.prepare(c.cols, c.rows); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, cv::Error::StsAssert);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.func, "prepare");
    }
}
