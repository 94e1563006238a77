// SPDX-License-Identifier: GPL-3.0-or-later
// Where a path's stroke lies: the distance of a point to the curves and lines
// of a path, from the curves sampled finely.
#pragma once

#include "platform/ui/bezier_path.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Each Move starts a new run, and a Line adds its end point. A Curve adds steps points of the
// cubic from the current point to points[0], with points[1] and points[2] as control points, so
// the last sample is the end point itself.
inline std::vector<std::vector<CGPoint>> sampledPath(const UIBezierPath& path, int steps = 200) {
    std::vector<std::vector<CGPoint>> runs;
    CGPoint at{0, 0};
    for (const auto& e : path.elements()) {
        if (e.kind == UIBezierPath::Element::Move) {
            runs.push_back({e.points[0]});
        } else if (e.kind == UIBezierPath::Element::Line) {
            runs.back().push_back(e.points[0]);
        } else if (e.kind == UIBezierPath::Element::Curve) {
            CGPoint a = at, b = e.points[1], c = e.points[2], d = e.points[0];
            for (int i = 1; i <= steps; ++i) {
                double t = double(i) / steps, u = 1 - t;
                runs.back().push_back({u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                                       u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
            }
        }
        // Tracks the current point; Close leaves it unchanged.
        if (e.kind != UIBezierPath::Element::Close) at = e.points[0];
    }
    return runs;
}

// The least distance from p to any segment of any run, or to a run's lone point; with no runs it
// is infinity.
inline double distanceToRuns(const std::vector<std::vector<CGPoint>>& runs, CGPoint p) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& run : runs) {
        if (run.size() == 1) best = std::min(best, std::hypot(p.x - run[0].x, p.y - run[0].y));
        for (size_t i = 1; i < run.size(); ++i) {
            CGPoint a = run[i - 1], b = run[i];
            double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
            // t projects p onto the segment, clamped to its ends: for a segment from (0, 0) to
            // (10, 0), p = (5, 3) gives t = 0.5 and a distance of 3.
            double t = len > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
        }
    }
    return best;
}
