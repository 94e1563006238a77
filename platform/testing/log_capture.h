// SPDX-License-Identifier: GPL-3.0-or-later
// While one exists, log lines go to it (without the time stamp) instead of
// standard error, so a test reads what was logged. Captures nest: the newest
// takes the lines until it goes.
#pragma once

#include "platform/foundation/log.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;
    void clear();

private:
    struct State;
    // Shared with the log's taker, which may outlive a capture that is not the newest.
    std::shared_ptr<State> state_;
    LogLineTaker previous_;
};
