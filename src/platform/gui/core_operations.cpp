// The shell's built-in operations: application information and the window calls the page's
// window-size memory uses (sizes in physical pixels: logical size times the scale factor), the
// window calls it is refused, and the guard that keeps the page's own script off the window.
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

// A whole number of logical pixels from a physical-pixel argument.
std::optional<int> logical_pixels(ShellRequest& r, const char* key, bool positive) {
    if (!r.args.is_object()) return std::nullopt;
    auto it = r.args.find(key);
    if (it == r.args.end() || !it->is_number()) return std::nullopt;
    double value = it->get<double>();
    if (!std::isfinite(value) || (positive && value < 1) || std::abs(value) > 1e6) return std::nullopt;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(r.shell.window));
    return static_cast<int>(std::lround(value / scale));
}

void set_size_limit(ShellRequest& r, GdkWindowHints hint) {
    auto width = logical_pixels(r, "width", true);
    auto height = logical_pixels(r, "height", true);
    if (!width || !height) {
        r.responder->reject("a size limit needs a positive width and height");
        return;
    }
    ShellState& shell = r.shell;
    if (hint == GDK_HINT_MIN_SIZE) {
        shell.size_limits.min_width = *width;
        shell.size_limits.min_height = *height;
    } else {
        shell.size_limits.max_width = *width;
        shell.size_limits.max_height = *height;
    }
    shell.size_limit_hints = static_cast<GdkWindowHints>(shell.size_limit_hints | hint);
    gtk_window_set_geometry_hints(shell.window, nullptr, &shell.size_limits, shell.size_limit_hints);
    resolve_with(r.responder, nullptr);
}

// An operation that switches a window state on or off by one boolean argument.
ShellOperation switch_operation(const char* key, void (*apply)(GtkWindow*, bool)) {
    return [key, apply](ShellRequest& r) {
        if (!r.args.is_object() || !r.args.contains(key) || !r.args[key].is_boolean()) {
            r.responder->reject(std::string("needs a boolean ") + key);
            return;
        }
        apply(r.shell.window, r.args[key].get<bool>());
        resolve_with(r.responder, nullptr);
    };
}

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
    // The window operations the page is not granted (title, minimizing, closing, position, size
    // limits, decorations, full screen, always on top, visibility, focus, dragging): present so
    // that a page asking for them is refused by the grants, not told they do not exist.
    add(shell, "shell:window.set_title", [](ShellRequest& r) {
        if (auto title = optional_text(r.args, "title")) gtk_window_set_title(r.shell.window, title->c_str());
        resolve_with(r.responder, nullptr);
    });
    add(shell, "shell:window.minimize", [](ShellRequest& r) {
        gtk_window_iconify(r.shell.window);
        resolve_with(r.responder, nullptr);
    });
    add(shell, "shell:window.close", [](ShellRequest& r) {
        resolve_with(r.responder, nullptr);
        gtk_window_close(r.shell.window);
    });
    add(shell, "shell:window.unminimize", [](ShellRequest& r) {
        gtk_window_deiconify(r.shell.window);
        resolve_with(r.responder, nullptr);
    });
    add(shell, "shell:window.set_position", [](ShellRequest& r) {
        auto x = logical_pixels(r, "x", false);
        auto y = logical_pixels(r, "y", false);
        if (!x || !y) {
            r.responder->reject("set_position needs an x and a y");
            return;
        }
        gtk_window_move(r.shell.window, *x, *y);
        resolve_with(r.responder, nullptr);
    });
    // The limits start as the configured minimum.
    shell.size_limits.min_width = shell.app.window.min_width;
    shell.size_limits.min_height = shell.app.window.min_height;
    add(shell, "shell:window.set_min_size", [](ShellRequest& r) { set_size_limit(r, GDK_HINT_MIN_SIZE); });
    add(shell, "shell:window.set_max_size", [](ShellRequest& r) { set_size_limit(r, GDK_HINT_MAX_SIZE); });
    add(shell, "shell:window.set_decorations", switch_operation("decorations", [](GtkWindow* w, bool on) {
            gtk_window_set_decorated(w, on);
        }));
    add(shell, "shell:window.set_fullscreen", switch_operation("fullscreen", [](GtkWindow* w, bool on) {
            if (on)
                gtk_window_fullscreen(w);
            else
                gtk_window_unfullscreen(w);
        }));
    add(shell, "shell:window.set_always_on_top", switch_operation("alwaysOnTop", [](GtkWindow* w, bool on) {
            gtk_window_set_keep_above(w, on);
        }));
    add(shell, "shell:window.show", [](ShellRequest& r) {
        gtk_widget_show(GTK_WIDGET(r.shell.window));
        resolve_with(r.responder, nullptr);
    });
    add(shell, "shell:window.hide", [](ShellRequest& r) {
        gtk_widget_hide(GTK_WIDGET(r.shell.window));
        resolve_with(r.responder, nullptr);
    });
    add(shell, "shell:window.set_focus", [](ShellRequest& r) {
        gtk_window_present(r.shell.window);
        resolve_with(r.responder, nullptr);
    });
    add(shell, "shell:window.start_dragging", [](ShellRequest& r) {
        // Moves the window with the pointer from where it is now, as a press on a title bar does.
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(r.shell.window)));
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) {
            r.responder->reject("no pointer to drag with");
            return;
        }
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(r.shell.window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
        resolve_with(r.responder, nullptr);
    });
}

void install_window_guard(WebKitUserContentManager* manager) {
    const WebKitUserScriptPtr script(webkit_user_script_new(page_scripts::window_guard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                            nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

// The window's size reaches the page after each change; GTK reports the asked size before the
// clamped one, so the event waits for the sizes to settle.
void install_resize_events(ShellState& shell) {
    g_signal_connect(shell.window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto& shell = *static_cast<ShellState*>(data);
                         if (shell.resize_timer != 0) g_source_remove(shell.resize_timer);
                         shell.resize_timer = g_timeout_add(
                             80,
                             [](gpointer d) -> gboolean {
                                 auto& s = *static_cast<ShellState*>(d);
                                 s.resize_timer = 0;
                                 Json size = physical_size(s);
                                 if (size != s.last_resize) {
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
