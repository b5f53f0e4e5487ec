/*
 * Splits and builds path texts by looking at bytes alone. The name, extension and stem functions
 * all start from the same final component and refuse the same ones, and the last two share one
 * rule for the dot, so their answers fit together: "a/b.tar.gz" gives the extension "gz" and the
 * stem "b.tar".
 */
#include "platform/files/path_rules.h"

namespace orvane::platform {

namespace {

// A path of separators alone, such as "//", becomes empty; path_parent uses that to recognise a
// root.
std::string_view without_trailing_separators(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The final component as written, or empty when the path is empty or a root.
std::string_view final_component(std::string_view path) {
    const std::string_view trimmed = without_trailing_separators(path);
    const auto slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

bool names_a_file(std::string_view component) {
    return !component.empty() && component != "." && component != "..";
}

// Position of the dot that starts the extension, or npos when the component has none.
std::size_t extension_dot(std::string_view component) {
    const auto dot = component.rfind('.');
    // A dot at position 0 marks a hidden file, not an extension. In "..a" the last dot is at
    // position 1, so the extension is "a".
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

}  // namespace

std::optional<std::string> path_file_name(std::string_view path) {
    const std::string_view component = final_component(path);
    if (!names_a_file(component)) return std::nullopt;
    return std::string(component);
}

std::optional<std::string> path_extension(std::string_view path) {
    const std::string_view component = final_component(path);
    if (!names_a_file(component)) return std::nullopt;
    const auto dot = extension_dot(component);
    if (dot == std::string_view::npos) return std::nullopt;
    return std::string(component.substr(dot + 1));
}

std::optional<std::string> path_stem(std::string_view path) {
    const std::string_view component = final_component(path);
    if (!names_a_file(component)) return std::nullopt;
    const auto dot = extension_dot(component);
    return std::string(dot == std::string_view::npos ? component : component.substr(0, dot));
}

std::optional<std::string> path_parent(std::string_view path) {
    const std::string_view trimmed = without_trailing_separators(path);
    if (trimmed.empty()) return std::nullopt;  // empty, or nothing but separators: a root
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    // Runs of separators are dropped here too: "a//b" is cut to "a/" and then "a". For "//c"
    // nothing remains, which means the parent is the root.
    const std::string_view parent = without_trailing_separators(trimmed.substr(0, slash));
    if (parent.empty()) return std::string("/");
    return std::string(parent);
}

std::string path_join(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    // An empty folder gets no separator, since "/name" would point at the root instead of the
    // current folder.
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

std::string ffmpeg_path_arg(std::string_view path) {
    // An empty path stays empty; "./" in front would turn it into the current folder.
    if (path.empty() || path.front() == '/') return std::string(path);
    std::string arg = "./";
    arg += path;
    return arg;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace orvane::platform
