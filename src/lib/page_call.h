// A call from the page: a command name, its JSON arguments and the responder that answers it
// once; plus the argument readers every command uses and the way records are answered.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace orvane {

using Json = nlohmann::ordered_json;

// Answers a page call. Either method may be called from any thread; the bridge hands the answer
// to the GTK thread itself. Only the first answer counts.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json_text) = 0;  // the call's value, as JSON text
    virtual void reject(std::string message) = 0;     // the plain rejection text
};

// Bytes sent in place of JSON arguments; no command accepts them.
struct RawPayload {
    std::string bytes;
};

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

// Compact JSON text with invalid UTF-8 replaced by U+FFFD, as every answer is written.
std::string write_compact_json(const Json& value);

// Resolves the call with the record written as compact JSON.
void answer_record(const PageCall& call, const Json& record);
// Rejects the call with a plain text.
void reject_call(const PageCall& call, std::string message);

}  // namespace orvane
