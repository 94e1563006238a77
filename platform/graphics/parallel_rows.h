// SPDX-License-Identifier: GPL-3.0-or-later
// Rows spread by cv::parallel_for_ over the pool its loops run on
// (row_thread_pool.h), with the order the pool gives announced to the thread
// sanitizer (platform/foundation/sanitizer.h): the
// caller's writes come before every stripe, every stripe before the caller
// goes on. Every row loop of ours goes through here, never through
// cv::parallel_for_ directly.
#pragma once

#include "platform/foundation/sanitizer.h"

#include <opencv2/core/utility.hpp>

#include <type_traits>

template <typename Body>
class AnnotatedRowsBody final : public cv::ParallelLoopBody {
public:
    explicit AnnotatedRowsBody(Body& body) : body_(body) {}
    void operator()(const cv::Range& rows) const override {
        annotateAcquire(this);
        body_(rows);
        annotateRelease(this);
    }

private:
    Body& body_;
};

// body(rows) over range in about stripes stripes, as cv::parallel_for_.
template <typename Body>
void parallelRows(const cv::Range& range, Body&& body, double stripes) {
    const AnnotatedRowsBody<std::remove_reference_t<Body>> stripe(body);
    annotateRelease(&stripe);
    cv::parallel_for_(range, stripe, stripes);
    annotateAcquire(&stripe);
}
