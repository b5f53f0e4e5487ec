// Command matching, at-once and task commands, and the exactly-once answer, on the program's own
// table and on a table of test commands.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "app/dispatcher.h"
#include "support/command_context.h"
#include "support/recording_responder.h"

namespace orvane {
namespace {

using testing::context_with;
using testing::make_call;
using testing::program_context;
using testing::RecordedAnswer;
using testing::RecordingResponder;

// The tests send calls through dispatch_command, which uses the program's table, or
// dispatch_command_with and the small table below, then compare what a RecordingResponder
// collected. make_call hands that responder back through its last argument. A true result means
// only that the name matched; the command itself may still be rejected. Answers of at-once
// commands can be read straight after dispatch, those of tasks only after waiting for them or
// after the TaskRunner has been destroyed.
TEST(Dispatcher, NamesThatAreNotCommandsAreReleasedUnanswered) {
    for (const char* name : {"nope", "Log_error", "log_error ", "log_erro", "LOG_ERROR", "", "log_errorlog_error",
                             "check_dependencies_but_far_longer_than_any_command_name_could_ever_be_123"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<RecordingResponder> responder;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(dispatch_command(program_context(), make_call(name, Json{{"message", "x"}}, responder)));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(responder->answers().empty());
    }
}

TEST(Dispatcher, LogErrorWritesOneLineAndAnswersNull) {
    // A line end inside the message is written as it is, so the second case covers two lines of
    // output; exactly one more is added at the end. The extra key sent along below has no effect.
    const std::pair<const char*, const char*> messages[] = {
        {"x", "[FRONTEND ERROR] x\n"},
        {"two\nlines", "[FRONTEND ERROR] two\nlines\n"},
        {"", "[FRONTEND ERROR] \n"},
        {"错误", "[FRONTEND ERROR] 错误\n"},
    };
    for (const auto& [message, line] : messages) {
        SCOPED_TRACE(message);
        std::shared_ptr<RecordingResponder> responder;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(dispatch_command(program_context(), make_call("log_error", Json{{"message", message}, {"extra", 1}}, responder)));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(responder->answers(), (std::vector<RecordedAnswer>{{true, "null"}}));
    }
}

TEST(Dispatcher, LogErrorWithABadMessageIsRejectedAndWritesNothing) {
    const std::pair<Json, const char*> bad[] = {
        {Json{{"message", 5}}, "invalid args `message` for command `log_error`: expected a string, found the integer 5"},
        {Json::object(), "invalid args `message` for command `log_error`: command log_error missing required key message"},
    };
    for (const auto& [args, text] : bad) {
        SCOPED_TRACE(text);
        std::shared_ptr<RecordingResponder> responder;
        ::testing::internal::CaptureStderr();
        // Still true, because the command was found; the failure reaches the page as a rejection.
        // The empty stderr shows that the message is checked before anything is written.
        EXPECT_TRUE(dispatch_command(program_context(), make_call("log_error", args, responder)));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(responder->answers(), (std::vector<RecordedAnswer>{{false, text}}));
    }
}

// Test commands, one of each length used below.
std::atomic<int> body_runs{0};
// Points to a latch owned by the test that dispatches waits_in_a_task. It must be set before that
// dispatch, and the latch must live until the tasks have ended, since waiting_body uses it without
// a null check.
std::latch* release_task = nullptr;

// Returns a reader's error unchanged, which makes it the text of the rejection; otherwise {"text":
// "x"} comes back as {"echo": "x"}.
CommandAnswer echo_body(const CommandContext&, const PageCall& call) {
    ++body_runs;
    auto text = read_text_arg(call, "text");
    if (!text) return std::unexpected(text.error());
    return Json{{"echo", *text}};
}
// Listed in the table both at once and as a task, so that an exception is tried on the caller's
// thread and on a task's.
CommandAnswer throwing_body(const CommandContext&, const PageCall&) {
    ++body_runs;
    throw std::runtime_error("disk on fire");
}
// Waits before it looks at the arguments, so even a call with a bad argument stays unanswered
// until the latch opens.
CommandAnswer waiting_body(const CommandContext& context, const PageCall& call) {
    release_task->wait();
    return echo_body(context, call);
}
// Answers with a number that identifies the running thread, which a test can compare with the hash
// of its own thread.
CommandAnswer thread_body(const CommandContext&, const PageCall&) {
    return Json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

// The lengths are 4, 6, 12, 15, 5 and 10. A new entry needs a length not yet used, because the
// table accepts one command per length.
constexpr std::array kTestCommands{
    CommandEntry{"echo", CommandRun::at_once, &echo_body},
    CommandEntry{"throws", CommandRun::at_once, &throwing_body},
    CommandEntry{"throws_later", CommandRun::as_task, &throwing_body},
    CommandEntry{"waits_in_a_task", CommandRun::as_task, &waiting_body},
    CommandEntry{"where", CommandRun::at_once, &thread_body},
    CommandEntry{"where_task", CommandRun::as_task, &thread_body},
};
// Being constexpr, the table is checked during compilation, where a clash of lengths stops the
// build instead of throwing. find() gives pointers into kTestCommands, so the array has to live as
// long as the table.
constexpr CommandTable kTestTable{kTestCommands};

TEST(Dispatcher, TableMatchesByLengthThenBytes) {
    EXPECT_EQ(kTestTable.find("echo"), &kTestCommands[0]);
    EXPECT_EQ(kTestTable.find("waits_in_a_task"), &kTestCommands[3]);
    EXPECT_EQ(kTestTable.find("ecHo"), nullptr);
    // The explicit length keeps the zero byte in the view. At 5 bytes the name has the length of
    // "where", so it is the comparison of bytes that refuses it.
    EXPECT_EQ(kTestTable.find(std::string_view("echo\0", 5)), nullptr);
    EXPECT_EQ(kTestTable.find("abcd"), nullptr);  // same length as "echo"
    EXPECT_EQ(kTestTable.find(std::string(200, 'e')), nullptr);
    EXPECT_EQ(program_commands().find("log_error")->run, CommandRun::at_once);
}

TEST(Dispatcher, TwoCommandsOfOneLengthAreRefused) {
    // The names share only their length of 3, and that is enough. This table is built at run time,
    // so the refusal arrives as an exception the test can catch.
    const CommandEntry clash[] = {{"abc", CommandRun::at_once, &echo_body}, {"xyz", CommandRun::at_once, &echo_body}};
    EXPECT_THROW(CommandTable{clash}, std::logic_error);
}

TEST(Dispatcher, AtOnceCommandsRunOnTheCallersThreadAndTasksElsewhere) {
    platform::TaskRunner runner;
    std::shared_ptr<RecordingResponder> here, there;
    ASSERT_TRUE(dispatch_command_with(context_with(runner), make_call("where", Json::object(), here), kTestTable));
    ASSERT_EQ(here->answers().size(), 1u);  // answered before dispatch returned
    EXPECT_EQ(here->answers()[0].text, std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    ASSERT_TRUE(dispatch_command_with(context_with(runner), make_call("where_task", Json::object(), there), kTestTable));
    // The task may still be running when dispatch returns, so its answer has to be waited for
    // before it is read.
    auto answer = there->wait_for_answer();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved);
    EXPECT_NE(answer->text, here->answers()[0].text);
}

TEST(Dispatcher, ATaskAnswersAfterItsBodyWhileShortCallsAreServedMeanwhile) {
    // The latch and the responders are declared outside the block that holds the runner, so they
    // outlive the tasks that use them.
    std::latch release(1);
    release_task = &release;
    std::shared_ptr<RecordingResponder> slow, quick, slow_bad;
    {
        platform::TaskRunner runner;
        ASSERT_TRUE(dispatch_command_with(context_with(runner), make_call("waits_in_a_task", Json{{"text", "slow"}}, slow), kTestTable));
        // A second task is not held up behind the first while that one is blocked.
        ASSERT_TRUE(dispatch_command_with(context_with(runner), make_call("waits_in_a_task", Json{{"text", 3}}, slow_bad), kTestTable));
        ASSERT_TRUE(dispatch_command_with(context_with(runner), make_call("echo", Json{{"text", "quick"}}, quick), kTestTable));
        EXPECT_EQ(quick->answers(), (std::vector<RecordedAnswer>{{true, R"({"echo":"quick"})"}}));
        // Both tasks are still held by the latch, so these checks do not depend on timing.
        EXPECT_TRUE(slow->answers().empty());
        EXPECT_TRUE(slow_bad->answers().empty());
        // Has to come before the block ends: the runner's destructor waits for the tasks, and they
        // wait for this.
        release.count_down();
    }  // the runner's end waits for both tasks
    EXPECT_EQ(slow->answers(), (std::vector<RecordedAnswer>{{true, R"({"echo":"slow"})"}}));
    EXPECT_EQ(slow_bad->answers(),
              (std::vector<RecordedAnswer>{
                  {false, "invalid args `text` for command `waits_in_a_task`: expected a string, found the integer 3"}}));
}

TEST(Dispatcher, AnExceptionBecomesOneRejection) {
    std::shared_ptr<RecordingResponder> now, later;
    {
        platform::TaskRunner runner;
        ASSERT_TRUE(dispatch_command_with(context_with(runner), make_call("throws", Json::object(), now), kTestTable));
        ASSERT_TRUE(dispatch_command_with(context_with(runner), make_call("throws_later", Json::object(), later), kTestTable));
    }  // the runner's end waits for the task
    // The rejection is the command's name followed by the exception's what() text, the same on
    // both paths.
    EXPECT_EQ(now->answers(), (std::vector<RecordedAnswer>{{false, "command throws failed: disk on fire"}}));
    EXPECT_EQ(later->answers(), (std::vector<RecordedAnswer>{{false, "command throws_later failed: disk on fire"}}));
}

TEST(Dispatcher, ManyTasksEachAnswerExactlyOnce) {
    std::vector<std::shared_ptr<RecordingResponder>> responders(64);
    {
        platform::TaskRunner runner;
        // Odd indexes answer and even ones throw, so 32 resolutions and 32 rejections are mixed on
        // one runner: 0 is rejected, 1 resolved.
        for (std::size_t i = 0; i < responders.size(); ++i)
            ASSERT_TRUE(dispatch_command_with(
                context_with(runner), make_call(i % 2 ? "where_task" : "throws_later", Json::object(), responders[i]),
                kTestTable));
    }
    // Read only after the runner has ended, when no task is left that could add a second answer.
    // The fatal size check also guards the index 0 below.
    for (std::size_t i = 0; i < responders.size(); ++i) {
        ASSERT_EQ(responders[i]->answers().size(), 1u) << i;
        EXPECT_EQ(responders[i]->answers()[0].resolved, i % 2 == 1) << i;
    }
}

TEST(Dispatcher, ACallWithoutResponderIsHandledQuietly) {
    platform::TaskRunner runner;
    // With nobody to answer, both a result and a task's exception are dropped, and the call still
    // counts as handled.
    EXPECT_TRUE(dispatch_command_with(context_with(runner), PageCall{"echo", Json{{"text", "x"}}, nullptr}, kTestTable));
    EXPECT_TRUE(dispatch_command_with(context_with(runner), PageCall{"throws_later", Json::object(), nullptr}, kTestTable));
}

TEST(Dispatcher, AResponderThatThrowsDoesNotEscapeTheDispatcher) {
    // Counts before it throws, so a failed attempt shows too. A plain int is enough because both
    // commands used here run on the calling thread.
    struct BrokenResponder : Responder {
        int calls = 0;
        void resolve(std::string) override {
            ++calls;
            throw std::runtime_error("view gone");
        }
        void reject(std::string) override {
            ++calls;
            throw std::runtime_error("view gone");
        }
    };
    auto responder = std::make_shared<BrokenResponder>();
    platform::TaskRunner runner;
    // Here the body succeeds and resolve() throws. Were that taken for a failure of the command,
    // reject() would follow and the total below would be 3.
    EXPECT_NO_THROW(EXPECT_TRUE(dispatch_command_with(context_with(runner), PageCall{"echo", Json{{"text", "x"}}, responder}, kTestTable)));
    EXPECT_NO_THROW(EXPECT_TRUE(dispatch_command_with(context_with(runner), PageCall{"throws", Json::object(), responder}, kTestTable)));
    EXPECT_EQ(responder->calls, 2);  // one attempt each, no second answer after the failed one
}

}  // namespace
}  // namespace orvane
