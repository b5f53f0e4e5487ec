// Start-up's fatal paths: each ends the process with status 101 after exactly one line on
// standard error, before any window exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "app/run.h"
#include "support/command_context.h"
#include "support/recording_responder.h"

namespace orvane {
namespace {

// Checks start-up from two sides. The fatal tests run start_application or run in a child process
// and match its exit status and its standard error, each breaking one step: the context function
// throws, the thread's stack is too large, or there is no display. The assembly tests stay in this
// process and inspect the builder that assemble_shell returns, then call its command handler
// directly.
platform::gui::AppSpec context_that_panics() { throw std::runtime_error("the page table is broken"); }

// Called inside the EXPECT_EXIT statements, so the changed environment stays in the child. Forcing
// x11 matters because a Wayland client without WAYLAND_DISPLAY still tries a default socket.
void without_display() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
}

class StartupFatalPaths : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary afresh for each child instead of continuing from
    // a bare fork, which is hazardous once other threads exist.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupFatalPaths, ContextThatPanicsEndsWith101AndOneLine) {
    // MatchesRegex has to match the whole of standard error, so a second line or a stray warning
    // fails the test.
    EXPECT_EXIT(start_application(false, &context_that_panics, context_thread_stack_bytes),
                ::testing::ExitedWithCode(101),
                ::testing::MatchesRegex("the generated application context panicked during its creation: "
                                        "the page table is broken\n"));
}

TEST_F(StartupFatalPaths, ThreadThatCannotBeCreatedEndsWith101) {
    // No machine maps a stack of an exbibyte.
    constexpr std::size_t impossible_stack = std::size_t{1} << 60;
    // The message says 8MiB even though 2^60 bytes were asked for, so its wording does not follow
    // the argument. The system's reason and error number are left open.
    EXPECT_EXIT(start_application(false, &create_application_context, impossible_stack),
                ::testing::ExitedWithCode(101),
                ::testing::MatchesRegex("unable to create thread with 8MiB stack: [^\n]+ \\(os error [0-9]+\\)\n"));
}

TEST_F(StartupFatalPaths, NoDisplayEndsWith101) {
    EXPECT_EXIT(
        {
            without_display();
            start_application(false, &create_application_context, context_thread_stack_bytes);
        },
        ::testing::ExitedWithCode(101),
        ::testing::MatchesRegex("error while running the application: cannot open display\n"));
}

TEST_F(StartupFatalPaths, RunWithoutDisplayEndsWith101WhateverTheArguments) {
    for (const char* argument : {"--automation", "--unknown"}) {
        // The arguments are laid out as main receives them: writable strings and a closing null
        // pointer that the count of 2 leaves out.
        char program[] = "orvane-tool";
        std::string copy = argument;
        char* argv[] = {program, copy.data(), nullptr};
        EXPECT_EXIT(
            {
                without_display();
                run(2, argv);
            },
            ::testing::ExitedWithCode(101), ::testing::MatchesRegex("error while running the application: [^\n]+\n"))
            << argument;
    }
}

TEST(StartupAssembly, RegistersThreePluginsInOrderAndOneCommandHandler) {
    for (bool automation : {false, true}) {
        platform::gui::ShellBuilder builder = assemble_shell(automation, testing::program_context());
        std::vector<std::string> names;
        for (const auto& plugin : builder.plugins) names.push_back(plugin.name);
        // Comparing the whole vector catches a changed order as well as a missing or extra plugin,
        // in both modes.
        EXPECT_EQ(names, (std::vector<std::string>{"dialog", "fs", "opener"}));
        EXPECT_NE(builder.command_handler, nullptr);
        EXPECT_EQ(builder.automation, automation);
    }
}

TEST(StartupAssembly, CommandHandlerForwardsToTheCommandsAndLeavesUnknownNamesToTheShell) {
    platform::gui::ShellBuilder builder = assemble_shell(false, testing::program_context());
    struct Case {
        const char* command;
        Json args;
        bool handled;
        std::optional<orvane::testing::RecordedAnswer> answer;
    };
    // The third name differs from the first by a trailing space alone, so it shows that names are
    // matched exactly, without trimming.
    const Case cases[] = {
        {"log_error", Json{{"message", "from the handler test"}}, true, orvane::testing::RecordedAnswer{true, "null"}},
        {"nope", Json::object(), false, std::nullopt},
        {"log_error ", Json{{"message", "x"}}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto responder = std::make_shared<orvane::testing::RecordingResponder>();
        EXPECT_EQ(builder.command_handler(c.command, c.args, responder), c.handled) << c.command;
        if (c.answer) {
            // Waiting means the answer need not have arrived by the time the handler returns.
            EXPECT_EQ(responder->wait_for_answer(), c.answer) << c.command;
        } else {
            EXPECT_TRUE(responder->answers().empty()) << c.command;
        }
    }
}

}  // namespace
}  // namespace orvane
