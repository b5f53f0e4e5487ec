// What the running shell holds (window, view, operations, event queue), shared by the shell's
// units on the GTK thread, and the small helpers its operations use to read arguments and answer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/glib_ptr.h"
#include "platform/gui/shell.h"

namespace orvane::platform::gui {

struct ShellState {
    AppSpec app;
    bool automation = false;
    CommandHandler command_handler;
    std::map<std::string, ShellOperation, std::less<>> operations;
    std::vector<std::string> page_scripts;

    GtkWindow* window = nullptr;
    GObjectPtr<WebKitWebContext> context;
    WebKitWebView* view = nullptr;

    // A resize reaches the page once the window's sizes have settled, and only when they changed:
    // from the size last told, or on the way (a maximize undone before the sizes settled ends at
    // the size last told, yet the page may have seen the other size in between).
    guint resize_timer = 0;
    Json last_resize;
    bool resize_changed = false;

    // An external file drag over the view.
    struct DropState {
        bool inside = false;    // it is over the view
        bool dropping = false;  // its data has been asked for
        guint leave_timer = 0;  // a leave waits briefly: GTK sends one right before each drop
    } drop;

    // Expires when the shell ends, for work that comes back to the GTK thread later.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // Events wait here while no page is ready to take them.
    bool page_ready = false;
    std::vector<std::string> pending_event_scripts;
    // Loads of the page after its web process ended that have not finished since.
    int reloads_without_load = 0;
};

inline constexpr std::string_view page_origin = "orvane://localhost";

// The refusal of an operation the grants do not name.
inline std::string not_allowed_text(std::string_view operation) {
    return "Command " + std::string(operation) + " not allowed by ACL";
}

inline void resolve_with(const std::shared_ptr<Responder>& responder, const Json& value) {
    responder->resolve(compact_json(value));
}

// Optional arguments of the shell's own operations: absent or null gives the fallback.
inline std::optional<std::string> optional_text(const Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

inline bool optional_bool(const Json& args, const char* key, bool fallback) {
    if (!args.is_object()) return fallback;
    auto it = args.find(key);
    if (it == args.end() || !it->is_boolean()) return fallback;
    return it->get<bool>();
}

// A page call's JSON text with each escaped lone UTF-16 surrogate (a high one such as "\ud800"
// not followed by a low one, or a low one alone) turned into "\ufffd", the way the web platform
// turns a lone surrogate into UTF-8 everywhere else; pairs and all else stay as they were sent.
std::string with_lone_surrogates_replaced(std::string_view json_text);

// True when `text` matches `pattern`, whose "*" stands for any run of characters.
bool matches_pattern(std::string_view pattern, std::string_view text);

// Whether the page shown in the view comes from the program's own table.
bool view_shows_own_page(WebKitWebView* view);

// The shell's built-in operations (application information, window) and events to the page.
void add_core_operations(ShellState& shell);
void emit_page_event(ShellState& shell, std::string_view event, const Json& payload);
void mark_page_loading(ShellState& shell);
void mark_page_ready(ShellState& shell);

// `uri` with its scheme (the text before the first ":", when it is one) in lower case.
std::string with_lower_case_scheme(std::string_view uri);

// Opens `uri` with the desktop's default program if it lies within the opener's grants (its
// scheme compared in any letter case); `done` gets nothing on success or the error text.
void open_external_uri(ShellState& shell, const std::string& uri,
                       std::function<void(std::optional<std::string> error)> done);

// Parts of the window and view the shell wires up.
void register_page_scheme(ShellState& shell);
void install_page_bridge(ShellState& shell, WebKitUserContentManager* manager);
// Makes the page's own window.close, moveTo, moveBy, resizeTo and resizeBy do nothing.
void install_window_guard(WebKitUserContentManager* manager);
void install_navigation_policy(ShellState& shell);
void install_drop_target(ShellState& shell);
void install_resize_events(ShellState& shell);
// Loads the page again, at page_reloaded_address(), whenever its web process ends.
void install_page_reload(ShellState& shell);
std::string page_reloaded_address();

}  // namespace orvane::platform::gui
