// The result records' JSON: every key in its order, null for an absent text, no white space.
#include <gtest/gtest.h>

#include <functional>

#include "app/result_records.h"
#include "support/recording_responder.h"

namespace orvane {
namespace {

// Turns result records into JSON with to_json and compares the compact text byte for byte, so a
// renamed, reordered or dropped key fails. The first test walks a table of records and the next
// two send awkward strings through the same path. The last passes a record to answer_record and
// reads back what the recording responder kept.
struct RecordCase {
    const char* name;
    // A callable rather than a finished Json, so each record is built and converted inside the
    // loop, under the trace that names its case.
    std::function<Json()> record;
    const char* bytes;
};

TEST(ResultRecords, WrittenAsCompactJsonWithEveryKeyInOrder) {
    const RecordCase cases[] = {
        {"render without output", [] { return to_json(RenderResult{false, "渲染失败", std::nullopt}); },
         R"({"success":false,"message":"渲染失败","output_path":null})"},
        {"render with output", [] { return to_json(RenderResult{true, "ok", "/x/a b.mp4"}); },
         R"({"success":true,"message":"ok","output_path":"/x/a b.mp4"})"},
        {"authorize failure", [] { return to_json(AuthorizeDirectoryResult{false, "目录为空", std::nullopt}); },
         R"({"success":false,"message":"目录为空","authorized_path":null})"},
        {"authorize success", [] { return to_json(AuthorizeDirectoryResult{true, "目录已授权并持久化", "/v"}); },
         R"({"success":true,"message":"目录已授权并持久化","authorized_path":"/v"})"},
        {"action", [] { return to_json(ActionResult{true, "ok"}); }, R"({"success":true,"message":"ok"})"},
        {"dependencies", [] { return to_json(DependencyStatus{true, false, "m"}); },
         R"({"ffmpeg_available":true,"ffprobe_available":false,"message":"m"})"},
        {"rename failure", [] { return to_json(RenameMediaFileResult{false, "目标文件已存在", std::nullopt, std::nullopt}); },
         R"({"success":false,"message":"目标文件已存在","new_path":null,"new_name":null})"},
        {"rename unchanged without stem",
         [] { return to_json(RenameMediaFileResult{true, "文件名未变化", "/v/a.mp4", std::nullopt}); },
         R"({"success":true,"message":"文件名未变化","new_path":"/v/a.mp4","new_name":null})"},
        {"authorization info empty", [] { return to_json(OutputAuthorizationInfo{true, "ok", {}, std::nullopt}); },
         R"({"success":true,"message":"ok","authorized_directories":[],"last_selected_directory":null})"},
        {"authorization info", [] { return to_json(OutputAuthorizationInfo{true, "ok", {"/a", "/b"}, "/b"}); },
         R"({"success":true,"message":"ok","authorized_directories":["/a","/b"],"last_selected_directory":"/b"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::compact_json(c.record()), c.bytes);
    }
}

TEST(ResultRecords, TextsAreEscapedOnlyWhereJsonRequires) {
    // The NUL is appended as a one-character string because construction from a char pointer stops
    // at the first NUL.
    const std::string message = std::string("C:\\clips\\\"a\"\t\n\x01/\x7f 视频") + std::string(1, '\0');
    EXPECT_EQ(platform::compact_json(to_json(ActionResult{false, message})),
              "{\"success\":false,\"message\":\"C:\\\\clips\\\\\\\"a\\\"\\t\\n\\u0001/\x7f 视频\\u0000\"}");
}

TEST(ResultRecords, InvalidUtf8IsReplacedNotThrown) {
    // The byte 0xFF never occurs in UTF-8, so U+FFFD (EF BF BD) takes its place. The literals are
    // split before "b" because b is a hex digit and would be read as part of the escape.
    EXPECT_EQ(platform::compact_json(to_json(ActionResult{false, "a\xff" "b"})),
              "{\"success\":false,\"message\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(ResultRecords, AnsweringResolvesWithTheRecordText) {
    std::shared_ptr<testing::RecordingResponder> responder;
    // The responder goes in empty and is set by make_call, so the answers given to this call can
    // be read below.
    const PageCall call = testing::make_call("x", Json::object(), responder);
    answer_record(call, to_json(RenderResult{true, "ok", std::nullopt}));
    EXPECT_EQ(responder->answers(),
              (std::vector<testing::RecordedAnswer>{{true, R"({"success":true,"message":"ok","output_path":null})"}}));
    // The same call is answered again, so the rejection is the last entry. Its text is kept plain,
    // without JSON quotes.
    reject_call(call, "plain text");
    EXPECT_EQ(responder->answers().back(), (testing::RecordedAnswer{false, "plain text"}));
}

}  // namespace
}  // namespace orvane
