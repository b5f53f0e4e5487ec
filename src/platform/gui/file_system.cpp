// The file-system plug-in: a few reading operations (and folder creation) for the page, each
// allowed only on a path within the granted scope. The configuration grants no path, so the
// page is refused every one of them; the scope check is what keeps it that way.
#include <gio/gio.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "platform/gui/plugins.h"
#include "platform/gui/glib_ptr.h"
#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {

namespace {

// An absolute path without "." or ".." parts, so that a pattern cannot be escaped.
bool plain_absolute(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> scoped_path(ShellRequest& r) {
    auto path = optional_text(r.args, "path");
    if (!path) {
        r.responder->reject("missing path");
        return std::nullopt;
    }
    const auto& grants = r.shell.app.grants;
    bool allowed = false;
    if (plain_absolute(*path)) {
        for (const auto& pattern : grants.file_system_allow) allowed = allowed || matches_pattern(pattern, *path);
        for (const auto& pattern : grants.file_system_deny)
            if (matches_pattern(pattern, *path)) allowed = false;
    }
    if (!allowed) {
        r.responder->reject("forbidden path: " + *path);
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> read_whole(ShellRequest& r, const std::string& path) {
    gchar* raw_contents = nullptr;
    gsize length = 0;
    GError* raw_error = nullptr;
    const bool read = g_file_get_contents(path.c_str(), &raw_contents, &length, &raw_error);
    const GCharPtr contents(raw_contents);
    const GErrorPtr error(raw_error);
    if (!read) {
        r.responder->reject(error->message);
        return std::nullopt;
    }
    return std::string(contents.get(), length);
}

}  // namespace

ShellPlugin file_system_plugin() {
    ShellPlugin plugin{"fs", {}, {}};
    auto& ops = plugin.operations;
    ops.emplace_back("shell:fs.exists", [](ShellRequest& r) {
        if (auto path = scoped_path(r)) resolve_with(r.responder, static_cast<bool>(g_file_test(path->c_str(), G_FILE_TEST_EXISTS)));
    });
    ops.emplace_back("shell:fs.read_text_file", [](ShellRequest& r) {
        if (auto path = scoped_path(r))
            if (auto bytes = read_whole(r, *path)) resolve_with(r.responder, *bytes);
    });
    ops.emplace_back("shell:fs.read_file", [](ShellRequest& r) {
        if (auto path = scoped_path(r)) {
            if (auto bytes = read_whole(r, *path)) {
                Json out = Json::array();
                for (unsigned char c : *bytes) out.push_back(c);
                resolve_with(r.responder, out);
            }
        }
    });
    ops.emplace_back("shell:fs.read_dir", [](ShellRequest& r) {
        auto path = scoped_path(r);
        if (!path) return;
        GError* raw_error = nullptr;
        const GDirPtr dir(g_dir_open(path->c_str(), 0, &raw_error));
        const GErrorPtr error(raw_error);
        if (!dir) {
            r.responder->reject(error->message);
            return;
        }
        Json entries = Json::array();
        while (const char* name = g_dir_read_name(dir.get())) {
            std::string full = *path + "/" + name;
            entries.push_back({{"name", name},
                               {"isDirectory", static_cast<bool>(g_file_test(full.c_str(), G_FILE_TEST_IS_DIR))},
                               {"isFile", static_cast<bool>(g_file_test(full.c_str(), G_FILE_TEST_IS_REGULAR))},
                               {"isSymlink", static_cast<bool>(g_file_test(full.c_str(), G_FILE_TEST_IS_SYMLINK))}});
        }
        resolve_with(r.responder, entries);
    });
    ops.emplace_back("shell:fs.mkdir", [](ShellRequest& r) {
        auto path = scoped_path(r);
        if (!path) return;
        bool recursive = optional_bool(r.args, "recursive", false);
        int rc = recursive ? g_mkdir_with_parents(path->c_str(), 0755) : g_mkdir(path->c_str(), 0755);
        if (rc != 0) {
            r.responder->reject(g_strerror(errno));
            return;
        }
        resolve_with(r.responder, nullptr);
    });
    return plugin;
}

}  // namespace orvane::platform::gui
