// SPDX-License-Identifier: GPL-3.0-or-later
// The pasteboard kept in step with the GDK clipboard. GDK reads a foreign
// clipboard asynchronously, so each change starts a read whose answer is
// offered to the pasteboard when it comes; an answer overtaken by a later
// change is dropped.
#include "platform/host/gtk_clipboard.h"

#include "platform/foundation/log.h"
#include "platform/ui/pasteboard.h"

#include <gtk/gtk.h>

#include <cstring>
#include <vector>

namespace {

// Holds a reference of its own while attached; null means detached, and each callback checks it
// before offering anything to the pasteboard.
GdkClipboard* clipboard = nullptr;
gulong changedHandler = 0;
// Bumped at every change and at detach; a read remembers the value it started with.
guint readSerial = 0;

// Downloads the texture in cairo's layout, then rewrites each pixel as R, G, B, A bytes for a
// CGImage, still premultiplied; if every alpha is 255 the image is marked as having no alpha.
UIImagePtr imageFromTexture(GdkTexture* texture) {
    int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    if (w <= 0 || h <= 0) return nullptr;
    // Rows are packed tightly, w * 4 bytes apart, both for the download and for the copy handed to
    // createCopy.
    size_t stride = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> argb(stride * h);
    // Cairo's layout: premultiplied 32-bit ARGB words in the machine's byte order.
    gdk_texture_download(texture, argb.data(), stride);
    std::vector<uint8_t> rgba(argb.size());
    bool opaque = true;
    for (size_t i = 0; i < argb.size(); i += 4) {
        uint32_t px;
        std::memcpy(&px, &argb[i], 4);
        // Reading each pixel as a native 32-bit word lets the shifts find the channels whatever
        // the byte order: alpha in the top byte, then red, green and blue.
        rgba[i] = static_cast<uint8_t>(px >> 16);
        rgba[i + 1] = static_cast<uint8_t>(px >> 8);
        rgba[i + 2] = static_cast<uint8_t>(px);
        rgba[i + 3] = static_cast<uint8_t>(px >> 24);
        opaque = opaque && rgba[i + 3] == 255;
    }
    CGImageRef cg =
        CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB,
                            opaque ? kCGImageAlphaNoneSkipLast : kCGImageAlphaPremultipliedLast, rgba.data(), stride);
    return UIImage::imageWithCGImage(cg);
}

void textRead(GObject* source, GAsyncResult* result, gpointer serialPointer) {
    GError* error = nullptr;
    char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
    // The serial came through the user-data pointer; a read started before a later change or a
    // detach no longer matches readSerial and offers nothing. A failed read offers no text.
    if (GPOINTER_TO_UINT(serialPointer) == readSerial && clipboard) {
        if (text)
            UIPasteboard::generalPasteboard().offerFromClipboard(nullptr, std::string(text));
        else
            UIPasteboard::generalPasteboard().offerFromClipboard(nullptr, std::nullopt);
    }
    // Freed on every path, stale answer or not.
    g_free(text);
    if (error) g_error_free(error);
}

void textureRead(GObject* source, GAsyncResult* result, gpointer serialPointer) {
    GError* error = nullptr;
    GdkTexture* texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, &error);
    if (error) g_error_free(error);
    // A stale answer still owns the texture it got and releases it before returning.
    if (GPOINTER_TO_UINT(serialPointer) != readSerial || !clipboard) {
        if (texture) g_object_unref(texture);
        return;
    }
    if (texture) {
        UIImagePtr image = imageFromTexture(texture);
        g_object_unref(texture);
        NSLog("Clipboard offers an image %ldx%ld", static_cast<long>(image ? image->CGImage()->width() : 0),
              static_cast<long>(image ? image->CGImage()->height() : 0));
        UIPasteboard::generalPasteboard().offerFromClipboard(image, std::nullopt);
        return;
    }
    // A failed image read offers neither an image nor text.
    UIPasteboard::generalPasteboard().offerFromClipboard(nullptr, std::nullopt);
}

// True when GDK can hand over a texture or any image/ MIME type is on offer; otherwise the
// clipboard is read as text.
bool offersImage(GdkContentFormats* formats) {
    if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE)) return true;
    gsize n = 0;
    const char* const* types = gdk_content_formats_get_mime_types(formats, &n);
    for (gsize i = 0; i < n; ++i)
        if (g_str_has_prefix(types[i], "image/")) return true;
    return false;
}

void readClipboard() {
    // Bumped before the local check too, so a write of our own still voids any read in flight.
    ++readSerial;
    if (!clipboard || gdk_clipboard_is_local(clipboard)) return;   // our own write is in the pasteboard already
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    gpointer serial = GUINT_TO_POINTER(readSerial);
    if (offersImage(formats))
        gdk_clipboard_read_texture_async(clipboard, nullptr, textureRead, serial);
    else
        gdk_clipboard_read_text_async(clipboard, nullptr, textRead, serial);
}

void onChanged(GdkClipboard*, gpointer) { readClipboard(); }

class ClipboardWriter : public PasteboardWriter {
public:
    // Each write replaces the clipboard's whole content; with no clipboard, or an image that gives
    // no texture, nothing is written.
    void writeImage(const UIImagePtr& image) override {
        if (!clipboard) return;
        GdkTexture* texture = textureFromImage(image);
        if (!texture) return;
        gdk_clipboard_set_texture(clipboard, texture);
        g_object_unref(texture);
    }
    void writeImageAndString(const UIImagePtr& image, const std::string& text) override {
        if (!clipboard) return;
        GdkTexture* texture = textureFromImage(image);
        if (!texture) return;
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_STRING);
        g_value_set_string(&value, text.c_str());
        // The union offers both forms at once, so a reader asking for either a texture or a string
        // is served.
        GdkContentProvider* forms[] = {gdk_content_provider_new_typed(GDK_TYPE_TEXTURE, texture),
                                       gdk_content_provider_new_for_value(&value)};
        g_value_unset(&value);
        GdkContentProvider* both = gdk_content_provider_new_union(forms, 2);
        gdk_clipboard_set_content(clipboard, both);
        g_object_unref(both);
        g_object_unref(texture);
    }

private:
    // The image goes through PNG bytes, which gdk_texture_new_from_bytes decodes; if either step
    // fails, it logs and returns null.
    static GdkTexture* textureFromImage(const UIImagePtr& image) {
        auto png = UIImagePNGRepresentation(image);
        if (!png) {
            NSLog("cannot put the image on the clipboard");
            return nullptr;
        }
        GBytes* bytes = g_bytes_new(png->data(), png->size());
        GError* error = nullptr;
        GdkTexture* texture = gdk_texture_new_from_bytes(bytes, &error);
        g_bytes_unref(bytes);
        if (!texture) {
            NSLog("cannot put the image on the clipboard: %@", error ? error->message : "");
            if (error) g_error_free(error);
        }
        return texture;
    }
    void writeString(const std::string& text) override {
        if (clipboard) gdk_clipboard_set_text(clipboard, text.c_str());
    }
};

}   // namespace

void attachPasteboardToClipboard(GdkDisplay* display) {
    // Detaching first lets attach be called again without a second reference or a second handler;
    // a null display leaves everything detached.
    detachPasteboardFromClipboard();
    if (!display) return;
    clipboard = GDK_CLIPBOARD(g_object_ref(gdk_display_get_clipboard(display)));
    changedHandler = g_signal_connect(clipboard, "changed", G_CALLBACK(onChanged), nullptr);
    UIPasteboard::generalPasteboard().setWriter(std::make_shared<ClipboardWriter>());
    // The content already on the clipboard is offered at once, not only after the next change.
    readClipboard();
}

void detachPasteboardFromClipboard() {
    // Bumped even when nothing is attached, so any answer still in flight is dropped.
    ++readSerial;
    UIPasteboard::generalPasteboard().setWriter(nullptr);
    if (!clipboard) return;
    // The handler is disconnected before the reference is dropped, so no change signal reaches
    // onChanged afterwards.
    g_signal_handler_disconnect(clipboard, changedHandler);
    changedHandler = 0;
    g_object_unref(clipboard);
    clipboard = nullptr;
}
