// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/gtk_save_dialog.h"

#include "platform/foundation/search_paths.h"
#include "platform/ui/save_file_dialog.h"

#include <gtk/gtk.h>

#include <memory>

namespace {

// Carries the caller's completion through the C signal as its user data: one is allocated for each
// dialog shown, and the response handler takes it back.
struct Pending {
    SaveFileDialog::Completion completion;
};

// Runs once, when the chooser answers, and owns the Pending from the first line, so it is freed on
// every path. Only an accepted answer whose file has a local path gives a value. Cancel, close, or
// a file with no local path gives an empty optional.
void onSaveResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        if (file) {
            if (char* p = g_file_get_path(file)) {
                path = p;
                g_free(p);
            }
            g_object_unref(file);
        }
    }
    // Destroys the dialog and drops the reference that gtk_file_chooser_native_new returned,
    // before the completion runs.
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    if (pending->completion) pending->completion(path);
}

}   // namespace

void installGtkSaveDialog(GtkWindow* parent) {
    // A null parent clears the provider, which takes the chooser away from the UI layer.
    if (!parent) {
        SaveFileDialog::setProvider(nullptr);
        return;
    }
    // The provider keeps the raw parent pointer. The window must therefore outlive it, or be
    // uninstalled with null first.
    SaveFileDialog::setProvider([parent](const SaveFileRequest& request, SaveFileDialog::Completion completion) {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title.c_str(), parent,
                                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        GFile* folder = g_file_new_for_path(picturesFolder().c_str());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, nullptr);
        g_object_unref(folder);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.suggestedName.c_str());
        // Ownership of the new Pending passes to onSaveResponse, which deletes it.
        g_signal_connect(chooser, "response", G_CALLBACK(onSaveResponse), new Pending{std::move(completion)});
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}
