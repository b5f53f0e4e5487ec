// The shell's built-in operations: application information and the window calls the page's
// window-size memory uses (sizes in physical pixels: logical size times the scale factor), the
// names of the window calls it is refused, and the guard that keeps the page's own script off the
// window.
#include <webkit2/webkit2.h>

#include <cmath>

#include "platform/gui/glib_ptr.h"

#include "page_scripts.h"
#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {

namespace {

Json physical_size(ShellState& shell) {
    int width = 0, height = 0;
    gtk_window_get_size(shell.window, &width, &height);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell.window));
    return Json{{"width", width * scale}, {"height", height * scale}};
}

void add(ShellState& shell, const char* name, ShellOperation op) { shell.operations.emplace(name, std::move(op)); }

// Reads a size argument: a positive finite number.
std::optional<double> positive_number(const Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_number()) return std::nullopt;
    double value = it->get<double>();
    if (!std::isfinite(value) || value < 1) return std::nullopt;
    return value;
}

// Window calls the page may not make: its title, minimizing, closing, position, size limits,
// decorations, full screen, always on top, visibility, focus and dragging.
constexpr const char* refused_window_operations[] = {
    "shell:window.set_title",       "shell:window.minimize",      "shell:window.close",
    "shell:window.unminimize",      "shell:window.set_position",  "shell:window.set_min_size",
    "shell:window.set_max_size",    "shell:window.set_decorations", "shell:window.set_fullscreen",
    "shell:window.set_always_on_top", "shell:window.show",        "shell:window.hide",
    "shell:window.set_focus",       "shell:window.start_dragging",
};

}  // namespace

void add_core_operations(ShellState& shell) {
    add(shell, "shell:app.version", [](ShellRequest& r) { resolve_with(r.responder, r.shell.app.version); });
    add(shell, "shell:app.name", [](ShellRequest& r) { resolve_with(r.responder, r.shell.app.product_name); });
    add(shell, "shell:app.identifier", [](ShellRequest& r) { resolve_with(r.responder, r.shell.app.identifier); });
    add(shell, "shell:app.shell_version", [](ShellRequest& r) {
        resolve_with(r.responder, std::to_string(webkit_get_major_version()) + "." +
                                      std::to_string(webkit_get_minor_version()) + "." +
                                      std::to_string(webkit_get_micro_version()));
    });

    add(shell, "shell:window.maximize", [](ShellRequest& r) {
        gtk_window_maximize(r.shell.window);
        resolve_with(r.responder, nullptr);
    });
    add(shell, "shell:window.unmaximize", [](ShellRequest& r) {
        gtk_window_unmaximize(r.shell.window);
        resolve_with(r.responder, nullptr);
    });
    add(shell, "shell:window.is_maximized",
        [](ShellRequest& r) { resolve_with(r.responder, static_cast<bool>(gtk_window_is_maximized(r.shell.window))); });
    add(shell, "shell:window.inner_size", [](ShellRequest& r) { resolve_with(r.responder, physical_size(r.shell)); });
    add(shell, "shell:window.scale_factor", [](ShellRequest& r) {
        resolve_with(r.responder, gtk_widget_get_scale_factor(GTK_WIDGET(r.shell.window)));
    });
    add(shell, "shell:window.title",
        [](ShellRequest& r) { resolve_with(r.responder, std::string(gtk_window_get_title(r.shell.window))); });
    add(shell, "shell:window.set_size", [](ShellRequest& r) {
        auto width = positive_number(r.args, "width");
        auto height = positive_number(r.args, "height");
        if (!width || !height) {
            r.responder->reject("set_size needs a positive width and height");
            return;
        }
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(r.shell.window));
        // The geometry hints keep the window at its minimum whatever is asked.
        gtk_window_resize(r.shell.window, std::max(1, static_cast<int>(std::lround(*width / scale))),
                          std::max(1, static_cast<int>(std::lround(*height / scale))));
        resolve_with(r.responder, nullptr);
    });
    // The window operations the page is not granted are known by name, so that a page asking for
    // one is refused by the grants rather than told it does not exist; none of them has a body.
    for (const char* name : refused_window_operations)
        add(shell, name, [name = std::string(name)](ShellRequest& r) { r.responder->reject(not_allowed_text(name)); });
}

void install_window_guard(WebKitUserContentManager* manager) {
    const WebKitUserScriptPtr script(webkit_user_script_new(page_scripts::window_guard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                            nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

// The window's size reaches the page after each change; GTK reports the asked size before the
// clamped one, so the event waits for the sizes to settle. A change is noted as it is reported
// (GTK's size is already the reported one in the handler): sizes that settle back at the size last
// told still give an event, so the page never keeps a size it saw on the way (the window
// manager's maximize and unmaximize can both land within the wait).
void install_resize_events(ShellState& shell) {
    g_signal_connect(shell.window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto& shell = *static_cast<ShellState*>(data);
                         if (physical_size(shell) != shell.last_resize) shell.resize_changed = true;
                         if (shell.resize_timer != 0) g_source_remove(shell.resize_timer);
                         shell.resize_timer = g_timeout_add(
                             80,
                             [](gpointer d) -> gboolean {
                                 auto& s = *static_cast<ShellState*>(d);
                                 s.resize_timer = 0;
                                 Json size = physical_size(s);
                                 if (s.resize_changed || size != s.last_resize) {
                                     s.resize_changed = false;
                                     s.last_resize = size;
                                     emit_page_event(s, "orvane://resize", size);
                                 }
                                 return G_SOURCE_REMOVE;
                             },
                             data);
                         return FALSE;
                     }),
                     &shell);
}

}  // namespace orvane::platform::gui
