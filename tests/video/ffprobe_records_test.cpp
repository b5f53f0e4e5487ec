/*
 * Feeds literal JSON texts to the ffprobe record parsers and checks either the fields they return
 * or the exact wording, and often the position, of the error. A parser hands back a std::expected,
 * so a test first establishes which side it holds and only then reads the records or the error.
 * Table-driven cases pair an input with its expected message, where an empty message stands for a
 * successful read. Message texts are compared letter for letter, so rewording an error in the
 * reader means changing the tables here too. The last test covers the float formatting style that
 * also appears in those messages.
 */
#include "video/ffprobe_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/json_records.h"

namespace orvane::video {
namespace {

// Returns a marker on success instead of touching error(), which must not be called on an expected
// that holds a value. A case that reads when it should fail then shows "(read)" against the
// expected message. It accepts only FfprobeOutput results, so tests of the other parsers read
// error().description directly.
std::string message_of(const std::expected<FfprobeOutput, JsonReadError>& result) {
    if (result) return "(read)";
    return result.error().description;
}

std::string full_text(const JsonReadError& error) {
    return error.description + " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
}

// Wraps one stream object into a complete video-probe answer.
std::string with_stream(const std::string& stream) {
    // The surrounding format object is complete and valid, so an error from the wrapped text can
    // come only from the stream passed in.
    return R"({"streams":[)" + stream + R"(],"format":{"duration":"1.0"}})";
}

// Mixes known fields with keys the records do not hold ("programs", "index", nested "tags") to
// show that unknown values of varied shapes are skipped wherever they stand. The text also ends in
// a newline, which counts as whitespace after the root object.
TEST(FfprobeRecords, ReadsRealFfprobeShapes) {
    // ffprobe 5.1 writes an empty "programs" list first and may add side data to streams.
    const std::string text = R"({
    "programs": [

    ],
    "streams": [
        {
            "index": 0,
            "codec_type": "audio",
            "tags": {"language": "und", "nested": {"deeper": [1, 2, {"x": null}]}}
        },
        {
            "codec_type": "video",
            "width": 1920,
            "height": 1080,
            "r_frame_rate": "30000/1001",
            "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}]
        }
    ],
    "format": {
        "duration": "12.345000"
    }
}
)";
    auto result = parse_ffprobe_output(text);
    // The streamed operand is evaluated only when the assertion fails, so error() is reached only
    // if there is no value. ASSERT leaves the test here, because the dereferences below need a
    // value.
    ASSERT_TRUE(result) << full_text(result.error());
    ASSERT_EQ(result->streams.size(), 2u);
    EXPECT_EQ(result->streams[0].codec_type, "audio");
    // An absent key leaves the optional field empty rather than zero.
    EXPECT_FALSE(result->streams[0].width);
    EXPECT_EQ(result->streams[1].codec_type, "video");
    EXPECT_EQ(result->streams[1].width, 1920u);
    EXPECT_EQ(result->streams[1].height, 1080u);
    EXPECT_EQ(result->streams[1].r_frame_rate, "30000/1001");
    // The list is itself optional, so it must be known to be present before it is dereferenced on
    // the next line.
    ASSERT_TRUE(result->streams[1].side_data_list);
    EXPECT_EQ((*result->streams[1].side_data_list)[0].rotation, -90.0);
    EXPECT_EQ(result->format.duration, "12.345000");
}

// The format object is required, but the duration inside it is not, so an empty object reads.
TEST(FfprobeRecords, StillImageFormatIsAnEmptyObject) {
    auto result = parse_ffprobe_output(R"({"programs":[],"streams":[{"codec_type":"video","width":4,"height":4}],"format":{}})");
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->format.duration);
}

// The name becomes part of the generated test name, so it must be unique in the table and use only
// letters, digits and underscores.
struct FieldCase {
    const char* name;
    std::string stream;
    std::string message;  // empty: reads
};

class StreamFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(StreamFieldTest, MessageOrSuccess) {
    const auto& c = GetParam();
    // Only the description is compared here, so the cases need not account for the columns added
    // by the wrapper.
    auto result = parse_ffprobe_output(with_stream(c.stream));
    if (c.message.empty()) {
        EXPECT_TRUE(result) << message_of(result);
    } else {
        EXPECT_EQ(message_of(result), c.message);
    }
}

// Integers outside the u32 range give "invalid value": 4294967295 reads and 4294967296 does not.
// An integer too big for 64 bits is treated as a float, so its error becomes "invalid type" with
// `1e20`; -0 is likewise a float. Floats are printed from their value, not their source text, so
// 1.92e3 shows as `1920.0`. Null counts as absent for these fields, yet still marks the key as
// seen, so a later repeat is a duplicate. Keys are matched after escapes are decoded and with case
// respected; unknown keys may repeat.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamFieldTest,
    ::testing::Values(
        FieldCase{"width_as_string", R"({"width":"1920"})", R"(invalid type: string "1920", expected u32)"},
        FieldCase{"width_as_float", R"({"width":1920.0})", "invalid type: floating point `1920.0`, expected u32"},
        FieldCase{"width_with_exponent", R"({"width":1.92e3})", "invalid type: floating point `1920.0`, expected u32"},
        FieldCase{"width_negative", R"({"width":-1})", "invalid value: integer `-1`, expected u32"},
        FieldCase{"width_too_large", R"({"width":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        FieldCase{"width_largest", R"({"width":4294967295})", ""},
        FieldCase{"width_beyond_64_bits", R"({"width":100000000000000000000})",
                  "invalid type: floating point `1e20`, expected u32"},
        FieldCase{"width_negative_zero", R"({"width":-0})", "invalid type: floating point `-0.0`, expected u32"},
        FieldCase{"width_null", R"({"width":null})", ""},
        FieldCase{"width_true", R"({"width":true})", "invalid type: boolean `true`, expected u32"},
        FieldCase{"width_list", R"({"width":[1]})", "invalid type: sequence, expected u32"},
        FieldCase{"width_object", R"({"width":{}})", "invalid type: map, expected u32"},
        FieldCase{"codec_type_number", R"({"codec_type":5})", "invalid type: integer `5`, expected a string"},
        FieldCase{"codec_type_escaped", R"({"codec_type":"a\"b\\c\nd"})", ""},
        FieldCase{"codec_type_twice", R"({"codec_type":"video","codec_type":"audio"})", "duplicate field `codec_type`"},
        FieldCase{"codec_type_twice_after_null", R"({"codec_type":null,"codec_type":"audio"})",
                  "duplicate field `codec_type`"},
        FieldCase{"unknown_keys_repeat", R"({"index":0,"index":1,"tags":{"a":{"b":[]}},"tags":5})", ""},
        FieldCase{"escaped_known_key", R"({"\u0077idth":"x"})", R"(invalid type: string "x", expected u32)"},
        FieldCase{"key_case_differs", R"({"Width":"x"})", ""},
        FieldCase{"side_data_not_a_list", R"({"side_data_list":{}})", "invalid type: map, expected a sequence"},
        FieldCase{"rotation_as_text", R"({"side_data_list":[{"rotation":"90"}]})",
                  R"(invalid type: string "90", expected f64)"},
        FieldCase{"string_with_control_escape", R"({"width":"a\u0001"})",
                  R"(invalid type: string "a\u{1}", expected u32)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The quoted form is required even though the content is numeric; a bare 12.5 is rejected, not
// converted to text.
TEST(FfprobeRecords, DurationMustBeText) {
    auto result = parse_ffprobe_output(R"({"streams":[],"format":{"duration":12.5}})");
    EXPECT_EQ(message_of(result), "invalid type: floating point `12.5`, expected a string");
}

TEST(FfprobeRecords, RootFieldRules) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Unlike the optional stream fields, the root fields do not accept null, and null elements
    // inside the list are refused as well. When both fields are absent, `streams` is the one
    // reported.
    const std::vector<Case> cases = {
        {R"({"streams":[],"format":null})", "invalid type: null, expected struct Format"},
        {R"({"streams":[]})", "missing field `format`"},
        {R"({})", "missing field `streams`"},
        {R"({"format":{}})", "missing field `streams`"},
        {R"({"streams":null,"format":{}})", "invalid type: null, expected a sequence"},
        {R"({"streams":[null],"format":{}})", "invalid type: null, expected struct Stream"},
        {R"({"streams":{},"format":{}})", "invalid type: map, expected a sequence"},
        {R"([])", "invalid type: sequence, expected struct FfprobeOutput"},
        {R"("x")", R"(invalid type: string "x", expected struct FfprobeOutput)"},
        {R"(null)", "invalid type: null, expected struct FfprobeOutput"},
        {R"({"streams":[],"format":{},"streams":[]})", "duplicate field `streams`"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(parse_ffprobe_output(c.text)), c.message) << c.text;
    // The key must be present, but its list may hold nothing.
    auto empty = parse_ffprobe_output(R"({"streams":[],"format":{}})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->streams.empty());
}

TEST(FfprobeRecords, SyntaxErrorsAndPositions) {
    struct Case {
        std::string text;
        std::string full;  // message with line and column
    };
    // Lines count from 1, and the column is the number of bytes consumed on the current line, so
    // empty input ends at column 0. In `{"streams":[],"format":{}} x` the object closes at column
    // 26, the space is 27 and the stray x is reported at 28. A bad character is included in the
    // count: in `tru}` the brace at column 32 is blamed, while `nul` cut short ends at 31. A
    // leading byte order mark is not skipped. Values under the unknown key "a" are still checked
    // for syntax, although their content is dropped.
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"streams")", "EOF while parsing an object at line 1 column 10"},
        {R"({"streams":)", "EOF while parsing a value at line 1 column 11"},
        {R"({"streams":[)", "EOF while parsing a list at line 1 column 12"},
        {R"({"streams":[],)", "EOF while parsing a value at line 1 column 14"},
        {R"({"streams":[],"format":{}})" "\n", ""},
        {R"({"streams":[],"format":{}} x)", "trailing characters at line 1 column 28"},
        {R"({"streams":[],"format":{}}{})", "trailing characters at line 1 column 27"},
        {"{\n\"streams\": [],\n\"format\": {}\n}\n\n  ", ""},
        {"{\n\"streams\": [],\n\"format\": {}\n}\n,", "trailing characters at line 5 column 1"},
        {R"({"streams" [],"format":{}})", "expected `:` at line 1 column 12"},
        {R"({"streams":[] "format":{}})", "expected `,` or `}` at line 1 column 22"},
        {R"({"streams":[{} {}],"format":{}})", "expected `,` or `]` at line 1 column 16"},
        {R"({"streams":[{},],"format":{}})", "trailing comma at line 1 column 16"},
        {R"({"streams":[],"format":{},})", "trailing comma at line 1 column 27"},
        {R"({"streams":[],"format":{"a":tru}})", "expected ident at line 1 column 32"},
        {R"({"streams":[],"format":{"a":nul)", "EOF while parsing a value at line 1 column 31"},
        {R"({"streams":[],"format":{"a":x}})", "expected value at line 1 column 29"},
        {R"({"streams":[],"format":{"a":}})", "expected value at line 1 column 29"},
        {R"({"streams":[],"format":{"a":"b)", "EOF while parsing a string at line 1 column 30"},
        {R"({"streams":[],"format":{"a":"\q"}})", "invalid escape at line 1 column 31"},
        {R"({"streams":[],"format":{"a":"\u12g4"}})", "invalid escape at line 1 column 34"},
        {R"({"streams":[],"format":{"a":-}})", "invalid number at line 1 column 30"},
        {R"({"streams":[],"format":{"a":1.}})", "invalid number at line 1 column 31"},
        {R"({"streams":[],"format":{"a":01}})", "invalid number at line 1 column 30"},
        {R"({"streams":[],"format":{"a":1e999}})", "number out of range at line 1 column 33"},
        {R"({"streams":[],"format":{"a":1}, 5:1})", "key must be a string at line 1 column 33"},
        {R"({"streams":[],"format":{"a":"\uDC00"}})", "lone leading surrogate in hex escape at line 1 column 35"},
        {R"({"streams":[],"format":{"a":"\uD800\u0041"}})",
         "lone leading surrogate in hex escape at line 1 column 41"},
        {R"({"streams":[],"format":{"a":"\uD800x"}})", "unexpected end of hex escape at line 1 column 36"},
        {"{\"streams\":[],\"format\":{\"a\":\"\x01\"}}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 30"},
        {"{\"streams\":[],\"format\":{\"a\":\"\xFF\"}}", "invalid unicode code point at line 1 column 30"},
        {"\xEF\xBB\xBF{\"streams\":[],\"format\":{}}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto result = parse_ffprobe_output(c.text);
        // An empty expectation means the text must read, which covers whitespace and newlines
        // after the root object.
        if (c.full.empty()) {
            EXPECT_TRUE(result) << c.text << " -> " << full_text(result.error());
        } else {
            // A wrongly successful read ends the whole test here, since error() below would be
            // invalid; a mere text mismatch lets the remaining cases run.
            ASSERT_FALSE(result) << c.text;
            EXPECT_EQ(full_text(result.error()), c.full) << c.text;
        }
    }
}

TEST(FfprobeRecords, RecordErrorsCarryThePlaceWhereReadingStopped) {
    auto result = parse_ffprobe_output("{\n  \"streams\": [\n    {\"width\": -1}\n  ]\n}");
    ASSERT_FALSE(result);
    EXPECT_EQ(full_text(result.error()), "invalid value: integer `-1`, expected u32 at line 3 column 16");
    auto missing = parse_ffprobe_output("{\n\"streams\": []\n}");
    ASSERT_FALSE(missing);
    // A missing field can be known only once the object closes, so the position is that of the
    // final brace.
    EXPECT_EQ(full_text(missing.error()), "missing field `format` at line 3 column 1");
}

TEST(FfprobeRecords, UnknownValuesNestVeryDeep) {
    // Deeper than any recursive reader's stack would allow.
    const std::size_t depth = 1'000'000;
    std::string text;
    text = R"({"streams":[],"format":{},"deep":)";
    // Even levels open a list and odd levels an object, so both kinds of nesting are exercised. At
    // depth 4 the finished value would be `[{"k":[{"k":null}]}]`.
    for (std::size_t i = 0; i < depth; ++i) text += (i % 2 == 0) ? "[" : R"({"k":)";
    text += "null";
    // Closes in reverse order, using the same parity test so that each bracket matches its opener.
    // The comparison happens before the decrement, so the unsigned index runs from depth - 1 down
    // to 0 and the loop stops without using a wrapped value.
    for (std::size_t i = depth; i-- > 0;) text += (i % 2 == 0) ? "]" : "}";
    text += "}";
    auto result = parse_ffprobe_output(text);
    EXPECT_TRUE(result) << full_text(result.error());

    std::string unclosed = R"({"streams":[],"format":{},"deep":)";
    // With nothing but open lists at the end of input, the innermost container decides the
    // message: a list, not the root object.
    unclosed.append(depth, '[');
    auto broken = parse_ffprobe_output(unclosed);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().description, "EOF while parsing a list");
}

TEST(ProbeOutputRecord, ReadsCodecFields) {
    // The two adjacent raw literals join into one JSON text. It has no "format" key, which this
    // parser does not require, and the unknown "extra" list is skipped.
    auto result = parse_probe_output(
        R"({"programs":[],"streams":[{"codec_name":"h264","profile":"High","level":-99,"pix_fmt":"yuv420p",)"
        R"("color_space":"bt709","color_transfer":"bt709","color_primaries":"bt709","extra":[1]}]})");
    ASSERT_TRUE(result) << full_text(result.error());
    ASSERT_EQ(result->streams.size(), 1u);
    const auto& s = result->streams[0];
    EXPECT_EQ(s.codec_name, "h264");
    EXPECT_EQ(s.profile, "High");
    EXPECT_EQ(s.level, -99);
    EXPECT_EQ(s.pix_fmt, "yuv420p");
    EXPECT_EQ(s.color_space, "bt709");
    EXPECT_EQ(s.color_transfer, "bt709");
    EXPECT_EQ(s.color_primaries, "bt709");

    struct Case {
        std::string text;
        std::string message;
    };
    // The level is a signed 32-bit number, and the two range cases lie exactly one step outside
    // its limits.
    const std::vector<Case> cases = {
        {"{}", "missing field `streams`"},
        {R"({"streams":[{"level":2147483648}]})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"streams":[{"level":-2147483649}]})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"streams":[{"level":"41"}]})", R"(invalid type: string "41", expected i32)"},
        {R"({"streams":[{"level":4.1}]})", "invalid type: floating point `4.1`, expected i32"},
    };
    for (const auto& c : cases) {
        auto r = parse_probe_output(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().description, c.message) << c.text;
    }
    // Both i32 limits must read, and a stream without the key must leave the level empty.
    auto extremes = parse_probe_output(R"({"streams":[{"level":-2147483648},{"level":2147483647},{}]})");
    ASSERT_TRUE(extremes);
    // The digits 2147483648 exceed a 32-bit int, so the literal takes a wider signed type before
    // negation and the comparison stays exact.
    EXPECT_EQ(extremes->streams[0].level, -2147483648);
    EXPECT_EQ(extremes->streams[1].level, 2147483647);
    EXPECT_FALSE(extremes->streams[2].level);
}

// Here a null list is accepted and kept distinct from an empty one: `[]` gives a present list with
// no elements, while null leaves the optional empty. That is why the first case checks the result,
// then the list, then its size.
TEST(AudioProbeOutputRecord, StreamsAreOptional) {
    auto empty_list = parse_audio_probe_output(R"({"streams":[]})");
    ASSERT_TRUE(empty_list);
    ASSERT_TRUE(empty_list->streams);
    EXPECT_TRUE(empty_list->streams->empty());
    auto null_list = parse_audio_probe_output(R"({"streams":null})");
    ASSERT_TRUE(null_list);
    EXPECT_FALSE(null_list->streams);
    auto rate = parse_audio_probe_output(R"({"programs":[],"streams":[{"sample_rate":"44100"}]})");
    ASSERT_TRUE(rate);
    EXPECT_EQ((*rate->streams)[0].sample_rate, "44100");
    // The sample rate is kept as text, so a bare number is an error even though its digits would
    // be the same.
    auto number = parse_audio_probe_output(R"({"streams":[{"sample_rate":44100}]})");
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error().description, "invalid type: integer `44100`, expected a string");
}

TEST(ShortestFloatText, MatchesTheReaderStyle) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole values keep a trailing ".0", and negative zero keeps its sign. The cases pin where the
    // notation changes: 1e15 is written out in digits but 1e16 uses an exponent, and 1e-5 is
    // written out but 1e-6 is not. Exponents carry no plus sign or padding.
    const Case cases[] = {{1920.0, "1920.0"}, {12.5, "12.5"}, {1e20, "1e20"}, {1.5e-7, "1.5e-7"},
                          {0.0001, "0.0001"}, {1e-5, "0.00001"}, {1e-6, "1e-6"}, {-0.0, "-0.0"},
                          {0.1, "0.1"}, {1e16, "1e16"}, {1e15, "1000000000000000.0"}, {123456.789, "123456.789"},
                          {1.25e300, "1.25e300"}, {-4.1, "-4.1"}};
    for (const auto& c : cases) EXPECT_EQ(shortest_float_text(c.value), c.text);
}

}  // namespace
}  // namespace orvane::video
