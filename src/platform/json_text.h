// The program's one JSON type (objects keep their keys in order) and the one way a value is
// written as text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvane {

using Json = nlohmann::ordered_json;

}  // namespace orvane

namespace orvane::platform {

// Compact JSON text with invalid UTF-8 replaced by U+FFFD, as every answer and event is written.
std::string compact_json(const Json& value);

}  // namespace orvane::platform
