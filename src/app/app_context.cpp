/*
 * Fills the AppSpec that the shell runs from: constants from the generated config become owned
 * strings, the icon bytes are copied in, and page requests are routed to the embedded files. The
 * grants are built beside the window because the two must name the same label. Nothing here reads
 * the disk or the environment, so each call gives an equal context.
 */
#include "app/app_context.h"

#include <algorithm>
#include <iterator>

#include "app_config.h"
#include "app/page_files.h"

namespace orvane {

namespace {

// Adapts the embedded-file lookup to the shell's PageFile. A path the lookup does not answer stays
// nullopt, leaving the reply for a missing page to the shell.
std::optional<platform::gui::PageFile> serve_embedded_page(std::string_view request_path) {
    auto answer = answer_page_request(embedded_page_files(), request_path);
    if (!answer) return std::nullopt;
    return platform::gui::PageFile{std::move(answer->body), std::move(answer->content_type)};
}

// The shell operations the page in window "main" may call; the program's own commands need no
// grant. Names sorted.
std::vector<std::string> granted_operations() {
    std::vector<std::string> ops = {
        "shell:app.identifier",     "shell:app.name",          "shell:app.shell_version",
        "shell:app.version",        "shell:dialog.ask",        "shell:dialog.confirm",
        "shell:dialog.message",     "shell:dialog.open",       "shell:dialog.save",
        "shell:fs.exists",          "shell:fs.mkdir",          "shell:fs.read_dir",
        "shell:fs.read_file",       "shell:fs.read_text_file", "shell:opener.open_url",
        "shell:window.inner_size",  "shell:window.is_maximized", "shell:window.maximize",
        "shell:window.scale_factor", "shell:window.set_size",  "shell:window.title",
        "shell:window.unmaximize",
    };
    // Keeps the order promised above even when a new name is entered out of place.
    std::sort(ops.begin(), ops.end());
    return ops;
}

}  // namespace

platform::gui::AppSpec create_application_context() {
    platform::gui::AppSpec context;
    context.product_name = std::string(config::product_name);
    context.version = std::string(config::version);
    context.version_major = config::version_major;
    context.version_minor = config::version_minor;
    context.version_patch = config::version_patch;
    context.identifier = std::string(config::identifier);
    context.window = platform::gui::WindowSpec{
        .label = std::string(config::window_label),
        .page = std::string(config::window_page),
        .title = std::string(config::window_title),
        .width = config::window_width,
        .height = config::window_height,
        .min_width = config::window_min_width,
        .min_height = config::window_min_height,
        .devtools = config::window_devtools,
    };
    context.window_icon_png.assign(std::begin(config::window_icon_png), std::end(config::window_icon_png));
    context.serve_page = &serve_embedded_page;
    // The label must be the one given to the window above, or the grants would name a window that
    // does not exist. The fs operations are granted by name, but both path lists are empty: no
    // folder is named here. The opener patterns cover mail, telephone and web addresses only.
    context.grants = platform::gui::PageGrants{
        .window_label = std::string(config::window_label),
        .operations = granted_operations(),
        .opener_allow = {"mailto:*", "tel:*", "http://*", "https://*"},
        .opener_deny = {},
        .file_system_allow = {},
        .file_system_deny = {},
    };
    context.package = platform::gui::PackageInfo{
        .name = std::string(config::product_name),
        .version = std::string(config::version),
        .description = std::string(config::description),
        .internal_name = std::string(config::internal_name),
        .authors = {std::string(config::author)},
    };
    return context;
}

}  // namespace orvane
