// The opener plug-in and the navigation policy: the view never leaves the program's page and never
// opens a second view; web, mail and phone addresses (clicked links, new windows the user's click
// asked for, or addresses the page asks for) open in the desktop's default program through GIO,
// within the opener's grants.
#include <gio/gio.h>

#include "platform/gui/main_thread.h"
#include "page_scripts.h"
#include "platform/gui/glib_ptr.h"
#include "platform/gui/plugins.h"
#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool within_opener_grants(const ShellState& shell, const std::string& uri) {
    for (const auto& denied : shell.app.grants.opener_deny)
        if (matches_pattern(denied, uri)) return false;
    for (const auto& allowed : shell.app.grants.opener_allow)
        if (matches_pattern(allowed, uri)) return true;
    return false;
}

bool is_own_page(std::string_view uri) {
    std::string_view origin = page_origin;
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto& shell = *static_cast<ShellState*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Everything else stays out of the view; a link the user followed goes to the default program.
    bool followed_link = webkit_navigation_action_is_user_gesture(action) ||
                         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    webkit_policy_decision_ignore(decision);
    if (followed_link && within_opener_grants(shell, uri)) open_external_uri(shell, uri, [](auto) {});
    return TRUE;
}

// A new window (`window.open`, a form or link aimed at another window) is never made here. Asked
// for under the user's click, its address goes to the default program like a followed link;
// without a click nothing opens.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto& shell = *static_cast<ShellState*>(data);
    if (!webkit_navigation_action_is_user_gesture(action)) return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr || *uri == '\0') return nullptr;
    open_external_uri(shell, uri, [](auto) {});
    return nullptr;
}

}  // namespace

std::string with_lower_case_scheme(std::string_view uri) {
    std::string text(uri);
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", ending at the first ":".
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !is_ascii_letter(text[0])) return text;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return text;
    }
    for (std::size_t i = 0; i < colon; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    return text;
}

void open_external_uri(ShellState& shell, const std::string& asked,
                       std::function<void(std::optional<std::string> error)> done) {
    // Schemes are case-insensitive and the grants are written in lower case.
    const std::string uri = with_lower_case_scheme(asked);
    if (!within_opener_grants(shell, uri)) {
        done("Not allowed to open url " + asked);
        return;
    }
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(std::optional<std::string>)>> cb(
                static_cast<std::function<void(std::optional<std::string>)>*>(data));
            GError* raw_error = nullptr;
            const bool opened = g_app_info_launch_default_for_uri_finish(result, &raw_error);
            const GErrorPtr error(raw_error);
            if (opened) {
                (*cb)(std::nullopt);
            } else {
                (*cb)(std::string(error != nullptr ? error->message : "failed to open"));
            }
        },
        callback);
}

void install_navigation_policy(ShellState& shell) {
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(shell.view, "create", G_CALLBACK(on_create), &shell);
}

ShellPlugin opener_plugin() {
    ShellPlugin plugin{"opener", {page_scripts::open_links}, {}};
    plugin.operations.emplace_back("shell:opener.open_url", [](ShellRequest& r) {
        auto url = optional_text(r.args, "url");
        if (!url) {
            r.responder->reject("open_url needs a url");
            return;
        }
        auto responder = r.responder;
        open_external_uri(r.shell, *url, [responder](std::optional<std::string> error) {
            if (error)
                responder->reject(*error);
            else
                resolve_with(responder, nullptr);
        });
    });
    return plugin;
}

}  // namespace orvane::platform::gui
