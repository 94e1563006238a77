// SPDX-License-Identifier: GPL-3.0-or-later
// The general pasteboard: one item, an image or a string, as the desktop
// clipboard holds it. The host keeps it in step with the clipboard: what the
// system writes goes out through the host's writer, and what another program
// offers comes in through offerFromClipboard. The clipboard answers its
// readers asynchronously, so the pasteboard keeps the last offered item ready
// for the synchronous questions of its users. Without a host (tests) it holds
// what is set directly. Main thread only.
#pragma once

#include "platform/graphics/image.h"

#include <memory>
#include <optional>
#include <string>

// What the host does when the system writes the pasteboard.
class PasteboardWriter {
public:
    virtual ~PasteboardWriter() = default;
    virtual void writeImage(const UIImagePtr& image) = 0;
    virtual void writeString(const std::string& text) = 0;
    // One item in two forms: programs that paste images take the image, others the text.
    virtual void writeImageAndString(const UIImagePtr& image, const std::string& text) {
        (void)text;
        writeImage(image);
    }
};

class UIPasteboard {
public:
    static UIPasteboard& generalPasteboard();

    // The image on the pasteboard, or none when it holds a string or nothing.
    UIImagePtr image() const { return image_; }
    bool hasImages() const { return image_ != nullptr; }
    // Replaces the item; none empties the pasteboard.
    void setImage(const UIImagePtr& image);
    std::optional<std::string> string() const { return string_; }
    bool hasStrings() const { return string_.has_value(); }
    void setString(const std::string& text);
    // An image with a text beside it (a caption): both read back until the next change.
    void setImageAndString(const UIImagePtr& image, const std::string& text);
    // Counts every change of the item, from the system or from the clipboard.
    long changeCount() const { return changeCount_; }

    // The host: where writes go, and what the clipboard now holds.
    void setWriter(std::shared_ptr<PasteboardWriter> writer) { writer_ = std::move(writer); }
    void offerFromClipboard(const UIImagePtr& image, const std::optional<std::string>& text);

    // Tests: empty, no writer.
    void reset();

private:
    UIPasteboard() = default;
    UIImagePtr image_;
    std::optional<std::string> string_;
    long changeCount_ = 0;
    std::shared_ptr<PasteboardWriter> writer_;
};
