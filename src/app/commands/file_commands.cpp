/*
 * Renames a media file, opens a finished video or shows a file in its folder. Each job first
 * passes the page's path through validate_existing_file and from then on works with the resolved
 * path, not the text received. Refusals and system failures come back as records with success
 * false and a message for the user, while an unreadable argument is a command error. Renaming
 * works on the file system directly; the other two go through the context's desktop calls.
 */
#include "app/commands/file_commands.h"

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "platform/files/exclusive_file.h"
#include "platform/files/path_status.h"
#include "platform/files/path_rules.h"
#include "platform/text/text_case.h"
#include "platform/text/unicode_trim.h"
#include "platform/text/utf8_text.h"

namespace orvane {
namespace {

constexpr std::array kPreviewExtensions{"mp4", "mov", "mkv", "m4v", "avi", "webm"};

// Characters that may not stand in a file name on any desktop the page's users share files
// with, and the control characters (C0, DEL, C1), each become "_".
std::string clean_stem(std::string_view stem) {
    // Works on bytes: those of a multi-byte UTF-8 character are all 0x80 or above, so they never
    // match the ASCII tests and are copied unchanged. "a/b:c" becomes "a_b_c".
    std::string cleaned;
    cleaned.reserve(stem.size());
    for (std::size_t i = 0; i < stem.size(); ++i) {
        const auto byte = static_cast<unsigned char>(stem[i]);
        if (std::string_view("\"*/:<>?\\|").find(static_cast<char>(byte)) != std::string_view::npos || byte <= 0x1F ||
            byte == 0x7F) {
            cleaned += '_';
        } else if (byte == 0xC2 && i + 1 < stem.size() && static_cast<unsigned char>(stem[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(stem[i + 1]) <= 0x9F) {
            cleaned += '_';  // U+0080..U+009F
            ++i;
        } else {
            cleaned += static_cast<char>(byte);
        }
    }
    return cleaned;
}

// ". ." and the like: a name of nothing but dots and blanks would hide the file (a leading dot)
// or name no file anyone could tell apart.
bool is_dots_and_blanks(std::string_view stem) {
    std::string without_dots;
    for (const char c : stem)
        if (c != '.') without_dots += c;
    return platform::trim_unicode_white_space(without_dots).empty();
}

RenameMediaFileResult rename_failure(std::string message) {
    return RenameMediaFileResult{false, std::move(message), std::nullopt, std::nullopt};
}

}  // namespace

// Gives the resolved path of a regular file, or a message for the user. Surrounding white space is
// dropped first, and a folder or device is refused even though it exists.
std::expected<std::string, std::string> validate_existing_file(std::string_view path) {
    const std::string trimmed(platform::trim_unicode_white_space(path));
    if (trimmed.empty()) return std::unexpected(std::string("路径为空"));
    auto canonical = platform::real_path(trimmed);
    if (!canonical) return std::unexpected(fmt::format("文件不存在或不可访问: {}", canonical.error().text()));
    const auto kind = platform::path_kind(*canonical);
    if (!kind || *kind != platform::PathKind::regular_file) return std::unexpected(std::string("目标不是文件"));
    return std::move(*canonical);
}

namespace {

RenameMediaFileResult rename_media_file(std::string_view path, std::string_view new_stem) {
    auto source = validate_existing_file(path);
    if (!source) return rename_failure(std::move(source.error()));

    const std::string_view trimmed = platform::trim_unicode_white_space(new_stem);
    if (trimmed.empty()) return rename_failure("文件名不能为空");
    const std::string cleaned = clean_stem(trimmed);
    // Trailing dots go before the extension is added: "clip.." on an .mp4 file gives "clip.mp4",
    // not "clip...mp4".
    std::string stem(platform::trim_unicode_white_space(cleaned));
    while (!stem.empty() && stem.back() == '.') stem.pop_back();
    // Both tests are needed: "..." is empty by now, but ". ." has become ". ", which only the
    // second one catches.
    if (stem.empty() || is_dots_and_blanks(stem)) return rename_failure("文件名非法");

    const auto folder = platform::path_parent(*source);
    if (!folder) return rename_failure("无法定位文件目录");
    std::string name = stem;
    // The source's extension is always the one appended, so a rename cannot change the file type:
    // "b.mov" for a.mp4 gives "b.mov.mp4". An extension that is not valid UTF-8 is left off.
    if (const auto extension = platform::path_extension(*source);
        extension && !extension->empty() && platform::is_valid_utf8(*extension))
        name += "." + *extension;
    const std::string target = platform::path_join(*folder, name);
    // The page keeps using the path it is given; a replaced byte would make it name another file.
    if (!platform::is_valid_utf8(target)) return rename_failure("新文件路径不是有效的 UTF-8 文本，无法重命名");

    // Must come before the existence test, which would otherwise find the file itself and report
    // an unchanged name as taken. A stem that is not valid UTF-8 is left out of the answer.
    if (target == *source) {
        auto current_stem = platform::path_stem(*source);
        if (current_stem && !platform::is_valid_utf8(*current_stem)) current_stem.reset();
        return RenameMediaFileResult{true, "文件名未变化", *source, std::move(current_stem)};
    }
    if (platform::path_kind(target)) return rename_failure("目标文件已存在");
    // No-replace rename: a file that appeared at the target since the test above is kept.
    if (auto moved = platform::rename_without_replacing(*source, target); !moved) {
        // The same message as the earlier test gives, so the page sees one answer whether the
        // target was there before or appeared in between.
        if (moved.error().code == EEXIST) return rename_failure("目标文件已存在");
        return rename_failure(fmt::format("重命名失败: {}", moved.error().text()));
    }
    return RenameMediaFileResult{true, "ok", target, stem};
}

ActionResult open_output_preview(const DesktopCalls& desktop, std::string_view path) {
    auto file = validate_existing_file(path);
    if (!file) return ActionResult{false, std::move(file.error())};
    // A missing or non-UTF-8 extension becomes empty, which matches no known type and is refused;
    // clearing it also keeps stray bytes out of the message. Lower-casing lets "CLIP.MP4" through
    // as "mp4".
    auto extension = platform::path_extension(*file).value_or("");
    if (!platform::is_valid_utf8(extension)) extension.clear();
    extension = platform::ascii_lower(extension);
    bool allowed = false;
    for (std::string_view known : kPreviewExtensions) allowed = allowed || extension == known;
    if (!allowed) return ActionResult{false, fmt::format("不允许预览该文件类型: .{}", extension)};
    if (auto opened = desktop.open_with_default_application(*file); !opened)
        return ActionResult{false, fmt::format("系统打开失败: {}", opened.error())};
    return ActionResult{true, "ok"};
}

// Takes any regular file: unlike the preview, showing a file does not open it, so its extension is
// not checked.
ActionResult reveal_file_in_folder(const DesktopCalls& desktop, std::string_view path) {
    auto file = validate_existing_file(path);
    if (!file) return ActionResult{false, std::move(file.error())};
    if (auto shown = desktop.show_in_file_manager(*file); !shown)
        return ActionResult{false, fmt::format("系统打开失败: {}", shown.error())};
    return ActionResult{true, "ok"};
}

}  // namespace

CommandAnswer rename_media_file_command(const CommandContext&, const PageCall& call) {
    auto path = read_text_arg(call, "path");
    if (!path) return std::unexpected(std::move(path.error()));
    // Both arguments are read before the rename starts, so a call without "newStem" leaves the
    // file untouched.
    auto new_stem = read_text_arg(call, "newStem");
    if (!new_stem) return std::unexpected(std::move(new_stem.error()));
    return to_json(rename_media_file(*path, *new_stem));
}

CommandAnswer open_output_preview_command(const CommandContext& context, const PageCall& call) {
    auto path = read_text_arg(call, "path");
    if (!path) return std::unexpected(std::move(path.error()));
    return to_json(open_output_preview(context.desktop, *path));
}

CommandAnswer reveal_file_in_folder_command(const CommandContext& context, const PageCall& call) {
    auto path = read_text_arg(call, "path");
    if (!path) return std::unexpected(std::move(path.error()));
    // Only the desktop calls are handed on, so a context with a fake desktop exercises this path
    // without a file manager.
    return to_json(reveal_file_in_folder(context.desktop, *path));
}

}  // namespace orvane
