// The four argument readers against the values a page can send, with the exact rejection texts.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "app/page_call.h"

namespace orvane {
namespace {

// Each test turns a piece of JSON text into a PageCall, hands it to one of the readers and
// compares either the value or the whole error text. The calls carry a null responder, since the
// readers give their result back to the caller and answer nobody. Tables hold the inputs, and
// SCOPED_TRACE names the failing one. Together the cases also fix the order of the checks: the
// key's name, then the kind of payload, then the key's presence, then the type of its value.
PageCall call_with(std::string command, std::string_view json_args) {
    return PageCall{std::move(command), Json::parse(json_args), nullptr};
}

// Wraps a reason in the frame shared by the rejections: key crf, command render_video_cmd and
// reason "expected a number, found null" give "invalid args `crf` for command `render_video_cmd`:
// expected a number, found null". A missing key goes through the same frame, so the command's name
// then appears twice.
std::string rejected(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The type of the initializer picks the expected outcome: 18u stores a number and means
// acceptance, a string literal stores a std::string and means rejection.
struct U32Case {
    const char* args;
    std::variant<std::uint32_t, std::string> expected;  // the value, or the reason of the rejection
};

TEST(ArgumentReaders, UnsignedIntegerAcceptsOnlyIntegersInRange) {
    // What counts is how the number is written, not its value: 18.0 and 5e0 are whole but parse as
    // floating point, and the latter is reported as 5.0. The limits are tried on both sides: 0 and
    // 4294967295 pass, -1 and 4294967296 do not. The last case shows that a key in other letter
    // case is a missing key.
    const U32Case cases[] = {
        {R"({"crf": 18})", 18u},
        {R"({"crf": 0})", 0u},
        {R"({"crf": 4294967295})", 4294967295u},
        {R"({"crf": 18.0})", "expected an unsigned 32-bit integer, found the number 18.0"},
        {R"({"crf": 5e0})", "expected an unsigned 32-bit integer, found the number 5.0"},
        {R"({"crf": -1})", "expected an unsigned 32-bit integer, found the integer -1"},
        {R"({"crf": 4294967296})", "expected an unsigned 32-bit integer, found the integer 4294967296"},
        {R"({"crf": "18"})", "expected an unsigned 32-bit integer, found a string"},
        {R"({"crf": null})", "expected an unsigned 32-bit integer, found null"},
        {R"({"crf": true})", "expected an unsigned 32-bit integer, found the boolean true"},
        {R"({"crf": [18]})", "expected an unsigned 32-bit integer, found an array"},
        {R"({"crf": {"v": 18}})", "expected an unsigned 32-bit integer, found an object"},
        {R"({"CRF": 18})", "command render_video_cmd missing required key crf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto got = read_u32_arg(call_with("render_video_cmd", c.args), "crf");
        if (std::holds_alternative<std::uint32_t>(c.expected)) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, std::get<std::uint32_t>(c.expected));
        } else {
            // The streamed *got is evaluated only when the assertion fails, which is just when
            // there is a value to read.
            ASSERT_FALSE(got.has_value()) << *got;
            EXPECT_EQ(got.error(), rejected("crf", "render_video_cmd", std::get<std::string>(c.expected)));
        }
    }
}

TEST(ArgumentReaders, FloatAcceptsEveryJsonNumber) {
    // Integers are converted, including both ends of the 64-bit range. 18446744073709551615 has no
    // exact double; the literal here and the reader's result both round to 18446744073709551616,
    // so the exact comparison below still holds.
    const std::pair<const char*, double> accepted[] = {
        {R"({"coverDuration": 3})", 3.0},
        {R"({"coverDuration": 2.5})", 2.5},
        {R"({"coverDuration": -9223372036854775808})", -9223372036854775808.0},
        {R"({"coverDuration": 18446744073709551615})", 18446744073709551615.0},
        {R"({"coverDuration": 1e3})", 1000.0},
        {R"({"coverDuration": -0.25})", -0.25},
    };
    for (const auto& [args, value] : accepted) {
        SCOPED_TRACE(args);
        auto got = read_f64_arg(call_with("render_video_cmd", args), "coverDuration");
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, value);
    }
    const std::pair<const char*, const char*> refused[] = {
        {R"({"coverDuration": "3"})", "expected a number, found a string"},
        {R"({"coverDuration": null})", "expected a number, found null"},
        {R"({"coverDuration": false})", "expected a number, found the boolean false"},
    };
    for (const auto& [args, reason] : refused) {
        SCOPED_TRACE(args);
        auto got = read_f64_arg(call_with("render_video_cmd", args), "coverDuration");
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), rejected("coverDuration", "render_video_cmd", reason));
    }
}

TEST(ArgumentReaders, BooleanAcceptsOnlyTrueAndFalse) {
    // Comparing the whole result with true covers both questions at once: a result that holds an
    // error is unequal to any value.
    EXPECT_EQ(read_bool_arg(call_with("render_hires_audio_cmd", R"({"overwriteOriginal": true})"), "overwriteOriginal"),
              true);
    EXPECT_EQ(read_bool_arg(call_with("render_hires_audio_cmd", R"({"overwriteOriginal": false})"), "overwriteOriginal"),
              false);
    // Nothing is converted by truthiness. If a non-empty string counted as true, the text "false"
    // would switch the option on.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"overwriteOriginal": "false"})", "expected a boolean, found a string"},
        {R"({"overwriteOriginal": "true"})", "expected a boolean, found a string"},
        {R"({"overwriteOriginal": 0})", "expected a boolean, found the integer 0"},
        {R"({"overwriteOriginal": 1})", "expected a boolean, found the integer 1"},
        {R"({"overwriteOriginal": null})", "expected a boolean, found null"},
    };
    for (const auto& [args, reason] : refused) {
        SCOPED_TRACE(args);
        auto got = read_bool_arg(call_with("render_hires_audio_cmd", args), "overwriteOriginal");
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), rejected("overwriteOriginal", "render_hires_audio_cmd", reason));
    }
}

TEST(ArgumentReaders, TextIsTakenExactlyAsSent) {
    const std::pair<const char*, std::string> accepted[] = {
        {R"({"message": "  spaced \n"})", "  spaced \n"},
        {R"({"message": ""})", ""},
        {R"({"message": "视频\\路径"})", "视频\\路径"},
        {R"({"message": "a\u0000b"})", std::string("a\0b", 3)},
    };
    for (const auto& [args, value] : accepted) {
        SCOPED_TRACE(args);
        auto got = read_text_arg(call_with("log_error", args), "message");
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, value);
    }
    auto number = read_text_arg(call_with("log_error", R"({"message": 5})"), "message");
    ASSERT_FALSE(number.has_value());
    EXPECT_EQ(number.error(), rejected("message", "log_error", "expected a string, found the integer 5"));
}

TEST(ArgumentReaders, KeyLookupIsExactAndIgnoresOtherKeys) {
    // "Path" is a decoy with another value: a lookup that ignored case could return "x" instead of
    // "a.mp4". The same call then lacks newStem, and the other keys don't affect that rejection.
    const auto call = call_with("rename_media_file_cmd", R"({"extra": 1, "Path": "x", "path": "a.mp4", "more": [1]})");
    EXPECT_EQ(read_text_arg(call, "path"), "a.mp4");
    EXPECT_EQ(read_text_arg(call, "newStem").error(),
              rejected("newStem", "rename_media_file_cmd", "command rename_media_file_cmd missing required key newStem"));
    // A key holding null is present: the rejection is about its type, not its absence.
    EXPECT_EQ(read_text_arg(call_with("log_error", R"({"message": null})"), "message").error(),
              rejected("message", "log_error", "expected a string, found null"));
}

TEST(ArgumentReaders, PayloadsThatAreNotAnObjectHaveNoKeys) {
    // The last payload has an object with the wanted key inside an array; the reader must not
    // search below the top level. All five give the missing-key text, without a word about the
    // payload's type.
    for (const char* payload : {"[]", "null", "\"message\"", "5", "[{\"message\": \"x\"}]"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(read_text_arg(call_with("log_error", payload), "message").error(),
                  rejected("message", "log_error", "command log_error missing required key message"));
    }
}

TEST(ArgumentReaders, BytesPayloadAndUnnamedKeyAreRefusedFirst) {
    PageCall raw{"probe_video_cmd", RawPayload{"\x01\x02"}, nullptr};
    EXPECT_EQ(read_text_arg(raw, "videoPath").error(),
              rejected("videoPath", "probe_video_cmd",
                       "command probe_video_cmd expected a value for key videoPath but the IPC call used a bytes payload"));
    EXPECT_EQ(read_u32_arg(raw, "crf").error(),
              rejected("crf", "probe_video_cmd",
                       "command probe_video_cmd expected a value for key crf but the IPC call used a bytes payload"));
    // An unnamed key is refused before the payload is looked at, even for a bytes payload.
    EXPECT_EQ(read_bool_arg(raw, "").error(),
              rejected("", "probe_video_cmd", "command probe_video_cmd has an argument with no name with a non-optional value"));
    // Here the payload does hold a value under the empty key, and the refusal stays the same, so
    // the name is checked before any lookup.
    EXPECT_EQ(read_f64_arg(call_with("x", R"({"": 1})"), "").error(),
              rejected("", "x", "command x has an argument with no name with a non-optional value"));
}

}  // namespace
}  // namespace orvane
