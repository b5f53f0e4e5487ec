// The dialog plug-in: native file and folder choosers, message, ask and confirm boxes, and the
// page script that turns alert() and confirm() into the native boxes. Every box is shown
// without a nested loop; its answer resolves the call when the user closes it.
#include "platform/gui/plugins.h"
#include "page_scripts.h"
#include "platform/gui/glib_ptr.h"
#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {

namespace {

// "mp4" -> "*.[mM][pP]4": GTK's patterns are case-sensitive, extensions are not.
std::string extension_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(g_ascii_tolower(c));
            pattern += static_cast<char>(g_ascii_toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const Json& args) {
    if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
    for (const auto& spec : args["filters"]) {
        if (!spec.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        const std::string name = optional_text(spec, "name").value_or("");
        gtk_file_filter_set_name(filter, name.c_str());
        if (spec.contains("extensions") && spec["extensions"].is_array()) {
            for (const auto& ext : spec["extensions"]) {
                if (!ext.is_string()) continue;
                std::string e = ext.get<std::string>();
                gtk_file_filter_add_pattern(filter, e == "*" ? "*" : extension_pattern(e).c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

struct ChooserCall {
    std::shared_ptr<Responder> responder;
    bool multiple = false;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
    // The dialog made for this one answer goes with it.
    const GObjectPtr<GtkNativeDialog> owned(dialog);
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        const GSListOfTextPtr files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
        Json paths = Json::array();
        for (GSList* it = files.get(); it != nullptr; it = it->next) {
            paths.push_back(std::string(static_cast<char*>(it->data)));
        }
        if (call->multiple)
            answer = paths;
        else if (!paths.empty())
            answer = paths.front();
    }
    resolve_with(call->responder, answer);
}

void show_chooser(ShellRequest& r, GtkFileChooserAction action) {
    bool directory = optional_bool(r.args, "directory", false);
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN && directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    bool multiple = action != GTK_FILE_CHOOSER_ACTION_SAVE && optional_bool(r.args, "multiple", false);
    std::string title = optional_text(r.args, "title").value_or(r.shell.app.product_name);
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), r.shell.window, action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (auto start = optional_text(r.args, "defaultPath")) {
        if (g_file_test(start->c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, start->c_str());
        } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            const GCharPtr base(g_path_get_basename(start->c_str()));
            const GCharPtr dir(g_path_get_dirname(start->c_str()));
            if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir.get());
            gtk_file_chooser_set_current_name(chooser, base.get());
        } else {
            gtk_file_chooser_set_filename(chooser, start->c_str());
        }
    }
    if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) add_filters(chooser, r.args);
    auto* call = new ChooserCall{r.responder, multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

enum class BoxKind { message, ask, confirm };

void show_box(ShellRequest& r, BoxKind kind) {
    auto message = optional_text(r.args, "message");
    if (!message) {
        r.responder->reject("the dialog needs a message");
        return;
    }
    std::string title = optional_text(r.args, "title").value_or(r.shell.app.product_name);
    std::string level = optional_text(r.args, "kind").value_or("info");
    GtkMessageType type = level == "warning" ? GTK_MESSAGE_WARNING
                          : level == "error" ? GTK_MESSAGE_ERROR
                          : kind == BoxKind::message ? GTK_MESSAGE_INFO
                                                     : GTK_MESSAGE_QUESTION;
    GtkButtonsType buttons = kind == BoxKind::message ? GTK_BUTTONS_OK
                             : kind == BoxKind::ask   ? GTK_BUTTONS_YES_NO
                                                      : GTK_BUTTONS_OK_CANCEL;
    GtkWidget* box = gtk_message_dialog_new(r.shell.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                            buttons, "%s", message->c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    struct BoxCall {
        std::shared_ptr<Responder> responder;
        BoxKind kind;
    };
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* call = static_cast<BoxCall*>(data);
            bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
            if (call->kind == BoxKind::message)
                resolve_with(call->responder, nullptr);
            else
                resolve_with(call->responder, yes);
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        new BoxCall{r.responder, kind}, [](gpointer data, GClosure*) { delete static_cast<BoxCall*>(data); },
        GConnectFlags{});
    gtk_widget_show(box);
}

}  // namespace

ShellPlugin dialog_plugin() {
    ShellPlugin plugin{"dialog", {page_scripts::alert_confirm}, {}};
    auto& ops = plugin.operations;
    ops.emplace_back("shell:dialog.open", [](ShellRequest& r) { show_chooser(r, GTK_FILE_CHOOSER_ACTION_OPEN); });
    ops.emplace_back("shell:dialog.save", [](ShellRequest& r) { show_chooser(r, GTK_FILE_CHOOSER_ACTION_SAVE); });
    ops.emplace_back("shell:dialog.message", [](ShellRequest& r) { show_box(r, BoxKind::message); });
    ops.emplace_back("shell:dialog.ask", [](ShellRequest& r) { show_box(r, BoxKind::ask); });
    ops.emplace_back("shell:dialog.confirm", [](ShellRequest& r) { show_box(r, BoxKind::confirm); });
    return plugin;
}

}  // namespace orvane::platform::gui
