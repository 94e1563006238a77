// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/log_capture.h"

#include <mutex>
#include <utility>

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// The taker captures the shared state, not this capture, and the taker it replaces is kept to be
// put back.
LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    previous_ = exchangeLogLineTaker([state = state_](const std::string& text) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->lines.push_back(text);
    });
}

// Puts back the taker this capture replaced.
LogCapture::~LogCapture() { exchangeLogLineTaker(std::move(previous_)); }

// Returns a copy taken under the lock, so logging may go on while the caller reads it.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lines;
}

// True when any captured line holds the text anywhere in it.
bool LogCapture::contains(std::string_view text) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const std::string& line : state_->lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->lines.clear();
}
