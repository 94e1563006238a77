// SPDX-License-Identifier: GPL-3.0-or-later
// The GTK file chooser behind the image picker's photo library. GTK 4.8 has
// no file dialog object yet, so the chooser dialog is used; it is modal to
// the window and answers once, on the main loop.
#include "platform/host/gtk_file_chooser.h"

#include "platform/foundation/log.h"
#include "platform/foundation/search_paths.h"
#include "platform/ui/image_picker_controller.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>

// The chooser dialog calls below are deprecated in later GTK 4; the warnings stay off until the
// matching end at the bottom.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

// Puts the callback on the heap so it can travel through the signal's user-data pointer;
// onChooserResponse deletes it.
struct Request {
    std::function<void(const std::optional<std::string>&)> done;
};

GtkFileFilter* photoFilter() {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Photos (JPEG, PNG, WebP, TIFF, HEIC)");
    for (const char* type : {"image/jpeg", "image/png", "image/webp", "image/tiff", "image/heic", "image/heif"})
        gtk_file_filter_add_mime_type(filter, type);
    // Suffixes too: a HEIC file is not known by type everywhere.
    for (const char* suffix : {"jpg", "jpeg", "png", "webp", "tif", "tiff", "heic", "heif"})
        gtk_file_filter_add_suffix(filter, suffix);
    return filter;
}

// Any response but Accept, such as Cancel or a closed dialog, yields nullopt, and so does an
// accepted file with no local path.
void onChooserResponse(GtkDialog* dialog, int response, gpointer data) {
    auto* request = static_cast<Request*>(data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        char* p = file ? g_file_get_path(file) : nullptr;
        if (p) path = p;
        g_free(p);
        if (file) g_object_unref(file);
    }
    NSLog("File chooser answered %@", path);
    gtk_window_destroy(GTK_WINDOW(dialog));
    // The callback is moved out and the request deleted before it runs, so done is called with the
    // dialog and the request already gone.
    auto done = std::move(request->done);
    delete request;
    if (done) done(path);
}

class GtkPhotoChooser : public PhotoFileChooser {
public:
    explicit GtkPhotoChooser(GtkWindow* parent) : parent_(parent) {}
    void choosePhotoFile(std::function<void(const std::optional<std::string>&)> done) override {
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new("Choose a Photo", parent_, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        GtkFileFilter* filter = photoFilter();
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
        // The chooser takes a reference on the filter when it is added, so the local reference is
        // dropped here.
        g_object_unref(filter);
        const std::string start = picturesFolder();
        GFile* folder = g_file_new_for_path(start.c_str());
        // The error argument is null, so a failure to open the Pictures folder is not reported.
        gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
        g_object_unref(folder);
        NSLog("File chooser opens in %@", start);
        // Each dialog gets its own request, freed by the one response it answers.
        g_signal_connect(dialog, "response", G_CALLBACK(onChooserResponse), new Request{std::move(done)});
        gtk_window_present(GTK_WINDOW(dialog));
    }

private:
    GtkWindow* parent_;
};

}   // namespace

void attachPhotoFileChooser(GtkWindow* parent) {
    // Replaces any chooser the picker had before; the window pointer is kept as the parent of
    // every dialog it opens.
    UIImagePickerController::setPhotoFileChooser(std::make_shared<GtkPhotoChooser>(parent));
}

void detachPhotoFileChooser() { UIImagePickerController::setPhotoFileChooser(nullptr); }

G_GNUC_END_IGNORE_DEPRECATIONS
