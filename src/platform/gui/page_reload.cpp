// The page loaded again after its web process ends (a crash of the engine or of its renderer,
// the process killed, memory exhausted): the window would otherwise stay frozen on what it last
// showed. The page is told by its address that it was reloaded. What the earlier page was
// waiting for still ends on the native side; its answers reach nothing.
#include <cstdio>
#include <string>

#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {

namespace {

// A page that cannot finish loading this many times in a row is not loaded again.
constexpr int reload_attempts = 3;

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
    }
    return "ended";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& shell = *static_cast<ShellState*>(data);
    mark_page_loading(shell);
    const bool again = shell.reloads_without_load < reload_attempts;
    std::fprintf(stderr, "[SHELL] the page's web process %s; %s\n", reason_text(reason),
                 again ? "loading the page again" : "the page is not loaded again");
    std::fflush(stderr);
    if (!again) return;
    ++shell.reloads_without_load;
    webkit_web_view_load_uri(view, page_reloaded_address().c_str());
}

}  // namespace

std::string page_reloaded_address() { return std::string(page_origin) + "/?reloaded=1"; }

void install_page_reload(ShellState& shell) {
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
}

}  // namespace orvane::platform::gui
