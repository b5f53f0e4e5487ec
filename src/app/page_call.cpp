/*
 * Reads named arguments out of a page call's payload and sends its answer. The typed readers look
 * the key up through one shared search, check the JSON type, and give back either the value or a
 * finished rejection text. They never answer the call themselves: sending such a text is left to
 * reject_call. Both answering functions do nothing when the call has no responder.
 */
#include "app/page_call.h"

#include <fmt/format.h>

namespace orvane {
namespace {

// How a JSON value is named when it is not what a reader expects.
std::string describe_found(const Json& value) {
    // Booleans and numbers are shown with their value, while strings, arrays and objects are named
    // by kind only, so a long argument cannot swell the message.
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("the boolean {}", value.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return fmt::format("the integer {}", value.dump());
        case Json::value_t::number_float: return fmt::format("the number {}", value.dump());
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::binary: return "binary data";
        case Json::value_t::discarded: break;
    }
    return "an unreadable value";
}

// For key "path" and command "open" the text begins "invalid args `path` for command `open`: ",
// followed by the reason.
std::string rejection(const PageCall& call, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, reason);
}

// The value stored under `key`, or the whole rejection text when the key cannot be read at all.
std::expected<const Json*, std::string> find_arg(const PageCall& call, std::string_view key) {
    if (key.empty())
        return std::unexpected(rejection(
            call, key,
            fmt::format("command {} has an argument with no name with a non-optional value", call.command)));
    // Must come before the std::get below, which would throw on a bytes payload.
    if (std::holds_alternative<RawPayload>(call.payload))
        return std::unexpected(rejection(
            call, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                        call.command, key)));
    // The pointer given back points into call.payload, so it holds only while the call lives and
    // its payload is unchanged.
    const Json& payload = std::get<Json>(call.payload);
    if (payload.is_object()) {
        // Exact byte comparison; ordered_json's own lookup would need a copy of the key.
        for (const auto& [name, value] : payload.items())
            if (name == key) return &value;
    }
    // A payload that is not an object ends here too. A key present with null does not: it is
    // found, and the reader then refuses it as "found null".
    return std::unexpected(
        rejection(call, key, fmt::format("command {} missing required key {}", call.command, key)));
}

std::string mismatch(const PageCall& call, std::string_view key, std::string_view expected, const Json& found) {
    return rejection(call, key, fmt::format("expected {}, found {}", expected, describe_found(found)));
}

}  // namespace

std::expected<std::string, std::string> read_text_arg(const PageCall& call, std::string_view key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(std::move(value.error()));
    // The type is checked first because get would throw on any other kind.
    if (!(*value)->is_string()) return std::unexpected(mismatch(call, key, "a string", **value));
    return (*value)->get<std::string>();
}

std::expected<bool, std::string> read_bool_arg(const PageCall& call, std::string_view key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(std::move(value.error()));
    // Nothing is converted: 0, 1 and "true" are all refused.
    if (!(*value)->is_boolean()) return std::unexpected(mismatch(call, key, "a boolean", **value));
    return (*value)->get<bool>();
}

std::expected<double, std::string> read_f64_arg(const PageCall& call, std::string_view key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(std::move(value.error()));
    const Json& v = **value;
    switch (v.type()) {
        // Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        case Json::value_t::number_unsigned: return static_cast<double>(v.get<std::uint64_t>());
        case Json::value_t::number_integer: return static_cast<double>(v.get<std::int64_t>());
        case Json::value_t::number_float: return v.get<double>();
        default: return std::unexpected(mismatch(call, key, "a number", v));
    }
}

std::expected<std::uint32_t, std::string> read_u32_arg(const PageCall& call, std::string_view key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(std::move(value.error()));
    const Json& v = **value;
    constexpr std::string_view expected = "an unsigned 32-bit integer";
    // Only numbers written as integers count: 5.0 and 5e0 are parsed as floats and refused.
    if (v.is_number_unsigned()) {
        // 4294967295 passes; 4294967296 falls through to the mismatch, which shows the number.
        const auto n = v.get<std::uint64_t>();
        if (n <= UINT32_MAX) return static_cast<std::uint32_t>(n);
    } else if (v.is_number_integer()) {
        // is_number_integer also holds for unsigned values, so the unsigned case has to be tested
        // first. This branch handles values stored as signed, and refuses negative ones.
        const auto n = v.get<std::int64_t>();
        if (n >= 0 && n <= static_cast<std::int64_t>(UINT32_MAX)) return static_cast<std::uint32_t>(n);
    }
    return std::unexpected(mismatch(call, key, expected, v));
}

void answer_record(const PageCall& call, const Json& record) {
    if (!call.responder) return;
    std::string text;
    try {
        text = platform::compact_json(record);
    } catch (const std::exception& e) {
        // The text is built before the responder is used, so a failure while writing it still
        // leaves the call unanswered and free to be rejected.
        call.responder->reject(e.what());
        return;
    }
    call.responder->resolve(std::move(text));
}

void reject_call(const PageCall& call, std::string message) {
    if (call.responder) call.responder->reject(std::move(message));
}

}  // namespace orvane
