// Events to the page: each becomes a call of the host script's deliver(), held back while no
// page is ready, since WebKit drops scripts run before the page has loaded.
#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {

namespace {

void run_page_script(ShellState& shell, const std::string& script) {
    webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void emit_page_event(ShellState& shell, std::string_view event, const Json& payload) {
    std::string script = "window.__orvaneHost && window.__orvaneHost.deliver(" +
                         compact_json(Json(std::string(event))) + ", " + compact_json(payload) + ");";
    if (shell.page_ready && shell.view != nullptr) {
        run_page_script(shell, script);
    } else {
        shell.pending_event_scripts.push_back(std::move(script));
    }
}

void mark_page_loading(ShellState& shell) { shell.page_ready = false; }

void mark_page_ready(ShellState& shell) {
    shell.page_ready = true;
    shell.reloads_without_load = 0;
    auto pending = std::move(shell.pending_event_scripts);
    shell.pending_event_scripts.clear();
    for (const auto& script : pending) run_page_script(shell, script);
}

}  // namespace orvane::platform::gui
