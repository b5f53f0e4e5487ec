// The program's one JSON type (objects keep their keys in order), the one way a value is written
// as text, and the one way a JSON text from outside (a page call, a stored file, a tool's answer)
// is read.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane {

using Json = nlohmann::ordered_json;

}  // namespace orvane

namespace orvane::platform {

// Compact JSON text with invalid UTF-8 replaced by U+FFFD, as every answer and event is written.
std::string compact_json(const Json& value);

// The deepest nesting of arrays and objects a text read from outside may hold. Copying, writing
// and comparing a value recurse once per level, so a deeper text is refused rather than read.
inline constexpr std::size_t json_depth_limit = 128;

struct JsonReadOptions {
    std::size_t depth_limit = json_depth_limit;
    // A key given twice in the outermost object makes the text unreadable (elsewhere the later
    // value replaces the earlier one).
    bool refuse_repeated_root_keys = false;
};

// Reads one standard JSON value (no comments, white space around it allowed, nothing after it).
// Costs time linear in the text's size whatever its keys, and never recurses. Objects keep their
// keys in the order first given; a key given again keeps its first place and takes the later
// value. Error: why the text is unreadable ("…" of the JSON reader, or the nesting or repeated
// key refused).
std::expected<Json, std::string> read_json(std::string_view text, const JsonReadOptions& options = {});

}  // namespace orvane::platform
