// The desktop shell: one GTK window whose WebKit view shows the page served from the program's
// own table, the page-call channel to the program's commands, events to the page, and the
// plug-ins (dialogs, file system, opener) that start-up registers.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/gui/responder.h"
#include "platform/text/json_text.h"

namespace orvane::platform::gui {

struct WindowSpec {
    std::string label;
    std::string page;  // served at orvane://localhost/ (the root answers with it)
    std::string title;
    int width = 0;  // logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool devtools = false;
};

struct PageFile {
    std::string body;
    std::string content_type;
};

// Answers the web view's request for a path of orvane://localhost ("/", "/_app/x.js?v=1"…);
// nothing means the page has no such file.
using PageServer = std::function<std::optional<PageFile>(std::string_view request_path)>;

// What the page in the window may call of the shell's own operations. A pattern's "*" stands for
// any rest of the text.
struct PageGrants {
    std::string window_label;             // the one window the grants apply to
    std::vector<std::string> operations;  // granted operation names, sorted
    std::vector<std::string> opener_allow;
    std::vector<std::string> opener_deny;
    std::vector<std::string> file_system_allow;  // absolute path patterns
    std::vector<std::string> file_system_deny;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string description;
    std::string internal_name;  // also the application name WebDriver sessions ask for
    std::vector<std::string> authors;
};

struct AppSpec {
    std::string product_name;
    std::string version;
    int version_major = 0, version_minor = 0, version_patch = 0;
    std::string identifier;  // names the web view's data folder
    WindowSpec window;
    std::vector<std::uint8_t> window_icon_png;  // 16x16
    PageServer serve_page;
    PageGrants grants;
    PackageInfo package;
};

struct ShellState;

// A call of one of the shell's operations, run on the GTK thread. The operation answers through
// `responder`, now or later (any thread).
struct ShellRequest {
    ShellState& shell;
    const Json& args;
    std::shared_ptr<Responder> responder;
};
using ShellOperation = std::function<void(ShellRequest&)>;

struct ShellPlugin {
    std::string name;
    std::vector<std::string> page_scripts;  // run at document start, after the host script
    std::vector<std::pair<std::string, ShellOperation>> operations;  // "shell:group.name"
};

// Hands a page call that names no shell operation to the program. Returns whether the program
// handled it (answered, or will answer); the shell answers "Command {name} not found" otherwise.
// The arguments are the JSON value the page sent, or the bytes when it sent a typed array.
using CommandHandler =
    std::function<bool(std::string command, std::variant<Json, RawPayload> args, std::shared_ptr<Responder> responder)>;

struct ShellBuilder {
    std::vector<ShellPlugin> plugins;
    CommandHandler command_handler;  // none: every command is unknown
    bool automation = false;                   // let WebKitWebDriver drive the window

    ShellBuilder& plugin(ShellPlugin p) {
        plugins.push_back(std::move(p));
        return *this;
    }
};

// Opens the display, creates the window from `app` and runs the event loop until the window
// closes. Fails (before any window exists) when no display can be opened.
std::expected<void, std::string> run_shell(ShellBuilder builder, AppSpec app);

}  // namespace orvane::platform::gui
