#include "platform/json_text.h"

namespace orvane::platform {

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace orvane::platform
