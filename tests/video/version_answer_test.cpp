#include "video/version_answer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_identity.h"
#include "support/media_fixtures.h"
#include "support/process_groups.h"
#include "video/tool_choice.h"
#include "video/tool_run.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using orvane::test::read_text_file;
using orvane::test::shell_quote;
using orvane::test::TempDir;

// A fake tool at `folder/name` that appends one line to `counter` each time it runs, prints
// `first_line` and exits with `exit_code`; `before_exit` runs last.
fs::path write_counting_tool(const fs::path& folder, std::string_view name, std::string_view first_line,
                             const fs::path& counter, int exit_code = 0, std::string_view before_exit = "") {
    return orvane::test::write_fake_tool(
        folder, name,
        "echo run >> " + shell_quote(counter.string()) + "\nprintf '%s\\n' " + shell_quote(first_line) +
            "\necho 'bad build' >&2\n" + std::string(before_exit) + "\nexit " + std::to_string(exit_code));
}

int runs(const fs::path& counter) {
    if (!fs::exists(counter)) return 0;
    const std::string text = read_text_file(counter);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

platform::FileStamp stamp_of(const fs::path& path) {
    auto stamp = platform::file_stamp(path.string());
    if (!stamp) throw std::runtime_error("cannot stat " + path.string());
    return *stamp;
}

void set_modification_time(const fs::path& path, platform::FileTime time) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time.seconds, time.nanoseconds}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

std::string first_output(const VersionAnswer& answer) {
    return answer ? answer->standard_output.substr(0, answer->standard_output.find('\n')) : "(no answer)";
}

TEST(VersionAnswer, AnUnchangedFileIsAskedOnceAndAnsweredTheSame) {
    TempDir dir;
    const auto tool = write_counting_tool(dir.path(), "ffmpeg", "ffmpeg version 6.1.1", dir / "runs");
    const auto first = version_answer(tool.string());
    const auto second = version_answer(tool.string());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(runs(dir / "runs"), 1);
    EXPECT_EQ(second->standard_output, "ffmpeg version 6.1.1\n");
    EXPECT_EQ(second->standard_output, first->standard_output);
    EXPECT_EQ(second->standard_error, first->standard_error);
    EXPECT_EQ(second->exit_code, 0u);
}

TEST(VersionAnswer, AnyChangeOfTheFileAsksAgain) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& tool)> change;
        const char* first_line_after;
    };
    const Case cases[] = {
        // Same size and modification time: only the inode tells the files apart.
        {"replaced by a new file",
         [](const fs::path& tool) {
             const auto old_stamp = stamp_of(tool);
             const auto next = write_counting_tool(tool.parent_path(), "next", "ffmpeg version 6.1.2",
                                                   tool.parent_path() / "runs");
             set_modification_time(next, old_stamp.modified);
             fs::rename(next, tool);
             const auto new_stamp = stamp_of(tool);
             ASSERT_NE(new_stamp.identity, old_stamp.identity);
             ASSERT_EQ(new_stamp.size, old_stamp.size);
             ASSERT_EQ(new_stamp.modified, old_stamp.modified);
         },
         "ffmpeg version 6.1.2"},
        {"touched",
         [](const fs::path& tool) {
             auto time = stamp_of(tool).modified;
             time.seconds -= 3600;
             set_modification_time(tool, time);
         },
         "ffmpeg version 6.1.1"},
        // chmod to the same mode moves the change time alone, once the clock has ticked.
        {"mode set again",
         [](const fs::path& tool) {
             const auto old_stamp = stamp_of(tool);
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             fs::permissions(tool, fs::status(tool).permissions());
             const auto new_stamp = stamp_of(tool);
             ASSERT_EQ(new_stamp.modified, old_stamp.modified);
             ASSERT_NE(new_stamp.changed, old_stamp.changed);
         },
         "ffmpeg version 6.1.1"},
        {"rewritten in place",
         [](const fs::path& tool) {
             write_counting_tool(tool.parent_path(), "ffmpeg", "ffmpeg version 7.0", tool.parent_path() / "runs");
         },
         "ffmpeg version 7.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto tool = write_counting_tool(dir.path(), "ffmpeg", "ffmpeg version 6.1.1", dir / "runs");
        EXPECT_EQ(first_output(version_answer(tool.string())), "ffmpeg version 6.1.1");
        EXPECT_EQ(first_output(version_answer(tool.string())), "ffmpeg version 6.1.1");
        ASSERT_EQ(runs(dir / "runs"), 1);

        c.change(tool);
        EXPECT_EQ(first_output(version_answer(tool.string())), c.first_line_after);
        EXPECT_EQ(runs(dir / "runs"), 2);
        // The new file's answer is the one kept now.
        EXPECT_EQ(first_output(version_answer(tool.string())), c.first_line_after);
        EXPECT_EQ(runs(dir / "runs"), 2);
    }
}

TEST(VersionAnswer, NeverAnswersForAPathItHasNotAsked) {
    TempDir dir;
    const auto tool = write_counting_tool(dir.path(), "ffmpeg", "ffmpeg version 6.1.1", dir / "runs");
    ASSERT_TRUE(version_answer(tool.string()));
    ASSERT_EQ(runs(dir / "runs"), 1);

    // A second name of the very same file: same stamp, but never asked under this path.
    const auto link = dir / "ffmpeg-link";
    fs::create_hard_link(tool, link);
    ASSERT_EQ(stamp_of(link), stamp_of(tool));
    EXPECT_EQ(first_output(version_answer(link.string())), "ffmpeg version 6.1.1");
    EXPECT_EQ(runs(dir / "runs"), 2);

    // Another tool gives its own answer.
    const auto other = write_counting_tool(dir.path(), "ffprobe", "ffprobe version 5.1.4", dir / "other-runs");
    EXPECT_EQ(first_output(version_answer(other.string())), "ffprobe version 5.1.4");
    EXPECT_EQ(runs(dir / "other-runs"), 1);

    // A path with nothing there is no answer, and nothing is kept for it.
    const auto missing = dir / "absent";
    EXPECT_FALSE(version_answer(missing.string()));
    write_counting_tool(dir.path(), "absent", "ffmpeg version 9.0", dir / "absent-runs");
    EXPECT_EQ(first_output(version_answer(missing.string())), "ffmpeg version 9.0");
    EXPECT_EQ(runs(dir / "absent-runs"), 1);
}

TEST(VersionAnswer, ABrokenToolKeepsFailingTheSameWay) {
    TempDir dir;
    const auto tool = write_counting_tool(dir.path(), "ffmpeg", "ffmpeg version 6.1.1", dir / "runs", 3);
    for (int ask = 0; ask < 2; ++ask) {
        const auto answer = version_answer(tool.string());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->exit_code, 3u);
        EXPECT_FALSE(answer->succeeded());
        EXPECT_EQ(answer->standard_error, "bad build\n");
    }
    EXPECT_EQ(runs(dir / "runs"), 1);
    EXPECT_EQ(probe_tool_version(tool.string()), (ToolVersion{0, 0, 0}));
    EXPECT_EQ(runs(dir / "runs"), 1);
}

TEST(VersionAnswer, AChildKilledBySignalIsAskedAgain) {
    TempDir dir;
    // Killed on its first run only, as a child the system ran out of memory for might be.
    const auto flag = dir / "killed-once";
    const auto tool = write_counting_tool(
        dir.path(), "ffmpeg", "ffmpeg version 6.1.1", dir / "runs", 0,
        "if [ ! -e " + shell_quote(flag.string()) + " ]; then : > " + shell_quote(flag.string()) + "; kill -9 $$; fi");
    const auto killed = version_answer(tool.string());
    ASSERT_TRUE(killed);
    EXPECT_TRUE(killed->signalled);
    EXPECT_EQ(first_output(version_answer(tool.string())), "ffmpeg version 6.1.1");
    EXPECT_EQ(runs(dir / "runs"), 2);
    EXPECT_EQ(first_output(version_answer(tool.string())), "ffmpeg version 6.1.1");
    EXPECT_EQ(runs(dir / "runs"), 2);
}

TEST(VersionAnswer, CommandsAskingAtOnceAllGetTheAnswer) {
    TempDir dir;
    const auto tool = write_counting_tool(dir.path(), "ffprobe", "ffprobe version 6.1.1", dir / "runs");
    std::vector<VersionAnswer> answers(4, std::unexpected(platform::OsError{}));
    std::vector<std::thread> threads;
    for (auto& answer : answers) threads.emplace_back([&] { answer = version_answer(tool.string()); });
    for (auto& thread : threads) thread.join();
    for (const auto& answer : answers) EXPECT_EQ(first_output(answer), "ffprobe version 6.1.1");
    const int after_concurrent = runs(dir / "runs");
    EXPECT_GE(after_concurrent, 1);
    EXPECT_LE(after_concurrent, 4);
    EXPECT_TRUE(version_answer(tool.string()));
    EXPECT_EQ(runs(dir / "runs"), after_concurrent);
}

// The tool choice over copies it has asked before still follows what the files say now.
TEST(VersionAnswer, TheToolChoiceFollowsAReplacedCopy) {
    TempDir root;
    const auto tools = root / "tools";
    const auto bin = root / "bin";
    fs::create_directories(tools);
    fs::create_directories(bin);
    write_counting_tool(tools, "ffmpeg", "ffmpeg version 6.1.1", root / "tools-runs");
    write_counting_tool(bin, "ffmpeg", "ffmpeg version 7.0", root / "path-runs");

    for (int choice = 0; choice < 2; ++choice) {
        auto chosen = find_tool_in("ffmpeg", tools, bin.string());
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, (bin / "ffmpeg").string());
    }
    EXPECT_EQ(runs(root / "tools-runs"), 1);
    EXPECT_EQ(runs(root / "path-runs"), 1);

    // PATH's copy is replaced by an older release: the tools folder's copy wins from now on.
    const auto older = write_counting_tool(bin, "ffmpeg.new", "ffmpeg version 5.1.2", root / "path-runs");
    fs::rename(older, bin / "ffmpeg");
    auto chosen = find_tool_in("ffmpeg", tools, bin.string());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (tools / "ffmpeg").string());
    EXPECT_EQ(runs(root / "tools-runs"), 1);
    EXPECT_EQ(runs(root / "path-runs"), 2);
}

// A copy that never answers "-version" (its shell waits on a child of its own) is killed at the
// bound with everything it started and fails with a text that says so, each time it is asked;
// the tool choice passes it over for the copy that answers.
TEST(VersionAnswer, AToolThatNeverAnswersIsKilledAtTheBound) {
    const ToolBounds before = tool_bounds();
    ToolBounds quick = before;
    quick.version_answer = std::chrono::milliseconds(2000);
    set_tool_bounds(quick);
    struct Restore {
        ToolBounds bounds;
        ~Restore() { set_tool_bounds(bounds); }
    } restore{before};

    TempDir root;
    const auto tools = root / "tools";
    const auto bin = root / "bin";
    fs::create_directories(tools);
    fs::create_directories(bin);
    const auto group_file = root / "group";
    const auto hanging = orvane::test::write_fake_tool(
        tools, "ffmpeg", "echo $$ > " + shell_quote(group_file.string()) + "\nsleep 600\necho 'ffmpeg version 9.0'");
    write_counting_tool(bin, "ffmpeg", "ffmpeg version 5.1.2", root / "path-runs");

    for (int ask = 0; ask < 2; ++ask) {
        const VersionAnswer answer = version_answer(hanging.string());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text(), "没有在 2 秒内回答 -version，已终止");
        EXPECT_TRUE(orvane::test::group_ends(std::stoi(read_text_file(group_file)))) << "the tool's processes stayed";
    }
    const auto chosen = find_tool_in("ffmpeg", tools, bin.string());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (bin / "ffmpeg").string());
    EXPECT_TRUE(orvane::test::group_ends(std::stoi(read_text_file(group_file))));
}

}  // namespace
}  // namespace orvane::video
