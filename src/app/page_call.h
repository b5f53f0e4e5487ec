// A call from the page: a command name, its JSON arguments and the responder that answers it
// once; plus the argument readers every command uses and the way records are answered.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/gui/responder.h"
#include "platform/text/json_text.h"

namespace orvane {

using platform::gui::RawPayload;
using platform::gui::Responder;

struct PageCall {
    std::string command;
    std::variant<Json, RawPayload> payload;
    std::shared_ptr<Responder> responder;
};

// Each reader gives the value of `key`, or the whole rejection text
// ("invalid args `{key}` for command `{command}`: …").
std::expected<std::string, std::string> read_text_arg(const PageCall& call, std::string_view key);
std::expected<bool, std::string> read_bool_arg(const PageCall& call, std::string_view key);
std::expected<double, std::string> read_f64_arg(const PageCall& call, std::string_view key);
std::expected<std::uint32_t, std::string> read_u32_arg(const PageCall& call, std::string_view key);

// Resolves the call with the record written as compact JSON.
void answer_record(const PageCall& call, const Json& record);
// Rejects the call with a plain text.
void reject_call(const PageCall& call, std::string message);

}  // namespace orvane
