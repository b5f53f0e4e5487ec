#include "platform/process/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/media_fixtures.h"
#include "support/process_groups.h"

namespace orvane::platform {
namespace {

using orvane::test::TempDir;
using orvane::test::write_fake_tool;

TEST(ChildProcess, EachArgumentArrivesWhole) {
    TempDir dir;
    auto tool = write_fake_tool(dir.path(), "echo-args", R"(for a in "$@"; do printf '[%s]\n' "$a"; done)");
    const std::vector<std::string> arguments = {"",   "a b", "tab\there", "quote\"s", "'single'", "$HOME",
                                                "*",  "中文", "-x",        "new\nline", "back\\slash", ";|&"};
    auto outcome = run_child(tool.string(), arguments);
    ASSERT_TRUE(outcome) << outcome.error().text();
    std::string expected;
    for (const auto& argument : arguments) expected += "[" + argument + "]\n";
    EXPECT_EQ(outcome->standard_output, expected);
    EXPECT_TRUE(outcome->succeeded());
}

TEST(ChildProcess, ExitCodesAndSignals) {
    TempDir dir;
    struct Case {
        std::string body;
        std::uint32_t exit_code;
        bool signalled;
    };
    const std::vector<Case> cases = {
        {"exit 0", 0, false},
        {"exit 1", 1, false},
        {"exit 255", 255, false},
        {"kill -9 $$", 128 + 9, true},
        {"kill -TERM $$", 128 + 15, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        auto tool = write_fake_tool(dir.path(), "tool" + std::to_string(index++), c.body);
        auto outcome = run_child(tool.string(), {});
        ASSERT_TRUE(outcome) << c.body;
        EXPECT_EQ(outcome->exit_code, c.exit_code) << c.body;
        EXPECT_EQ(outcome->signalled, c.signalled) << c.body;
        EXPECT_EQ(outcome->succeeded(), c.exit_code == 0 && !c.signalled) << c.body;
    }
}

TEST(ChildProcess, StartFailuresCarryTheSystemError) {
    TempDir dir;
    auto missing = run_child((dir.path() / "nothing-here").string(), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

    auto folder = run_child(dir.path().string(), {});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, EACCES);

    orvane::test::write_text_file(dir.path() / "plain", "#!/bin/sh\nexit 0\n");
    auto not_executable = run_child((dir.path() / "plain").string(), {});
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error().code, EACCES);
}

TEST(ChildProcess, NulCharacterIsRefusedBeforeAnythingRuns) {
    TempDir dir;
    const auto marker = dir.path() / "ran";
    auto tool = write_fake_tool(dir.path(), "marker", "touch " + orvane::test::shell_quote(marker.string()));
    for (const auto& arguments : std::vector<std::vector<std::string>>{{std::string("a\0b", 3)}, {"ok", std::string(1, '\0')}}) {
        auto outcome = run_child(tool.string(), arguments);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, EINVAL);
        EXPECT_EQ(outcome.error().text(), "Invalid argument (os error 22)");
    }
    auto bad_path = run_child(tool.string() + std::string("\0x", 2), {});
    ASSERT_FALSE(bad_path);
    EXPECT_EQ(bad_path.error().code, EINVAL);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ChildProcess, BothPipesDrainTogether) {
    TempDir dir;
    // Megabytes on both streams at once: a reader that drained one stream after the other would
    // leave the child blocked on the full pipe of the other.
    auto tool = write_fake_tool(dir.path(), "chatty",
                                "i=0\n"
                                "while [ $i -lt 4 ]; do\n"
                                "  head -c 2097152 /dev/zero | tr '\\0' 'o'\n"
                                "  head -c 2097152 /dev/zero | tr '\\0' 'e' >&2\n"
                                "  i=$((i+1))\n"
                                "done\n"
                                "echo last >&2\n"
                                "exit 3");
    auto outcome = run_child(tool.string(), {});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exit_code, 3u);
    EXPECT_EQ(outcome->standard_output, std::string(8u << 20, 'o'));
    // Standard error keeps its tail alone.
    EXPECT_EQ(outcome->standard_error, std::string(kStandardErrorKept - 5, 'e') + "last\n");
    EXPECT_EQ(outcome->standard_error_dropped, (8u << 20) + 5 - kStandardErrorKept);
}

// What a child writes to standard error is kept to its last kStandardErrorKept bytes, however
// much it writes and in whatever pieces; less than that stays whole.
TEST(ChildProcess, StandardErrorKeepsItsTail) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t written;  // bytes of a counting pattern, then "end\n"
    };
    const Case cases[] = {
        {"short", 1000},
        {"exactly_kept", kStandardErrorKept - 4},
        {"one_over", kStandardErrorKept - 3},
        {"twice_and_a_bit", 2 * kStandardErrorKept + 7},
        {"many_times", 40u << 20},
    };
    for (const Case& c : cases) {
        // Lines "0000001\n", "0000002\n"...: where the kept part starts tells whether it is the tail.
        auto tool = write_fake_tool(dir.path(), c.name,
                                    fmt::format("seq -f '%07.0f' 1 {} | head -c {} >&2; echo end >&2; exit 1",
                                                c.written / 8 + 1, c.written));
        auto outcome = run_child(tool.string(), {});
        ASSERT_TRUE(outcome) << c.name;
        std::string whole;
        for (std::uint64_t line = 1; whole.size() < c.written; ++line) whole += fmt::format("{:07}\n", line);
        whole.resize(c.written);
        whole += "end\n";
        const std::size_t kept = std::min<std::size_t>(whole.size(), kStandardErrorKept);
        EXPECT_EQ(outcome->standard_error_dropped, whole.size() - kept) << c.name;
        EXPECT_TRUE(outcome->standard_error == std::string_view(whole).substr(whole.size() - kept)) << c.name;
    }
}

TEST(ChildProcess, StandardInputIsEmptyEvenWhenOursHoldsData) {
    TempDir dir;
    auto tool = write_fake_tool(dir.path(), "reader", "if read line; then echo \"got $line\"; else echo eof; fi");
    // Give this process a standard input with a line waiting in it.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "typed\n", 6), 6);
    ::close(fds[1]);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(fds[0]);
    auto outcome = run_child(tool.string(), {});
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->standard_output, "eof\n");
}

TEST(ChildProcess, ChildSeesNoCopyOfItsPipeReadEnds) {
    TempDir dir;
    // Lists the child's descriptors with what they point at.
    auto tool = write_fake_tool(dir.path(), "fds",
                                "for f in /proc/$$/fd/*; do printf '%s %s\\n' \"${f##*/}\" \"$(readlink \"$f\")\"; done");
    auto outcome = run_child(tool.string(), {});
    ASSERT_TRUE(outcome);
    std::map<std::string, std::string> targets;
    std::istringstream lines(outcome->standard_output);
    std::string fd, target;
    while (lines >> fd >> target) targets[fd] = target;
    ASSERT_TRUE(targets.count("1") && targets.count("2")) << outcome->standard_output;
    EXPECT_EQ(targets["0"], "/dev/null");
    for (const auto& [number, points_to] : targets) {
        if (number == "1" || number == "2") continue;
        EXPECT_NE(points_to, targets["1"]) << "descriptor " << number << " is the output pipe";
        EXPECT_NE(points_to, targets["2"]) << "descriptor " << number << " is the error pipe";
    }
}

// A descriptor handed to one child is that child's alone: it stays open at its number there and is
// closed on exec in every other child.
TEST(ChildProcess, InheritedDescriptorsReachOnlyTheirChild) {
    TempDir dir;
    const int fd = ::open((dir / "held").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 3);
    auto tool = write_fake_tool(dir.path(), "write-fd", "printf 'through %s' \"$1\" > /proc/self/fd/$1");
    const std::string number = std::to_string(fd);
    auto without = run_child(tool.string(), {number});
    ASSERT_TRUE(without) << without.error().text();
    EXPECT_FALSE(without->succeeded());
    auto handed = run_child(tool.string(), {number}, {fd});
    ASSERT_TRUE(handed) << handed.error().text();
    EXPECT_TRUE(handed->succeeded()) << handed->standard_error;
    ::close(fd);
    EXPECT_EQ(orvane::test::read_text_file(dir / "held"), "through " + number);

    // The standard streams are the run's own: handing one on is refused before anything starts.
    for (const int standard : {0, 1, 2}) {
        auto refused = run_child(tool.string(), {"1"}, {standard});
        ASSERT_FALSE(refused) << standard;
        EXPECT_EQ(refused.error().code, EBADF);
    }
}

TEST(ChildProcess, ConcurrentRunsKeepTheirOwnOutput) {
    TempDir dir;
    auto tool = write_fake_tool(dir.path(), "say", R"(i=0; while [ $i -lt 200 ]; do echo "$1"; i=$((i+1)); done)");
    std::vector<std::string> outputs(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        threads.emplace_back([&, i] {
            auto outcome = run_child(tool.string(), {"run" + std::to_string(i)});
            if (outcome) outputs[i] = outcome->standard_output;
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::string expected;
        for (int k = 0; k < 200; ++k) expected += "run" + std::to_string(i) + "\n";
        EXPECT_EQ(outputs[i], expected);
    }
}

// A child that writes its id into `pid_file` and then sleeps.
std::vector<std::string> sleeper_arguments(const std::filesystem::path& pid_file) {
    return {"-c", "echo $$ > '" + pid_file.string() + "'.part && mv '" + pid_file.string() + "'.part '" +
                      pid_file.string() + "' && exec sleep 30"};
}

pid_t wait_for_pid_file(const std::filesystem::path& pid_file) {
    for (int i = 0; i < 5000; ++i) {
        std::ifstream in(pid_file);
        pid_t pid = 0;
        if (in >> pid) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

// Gone, or a zombie waiting for whichever process adopted it.
bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const char state = text.at(text.rfind(')') + 2);
    return state == 'Z' || state == 'X';
}

bool ends_within_seconds(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 100 && !has_ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return has_ended(pid);
}

// The program killed while a worker thread waits for its child: the child goes too, and a worker
// thread that ends meanwhile (having started nothing) changes nothing for it.
TEST(ChildProcess, AChildEndsWhenTheProgramIsKilled) {
    TempDir dir;
    const auto pid_file = dir / "child.pid";
    const pid_t program = ::fork();
    if (program == 0) {
        std::thread worker([&] { (void)run_child("/bin/sh", sleeper_arguments(pid_file)); });
        std::thread([] {}).join();
        worker.join();
        ::_exit(0);
    }
    const pid_t child = wait_for_pid_file(pid_file);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(has_ended(child)) << "the child ended while its program ran";
    ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    EXPECT_TRUE(ends_within_seconds(child, 5)) << "the child " << child << " outlived its program";
    if (!has_ended(child)) ::kill(child, SIGKILL);
}

// The program's end: the running child is killed, its run reports the signal, and no child
// starts any more.
TEST(ChildProcess, EndChildrenKillsTheRunningOnesAndStartsNoOther) {
    TempDir dir;
    const auto pid_file = dir / "child.pid";
    const pid_t program = ::fork();
    if (program == 0) {
        std::optional<std::expected<ChildOutcome, OsError>> outcome;
        std::thread worker([&] { outcome = run_child("/bin/sh", sleeper_arguments(pid_file)); });
        if (wait_for_pid_file(pid_file) <= 0) ::_exit(10);
        end_children();
        worker.join();
        if (!outcome || !*outcome || (*outcome)->exit_code != 128 + SIGKILL || !(*outcome)->signalled) ::_exit(11);
        const auto refused = run_child("/bin/true", {});
        if (refused || refused.error().code != ECANCELED) ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A child started ahead of its input: it runs before the input is given, takes the input whole
// while its output is read (more of each than a pipe holds), and sees the end of its input.
TEST(HeldChild, RunsBeforeItsInputAndTakesItWholeWhileItsOutputIsRead) {
    TempDir dir;
    const auto started = dir / "started";
    auto tool = write_fake_tool(dir.path(), "copier",
                                "touch " + orvane::test::shell_quote(started.string()) + "\ncat\necho done >&2\nexit 4");
    auto child = HeldChild::start(tool.string(), {});
    ASSERT_TRUE(child) << child.error().text();
    for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(started)) << "the child did not run before its input came";

    std::string input;
    for (int i = 0; input.size() < (3u << 20); ++i) input += "line " + std::to_string(i) + "\n";
    auto outcome = child->finish(input);
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->exit_code, 4u);
    EXPECT_EQ(outcome->standard_output, input);
    EXPECT_EQ(outcome->standard_error, "done\n");

    auto again = child->finish("x");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ECHILD);

    auto empty = HeldChild::start("/bin/sh", {"-c", "wc -c"});
    ASSERT_TRUE(empty);
    auto counted = empty->finish("");
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->standard_output, "0\n");
}

// A child that reads none of its input, or only its start, is judged by how it exits; the
// writes that find no reader do not end this program (which does not ignore SIGPIPE here).
TEST(HeldChild, AChildThatStopsReadingIsJudgedByItsExit) {
    const std::string input(4u << 20, 'x');
    struct Case {
        const char* script;
        std::uint32_t exit_code;
        const char* output;
    };
    for (const Case& c : {Case{"exit 2", 2, ""}, Case{"head -c 5; exit 0", 0, "xxxxx"}}) {
        auto child = HeldChild::start("/bin/sh", {"-c", c.script});
        ASSERT_TRUE(child) << c.script;
        auto outcome = child->finish(input);
        ASSERT_TRUE(outcome) << c.script << ": " << outcome.error().text();
        EXPECT_EQ(outcome->exit_code, c.exit_code) << c.script;
        EXPECT_FALSE(outcome->signalled) << c.script;
        EXPECT_EQ(outcome->standard_output, c.output) << c.script;
    }
}

// A child dropped before its input came is killed and reaped: no process, not even a zombie, is
// left; a start that fails gives the system's error as run_child does.
TEST(HeldChild, ADroppedChildIsKilledAndReaped) {
    TempDir dir;
    const auto pid_file = dir / "child.pid";
    pid_t pid = 0;
    {
        auto child = HeldChild::start("/bin/sh", sleeper_arguments(pid_file));
        ASSERT_TRUE(child);
        pid = wait_for_pid_file(pid_file);
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    auto missing = HeldChild::start((dir.path() / "nothing-here").string(), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

// A held child dies with the thread that started it, so another thread may not finish it: the
// finish is refused without touching the child, which its own thread then finishes in full; a drop
// on another thread ends the program with a message (in a child of the test, which must die of it).
TEST(HeldChild, OnlyTheThreadThatStartedAChildFinishesOrDropsIt) {
    for (const bool with_pipe : {false, true}) {
        TempDir dir;
        const auto pipe = dir / "output";
        auto child = with_pipe ? HeldChild::start_with_output_pipe("/bin/sh", {"-c", "exec >\"$0\"; cat", pipe.string()},
                                                                   pipe.string())
                               : HeldChild::start("/bin/sh", {"-c", "cat"});
        ASSERT_TRUE(child) << child.error().text();
        std::optional<std::expected<ChildOutcome, OsError>> elsewhere;
        std::thread([&] { elsewhere = child->finish("from elsewhere\n"); }).join();
        ASSERT_TRUE(elsewhere);
        ASSERT_FALSE(*elsewhere) << "finished by another thread, with a pipe: " << with_pipe;
        EXPECT_EQ(elsewhere->error().code, 0);
        EXPECT_NE(elsewhere->error().text().find("the thread that started it"), std::string::npos)
            << elsewhere->error().text();
        if (with_pipe) {
            EXPECT_TRUE(std::filesystem::exists(pipe)) << "the refusal removed the pipe";
        }

        auto here = child->finish(with_pipe ? "" : "from here\n");
        ASSERT_TRUE(here) << here.error().text();
        EXPECT_TRUE(here->succeeded()) << here->standard_error;
        EXPECT_EQ(here->standard_output, with_pipe ? "" : "from here\n");
    }

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto child = HeldChild::start("/bin/sh", {"-c", "cat"});
            if (!child) ::_exit(0);
            std::thread([held = std::move(*child)] {}).join();
        },
        "finished or dropped only by the thread that started it");
}

// A child whose output goes into a named pipe waits in opening it: it does nothing more until
// finished, then its whole output (more than a pipe holds) comes through the pipe, whatever it
// wrote to its real standard output is dropped, and the pipe is gone. Finished at once, before
// the child has even reached its open, it still gives everything.
TEST(HeldChild, AChildHeldAtItsOutputPipeGoesOnOnlyWhenFinished) {
    TempDir dir;
    const auto pipe = dir / "output";
    const auto went_on = dir / "went-on";
    const std::string script = "echo dropped; exec >\"$0\"; touch \"$1\"; head -c 300000 /dev/zero | tr '\\0' y; "
                               "echo done >&2; exit 3";
    auto child = HeldChild::start_with_output_pipe("/bin/sh", {"-c", script, pipe.string(), went_on.string()},
                                                   pipe.string());
    ASSERT_TRUE(child) << child.error().text();
    // Held in its open of the pipe, which comes before the step that would show it went on.
    ASSERT_TRUE(orvane::test::child_waits_in_pipe_open()) << "the child never reached its output pipe";
    EXPECT_FALSE(std::filesystem::exists(went_on)) << "the child went on before it was finished";

    auto outcome = child->finish();
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->exit_code, 3u);
    EXPECT_EQ(outcome->standard_output, std::string(300000, 'y'));
    EXPECT_EQ(outcome->standard_error, "done\n");
    EXPECT_FALSE(std::filesystem::exists(pipe));
    EXPECT_EQ(child->finish().error().code, ECHILD);

    for (int i = 0; i < 20; ++i) {
        auto at_once = HeldChild::start_with_output_pipe("/bin/sh", {"-c", "exec >\"$0\"; echo hi", pipe.string()},
                                                         pipe.string());
        ASSERT_TRUE(at_once) << at_once.error().text();
        auto said = at_once->finish();
        ASSERT_TRUE(said) << said.error().text();
        EXPECT_EQ(said->standard_output, "hi\n") << "run " << i;
    }
}

// A child that ends without opening its pipe is judged by its exit, without waiting for a writer
// that never comes; one dropped while it waits in the open is killed and reaped and its pipe
// removed; a path already taken is refused before anything starts.
TEST(HeldChild, AChildWithAnOutputPipeEndsCleanlyWhateverBecomesOfIt) {
    TempDir dir;
    const auto pipe = dir / "output";
    auto quitter = HeldChild::start_with_output_pipe("/bin/sh", {"-c", "echo no >&2; exit 5"}, pipe.string());
    ASSERT_TRUE(quitter) << quitter.error().text();
    auto outcome = quitter->finish();
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->exit_code, 5u);
    EXPECT_EQ(outcome->standard_output, "");
    EXPECT_EQ(outcome->standard_error, "no\n");

    const auto pid_file = dir / "child.pid";
    pid_t pid = 0;
    {
        auto waiting = HeldChild::start_with_output_pipe(
            "/bin/sh", {"-c", "echo $$ > \"$1\"; exec >\"$0\"; echo never", pipe.string(), pid_file.string()},
            pipe.string());
        ASSERT_TRUE(waiting) << waiting.error().text();
        pid = wait_for_pid_file(pid_file);
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(std::filesystem::exists(pipe));

    orvane::test::write_text_file(pipe, "a file of the user's");
    auto taken = HeldChild::start_with_output_pipe("/bin/sh", {"-c", "exit 0"}, pipe.string());
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, EEXIST);
    EXPECT_EQ(orvane::test::read_text_file(pipe), "a file of the user's");
}

// Whether this process still holds a descriptor whose link reads `target` ("pipe:[123]").
bool holds_descriptor_to(const std::string& target) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == target) return true;
    }
    return false;
}

// A child's end is its exit, not its pipes' end: one that closes its standard output and error and
// runs on is waited for within its bounds. With an output pipe, it may still open that pipe and
// write its whole output there (here only once the run has read its other pipes to their end, as
// told by their read ends leaving this process: a run that stopped at their end would have left
// it blocked in its open; given up after 10 s, it then exits with 124); one that exits without
// opening it is judged by its exit; one that neither opens it nor exits is killed at its deadline,
// as is a child without an output pipe that closed its pipes and sleeps.
TEST(HeldChild, AChildThatClosesItsPipesIsWaitedForWithinItsBounds) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        bool output_pipe;
        std::string script;  // $0: the output pipe; $1: where the child notes its pipes; $2: its go-ahead
        RunBounds bounds;
        std::uint32_t exit_code;
        BoundReached reached;
        std::string output;
    };
    const std::string closes = "readlink /proc/$$/fd/1 > \"$1.part\"; readlink /proc/$$/fd/2 >> \"$1.part\"; "
                               "mv \"$1.part\" \"$1\"; exec >&- 2>&-; ";
    const std::vector<Case> cases = {
        {"writing into its pipe afterwards", true,
         closes + "while [ ! -e \"$2\" ]; do sleep 0.01; done; timeout 10 sh -c 'echo late > \"$0\"' \"$0\"",
         {.deadline = milliseconds(60'000)}, 0, BoundReached::none, "late\n"},
        {"exiting without opening its pipe", true, closes + "exit 4", {.deadline = milliseconds(60'000)}, 4,
         BoundReached::none, ""},
        {"sleeping without opening its pipe", true, closes + "exec sleep 30", {.deadline = milliseconds(1500)},
         128 + SIGKILL, BoundReached::deadline, ""},
        {"sleeping, with no output pipe", false, closes + "exec sleep 30", {.deadline = milliseconds(1500)},
         128 + SIGKILL, BoundReached::deadline, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto pipe = dir / "output";
        const auto noted = dir / "pipes";
        const auto go = dir / "go";
        const std::vector<std::string> arguments = {"-c", c.script, pipe.string(), noted.string(), go.string()};
        auto child = c.output_pipe ? HeldChild::start_with_output_pipe("/bin/sh", arguments, pipe.string(), {}, c.bounds)
                                   : HeldChild::start("/bin/sh", arguments, {}, c.bounds);
        ASSERT_TRUE(child) << child.error().text();
        // Lets the child go on once this process holds neither of its pipes' read ends any more.
        std::jthread go_ahead([&](std::stop_token stop) {
            std::vector<std::string> pipes;
            while (pipes.size() < 2 && !stop.stop_requested()) {
                std::ifstream in(noted);
                pipes.clear();
                for (std::string line; std::getline(in, line);) pipes.push_back(line);
                if (pipes.size() < 2) std::this_thread::sleep_for(milliseconds(5));
            }
            while (!stop.stop_requested() &&
                   std::any_of(pipes.begin(), pipes.end(), [](const std::string& p) { return holds_descriptor_to(p); }))
                std::this_thread::sleep_for(milliseconds(5));
            orvane::test::write_text_file(go, "");
        });
        auto outcome = child->finish();
        go_ahead.request_stop();
        go_ahead.join();
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->exit_code, c.exit_code);
        EXPECT_EQ(outcome->bound, c.reached);
        EXPECT_EQ(outcome->standard_output, c.output);
        EXPECT_FALSE(std::filesystem::exists(pipe)) << "the output pipe stayed";
    }
}

// A child that outruns its bounds is killed with what it started, reaped, and its outcome names the
// bound; one that keeps showing progress runs on to its own end however long it takes. Progress is
// any output but a repeat of the last stats report: a tool reporting on a clock while it waits is
// stuck all the same. The durations are short against the children's own pauses (0.1 s), and
// long against nothing the test waits for.
TEST(ChildBounds, AChildIsKilledOnlyWhenItOutrunsItsBounds) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::string body;
        RunBounds bounds;
        BoundReached reached;
    };
    const std::vector<std::string> keys = {"frame=", "size=", "time="};
    // A child that ends by itself runs 30 pauses of 0.1 s: longer than its stall bound.
    const std::vector<Case> cases = {
        {"silent", "sleep 600", {.stall = milliseconds(1500)}, BoundReached::stall},
        {"silent with a child of its own holding the pipes", "sleep 600 & wait", {.stall = milliseconds(1500)},
         BoundReached::stall},
        {"repeating its stats line while its clock runs",
         "i=0; while :; do i=$((i+1)); printf 'frame=    7 fps=0.0 q=1.0 size=       1kB time=00:00:00.23 "
         "Lsize=%skB speed=0.%sx elapsed=0:00:%s\\r' $i $i $i >&2; sleep 0.1; done",
         {.stall = milliseconds(1500), .progress_keys = keys},
         BoundReached::stall},
        {"reporting progress all along",
         "for i in $(seq 30); do printf 'frame=%5d fps=1 q=1.0 size=1kB time=00:00:0%s speed=1x\\r' $i $i >&2; "
         "sleep 0.1; done; exit 3",
         {.stall = milliseconds(1500), .progress_keys = keys},
         BoundReached::none},
        {"writing messages all along", "for i in $(seq 30); do echo \"warning $i\" >&2; sleep 0.1; done",
         {.stall = milliseconds(1500), .progress_keys = keys},
         BoundReached::none},
        {"writing its output all along", "for i in $(seq 30); do echo $i; sleep 0.1; done",
         {.stall = milliseconds(1500), .progress_keys = keys},
         BoundReached::none},
        {"progressing past its deadline", "i=0; while :; do i=$((i+1)); echo $i; sleep 0.1; done",
         {.stall = milliseconds(60'000), .deadline = milliseconds(1500)},
         BoundReached::deadline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto group_file = dir / "group";
        auto tool = write_fake_tool(dir.path(), "tool",
                                    "echo $$ > " + orvane::test::shell_quote(group_file.string()) + "\n" + c.body);
        auto outcome = run_child(tool.string(), {}, {}, c.bounds);
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->bound, c.reached);
        if (c.reached != BoundReached::none) {
            EXPECT_TRUE(outcome->signalled);
            EXPECT_EQ(outcome->exit_code, 128u + SIGKILL);
        } else {
            EXPECT_FALSE(outcome->signalled);
        }
        const pid_t group = std::stoi(orvane::test::read_text_file(group_file));
        // Killed with its whole group: every member goes, if not always before the run answers.
        EXPECT_TRUE(orvane::test::group_ends(group)) << "a process of the run stayed behind";
    }
}

}  // namespace
}  // namespace orvane::platform
