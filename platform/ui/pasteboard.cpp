// SPDX-License-Identifier: GPL-3.0-or-later
// The general pasteboard and its hand-over to the host's clipboard.
#include "platform/ui/pasteboard.h"

UIPasteboard& UIPasteboard::generalPasteboard() {
    // A function-local static, made on first use and shared by all callers.
    static UIPasteboard pasteboard;
    return pasteboard;
}

// An image replaces any string, and the count rises even for a null image, which empties the
// pasteboard. Only a non-null image is passed to the writer.
void UIPasteboard::setImage(const UIImagePtr& image) {
    image_ = image;
    string_.reset();
    ++changeCount_;
    if (writer_ && image) writer_->writeImage(image);
}

void UIPasteboard::setString(const std::string& text) {
    image_.reset();
    string_ = text;
    ++changeCount_;
    if (writer_) writer_->writeString(text);
}

void UIPasteboard::setImageAndString(const UIImagePtr& image, const std::string& text) {
    // A null image falls back to a plain string item.
    if (!image) {
        setString(text);
        return;
    }
    image_ = image;
    string_ = text;
    ++changeCount_;
    if (writer_) writer_->writeImageAndString(image, text);
}

// Comes from the host, so nothing is written back out. Text is dropped when an image is offered.
void UIPasteboard::offerFromClipboard(const UIImagePtr& image, const std::optional<std::string>& text) {
    image_ = image;
    string_ = image ? std::nullopt : text;
    ++changeCount_;
}

void UIPasteboard::reset() {
    image_.reset();
    string_.reset();
    // The count restarts at 0.
    changeCount_ = 0;
    writer_.reset();
}
