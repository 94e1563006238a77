#include "tools/terminal_progress.h"

#include <unistd.h>

#include <algorithm>

TerminalProgress::TerminalProgress(std::FILE* stream)
    : stream_(stream), enabled_(stream && isatty(fileno(stream))) {}

void TerminalProgress::showProgress(float fraction, const std::optional<std::string>& text, const UIImagePtr&) {
    if (text) label_ = *text;
    if (!enabled_) return;
    constexpr int kWidth = 40;
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    const int filled = static_cast<int>(f * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stream_, "\r%-16s [%s] %3d%%", label_.c_str(), bar.c_str(), static_cast<int>(f * 100));
    std::fflush(stream_);
    drawn_ = true;
}

void TerminalProgress::finish() {
    if (!drawn_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    drawn_ = false;
}
