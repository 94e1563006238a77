// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/terminal_progress.h"

#include <unistd.h>

#include <algorithm>

// Drawing is enabled only for a non-null stream that is a terminal; otherwise showProgress still
// records label and fraction but prints nothing.
TerminalProgress::TerminalProgress(std::FILE* stream) : stream_(stream), enabled_(stream && isatty(fileno(stream))) {}

void TerminalProgress::showProgress(float fraction, const std::optional<std::string>& text, const UIImagePtr&) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text) label_ = *text;
    fraction_ = std::clamp(fraction, 0.0f, 1.0f);
    if (!enabled_) return;
    drawBar();
    drawn_ = true;
}

// Takes no lock itself, so callers must already hold mutex_.
void TerminalProgress::drawBar() {
    constexpr int kWidth = 40;
    // Truncates rather than rounds: fraction 0.5 gives 20 '#' and 20 '.' at 50%, while 0.999 gives
    // 39 '#' and 99%.
    const int filled = static_cast<int>(fraction_ * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    // The leading carriage return makes each draw overwrite the previous bar on the same line.
    std::fprintf(stream_, "\r%-16s [%s] %3d%%", label_.c_str(), bar.c_str(), static_cast<int>(fraction_ * 100));
    std::fflush(stream_);
}

void TerminalProgress::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once a line end is written, drawn_ resets, so a repeated call writes nothing.
    if (!drawn_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    drawn_ = false;
}

void TerminalProgress::printLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) std::fputs("\r\033[K", stream_);   // the bar's line, cleared
    std::fprintf(stream_, "%s\n", line.c_str());
    if (drawn_) drawBar();
    std::fflush(stream_);
}
