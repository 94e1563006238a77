// SPDX-License-Identifier: GPL-3.0-or-later
// Max-flow graph of the GrabCut segmentation: a flow network of
// vertices with terminal capacities and pairs of opposite edges, solved with
// the Boykov-Kolmogorov method of two search trees.
#pragma once

#include "masking/Corvane/max_flow.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CutGraph;

// The plain steps of the flow, one vertex and one edge at a time over the
// chained lists, with a linked active list and no recorded path: they define
// what CutGraph::maxFlow (and so GridCutGraph::maxFlow) gives. Runs them on
// graph and returns its total flow; the flow to the last bit, the trees,
// the stamps and distances and the residual capacities are those that
// graph.maxFlow() would leave.
namespace scalar {
double maxFlow(CutGraph& graph);
}   // namespace scalar

class CutGraph {
public:
    // 32 bytes, aligned, so that a vertex never straddles two cache lines;
    // the fields a walk to the root reads come first.
    struct alignas(32) Vertex {
        int32_t parentEdge;   // edge to the parent; -1 terminal, -2 orphan, 0 no tree
        // Index of the parent vertex (the target of parentEdge) while
        // parentEdge > 0: walks to the root then need one load a step, not two.
        int32_t parent;
        int32_t stamp;             // adoption round in which distance was confirmed
        int32_t distance;          // edges to the terminal along parents
        int32_t firstEdge;         // most recently added edge leaving the vertex; 0 none
        uint8_t tree;              // 0 source tree, 1 sink tree
        uint8_t active;            // 1 while in the active queue
        double terminalCapacity;   // > 0 from the source, < 0 to the sink
    };
    static_assert(sizeof(Vertex) == 32);

    struct Edge {
        int32_t target;     // vertex the edge points to
        int32_t nextEdge;   // next edge leaving the same vertex; 0 at the end
        double capacity;    // residual capacity
    };

    // Empties the graph, reserves room for the vertices and edgeCount + 2
    // edges, and sets the flow to 0. Room reserved by an earlier prepare is
    // kept, so a graph prepared again for the same size allocates nothing.
    void prepare(uint32_t vertexCount, uint32_t edgeCount);

    // Appends a vertex with no edges, no terminal capacity and no tree.
    constexpr int32_t appendVertex() {
        vtcs.push_back(Vertex{0, 0, 0, 0, 0, 0, 0, 0.0});
        return static_cast<int32_t>(vtcs.size()) - 1;
    }

    // The capacity that both terminal links share flows at once; only the
    // difference stays on the vertex.
    void addTermWeights(int32_t i, double sourceCapacity, double sinkCapacity) {
        if (!(i >= 0 && i < static_cast<int32_t>(vtcs.size())))
            gcgraphdetail::raiseGraphAssertion("i>=0 && i<(int)vtcs.size()", "addTermWeights", __LINE__);
        const double d = vtcs[i].terminalCapacity;
        if (d > 0)
            sourceCapacity += d;
        else
            sinkCapacity -= d;
        totalFlow += sourceCapacity < sinkCapacity ? sourceCapacity : sinkCapacity;
        vtcs[i].terminalCapacity = sourceCapacity - sinkCapacity;
    }

    // Appends i->j with capacity w and j->i with capacity revw, each at the
    // head of its vertex's edge chain. Every check runs before anything changes.
    // constexpr, as appendVertex: the grid's edge order is checked against
    // this chaining at compile time (grid_cut_graph.cpp).
    constexpr void addEdges(int32_t i, int32_t j, double w, double revw) {
        const int32_t count = static_cast<int32_t>(vtcs.size());
        if (!(i >= 0 && i < count))
            gcgraphdetail::raiseGraphAssertion("i>=0 && i<(int)vtcs.size()", "addEdges", __LINE__);
        if (!(j >= 0 && j < count))
            gcgraphdetail::raiseGraphAssertion("j>=0 && j<(int)vtcs.size()", "addEdges", __LINE__);
        if (!(w >= 0 && revw >= 0)) gcgraphdetail::raiseGraphAssertion("w>=0 && revw>=0", "addEdges", __LINE__);
        if (i == j) gcgraphdetail::raiseGraphAssertion("i != j", "addEdges", __LINE__);
        // Entries 0 and 1 are placeholders, so that edge index 0 means "none"
        // and the reverse of edge e is e ^ 1.
        if (edges.empty()) edges.resize(2, Edge{0, 0, 0.0});
        const int32_t forward = static_cast<int32_t>(edges.size());
        edges.push_back(Edge{j, vtcs[i].firstEdge, w});
        vtcs[i].firstEdge = forward;
        edges.push_back(Edge{i, vtcs[j].firstEdge, revw});
        vtcs[j].firstEdge = forward + 1;
    }

    // Runs the maximum flow once and returns the total flow, including what
    // addTermWeights cancelled directly.
    double maxFlow();

    // True when vertex i ended in the source tree (or was never reached).
    bool inSourceSegment(int32_t i) const {
        if (!(i >= 0 && i < static_cast<int32_t>(vtcs.size())))
            gcgraphdetail::raiseGraphAssertion("i>=0 && i<(int)vtcs.size()", "inSourceSegment", __LINE__);
        return vtcs[i].tree == 0;
    }

    // Read access for tests and callers that inspect the network.
    constexpr const std::vector<Vertex>& vertices() const { return vtcs; }
    constexpr const std::vector<Edge>& edgeList() const { return edges; }
    double flow() const { return totalFlow; }

private:
    friend double scalar::maxFlow(CutGraph& graph);
    struct Layout;
    std::vector<Vertex> vtcs;
    std::vector<Edge> edges;
    double totalFlow = 0;
    gcgraphdetail::FlowScratch scratch;   // reused by every run of maxFlow
};
