// Path texts on Linux, read the way the engine needs them: "/" is the only separator (a backslash
// is an ordinary file-name byte), and the final component's extension, stem and parent follow one
// set of rules shared by every render. Pure text work: nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// The final component, trailing separators ignored. None for an empty path, a root ("/", "//")
// and a final "." or "..", which name no file.
std::optional<std::string> path_file_name(std::string_view path);

// The text after the last "." of the final component; may be empty ("clip." has the extension "").
// None when there is no final component, when it has no "." ("clip") or when its only "." is its
// first byte (".mp4").
std::optional<std::string> path_extension(std::string_view path);

// The final component without its extension (".mp4" stays ".mp4", "clip." gives "clip"), or none
// when there is no final component.
std::optional<std::string> path_stem(std::string_view path);

// The path without its final component and the separators before it: "a/b/c.mp4" gives "a/b",
// "/c.mp4" gives "/", a bare "c.mp4" gives "" (the current folder). None for an empty path and a
// root, which have no parent.
std::optional<std::string> path_parent(std::string_view path);

// Whether `text` holds a NUL byte. The system reads a name (or an argument) up to its first NUL,
// so such a text would be taken for a shorter, other one: every call that hands a path to the
// system refuses it.
bool holds_nul(std::string_view text);

// `folder` and `name` joined by one "/"; an empty folder gives `name` alone.
std::string path_join(std::string_view folder, std::string_view name);

// The form in which a path reaches FFmpeg or ffprobe as an input or output: a relative path gets
// "./" in front, so that a name such as "-x.mp4" is never read as an option and "pipe:1.mkv" never
// as a protocol. It names the same file; an absolute path stays as it is, so FFmpeg's messages
// show it as the user gave it.
std::string ffmpeg_path_arg(std::string_view path);

}  // namespace orvane::platform
