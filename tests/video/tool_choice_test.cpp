#include "video/tool_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/media_fixtures.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using orvane::test::TempDir;
using orvane::test::write_version_tool;

TEST(ToolVersionFromFirstLine, Table) {
    struct Case {
        std::string output;
        ToolVersion version;
    };
    const Case cases[] = {
        {"ffmpeg version 6.1.1-static https://johnvansickle.com/ffmpeg/  Copyright (c) 2000-2023\nbuilt with gcc\n", {6, 1, 1}},
        {"ffmpeg version 7.0\n", {7, 0, 0}},
        {"ffprobe version 5.1.4.2\n", {5, 1, 4}},
        {"ffmpeg version 7.0.2.x\n", {7, 0, 2}},
        {"ffmpeg version N-123-gabc\n", {0, 0, 0}},
        {"ffmpeg version 2024-01-01-git-1234.x\n", {0, 0, 0}},
        {"ffmpeg version 99999999999\n", {0, 0, 0}},
        {"ffmpeg version 4294967295.4294967296\n", {0, 0, 0}},
        {"ffmpeg version 4294967295\n", {4294967295u, 0, 0}},
        {"ffmpeg version 6.1.\n", {0, 0, 0}},
        {"ffmpeg version 6..1\n", {0, 0, 0}},
        {"ffmpeg version 06.01\n", {6, 1, 0}},
        {"ffmpeg version 7\n", {7, 0, 0}},
        {"ffmpeg   version\t6.1\n", {6, 1, 0}},
        {"  \xE3\x80\x80" "ffmpeg\xC2\xA0" "version\xE2\x80\x83" "6.2.3\n", {6, 2, 3}},  // Unicode spaces separate too
        {"ffmpeg version \xD9\xA1.2\n", {0, 0, 0}},  // an Arabic-Indic digit is no digit here
        {"ffmpeg version\n", {0, 0, 0}},
        {"\nffmpeg version 6.1.1\n", {0, 0, 0}},
        {"ffmpeg version 6.1.1\r\n", {6, 1, 1}},
        {"ffmpeg version 6.1.1", {6, 1, 1}},
        {"ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025 the FFmpeg developers\n", {5, 1, 9}},
        {"", {0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(version_from_first_line(c.output), c.version) << c.output;
}

TEST(ToolVersionOrder, ComparesNumbersNotText) {
    EXPECT_LT((ToolVersion{6, 1, 1}), (ToolVersion{6, 1, 10}));
    EXPECT_LT((ToolVersion{5, 9, 9}), (ToolVersion{6, 0, 0}));
    EXPECT_LT((ToolVersion{0, 0, 0}), (ToolVersion{0, 0, 1}));
}

TEST(ProbeToolVersion, RunsTheToolWithDashVersion) {
    TempDir dir;
    auto tool = write_version_tool(dir.path(), "ffmpeg", "ffmpeg version 6.1.1-static");
    EXPECT_EQ(probe_tool_version(tool.string()), (ToolVersion{6, 1, 1}));
    EXPECT_EQ(orvane::test::read_text_file(dir / "ffmpeg.args"), "-version\n");

    auto failing = write_version_tool(dir.path(), "failing", "ffmpeg version 9.9.9", 1);
    EXPECT_EQ(probe_tool_version(failing.string()), (ToolVersion{0, 0, 0}));
    EXPECT_EQ(probe_tool_version((dir / "absent").string()), (ToolVersion{0, 0, 0}));

    // Only standard output counts.
    auto to_stderr = orvane::test::write_fake_tool(dir.path(), "stderr-only", "echo 'ffmpeg version 6.1.1' >&2");
    EXPECT_EQ(probe_tool_version(to_stderr.string()), (ToolVersion{0, 0, 0}));
}

// A tools folder and a PATH folder, each with its own fake tool.
struct Layout {
    TempDir root;
    fs::path tools = root / "tools";
    fs::path bin = root / "bin";
    Layout() {
        fs::create_directories(tools);
        fs::create_directories(bin);
    }
    std::string path_variable() const { return bin.string(); }
};

TEST(FindTool, ChoiceRules) {
    struct Case {
        const char* name;
        const char* tools_line;  // nullptr: no copy in the tools folder
        const char* path_line;   // nullptr: no copy on PATH
        const char* winner;      // "tools", "path" or "none"
        int tools_exit = 0;
        int path_exit = 0;
    };
    const Case cases[] = {
        {"tie_goes_to_path", "ffmpeg version 6.1.1", "ffmpeg version 6.1.1", "path"},
        {"newer_tools_copy", "ffmpeg version 6.1.1-static", "ffmpeg version 5.1.2", "tools"},
        {"numbers_not_text", "ffmpeg version 6.1.1", "ffmpeg version 6.1.10", "path"},
        {"newer_path_copy", "ffmpeg version 5.1", "ffmpeg version 7.0", "path"},
        {"both_unreadable", "ffmpeg version N-1", "garbage", "path"},
        {"path_copy_failing", "ffmpeg version 6.1.1", "ffmpeg version 9.0", "tools", 0, 1},
        {"sole_tools_copy", "ffmpeg version 6.1.1", nullptr, "tools"},
        {"sole_path_copy_failing", nullptr, "ffmpeg version 6.1.1", "path", 0, 1},
        {"sole_tools_copy_failing", "ffmpeg version 6.1.1", nullptr, "tools", 1, 0},
        {"nothing", nullptr, nullptr, "none"},
    };
    for (const auto& c : cases) {
        Layout layout;
        if (c.tools_line) write_version_tool(layout.tools, "ffmpeg", c.tools_line, c.tools_exit);
        if (c.path_line) write_version_tool(layout.bin, "ffmpeg", c.path_line, c.path_exit);
        auto chosen = find_tool_in("ffmpeg", layout.tools, layout.path_variable());
        const std::string winner = c.winner;
        if (winner == "none") {
            ASSERT_FALSE(chosen) << c.name;
            EXPECT_EQ(format_video_error(chosen.error()), "FFmpeg not found: ffmpeg not found in PATH");
            continue;
        }
        ASSERT_TRUE(chosen) << c.name;
        EXPECT_EQ(*chosen, ((winner == "tools" ? layout.tools : layout.bin) / "ffmpeg").string()) << c.name;
        // Every candidate was asked for its version, even a sole one.
        if (c.tools_line) {
            EXPECT_EQ(orvane::test::read_text_file(layout.tools / "ffmpeg.args"), "-version\n") << c.name;
        }
        if (c.path_line) {
            EXPECT_EQ(orvane::test::read_text_file(layout.bin / "ffmpeg.args"), "-version\n") << c.name;
        }
    }
}

TEST(FindTool, ToolsFolderEntryMustBeAnExecutableFile) {
    Layout layout;
    fs::create_directories(layout.tools / "ffprobe");  // a folder named like the tool
    auto only_folder = find_tool_in("ffprobe", layout.tools, layout.path_variable());
    ASSERT_FALSE(only_folder);
    EXPECT_EQ(format_video_error(only_folder.error()), "FFmpeg not found: ffprobe not found in PATH");

    write_version_tool(layout.bin, "ffprobe", "ffprobe version 1.0");
    auto chosen = find_tool_in("ffprobe", layout.tools, layout.path_variable());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (layout.bin / "ffprobe").string());

    // A file without execute permission is no candidate either.
    Layout plain;
    orvane::test::write_text_file(plain.tools / "ffprobe", "#!/bin/sh\necho 'ffprobe version 99'\n");
    EXPECT_FALSE(find_tool_in("ffprobe", plain.tools, plain.path_variable()));
}

TEST(FindTool, NoToolsFolderMeansPathOnly) {
    Layout layout;
    write_version_tool(layout.tools, "ffmpeg", "ffmpeg version 9.9.9");
    write_version_tool(layout.bin, "ffmpeg", "ffmpeg version 1.0");
    auto chosen = find_tool_in("ffmpeg", std::nullopt, layout.path_variable());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (layout.bin / "ffmpeg").string());
    EXPECT_FALSE(fs::exists(layout.tools / "ffmpeg.args"));
}

TEST(FindTool, ToolsFolderOnPathCountsOnce) {
    Layout layout;
    write_version_tool(layout.tools, "ffmpeg", "ffmpeg version 6.1.1");
    // The same folder spelled with a trailing slash and a "." component.
    const std::string path_variable = (layout.root / "tools" / "." / "").string();
    auto chosen = find_tool_in("ffmpeg", layout.tools, path_variable);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (layout.tools / "ffmpeg").string());
    EXPECT_EQ(orvane::test::read_text_file(layout.tools / "ffmpeg.args"), "-version\n");  // probed once
}

TEST(SearchPath, FolderByFolderSkippingEmptyAndRelativeEntries) {
    Layout layout;
    fs::create_directories(layout.root / "first");
    fs::create_directories(layout.root / "second");
    write_version_tool(layout.root / "second", "ffprobe", "ffprobe version 2.0");
    write_version_tool(layout.root / "first", "ffprobe", "ffprobe version 1.0");
    fs::create_directories(layout.root / "zero" / "ffprobe");  // a folder is skipped

    const std::string zero = (layout.root / "zero").string();
    const std::string first = (layout.root / "first").string();
    const std::string second = (layout.root / "second").string();
    EXPECT_EQ(search_path_for("ffprobe", zero + ":" + first + ":" + second), first + "/ffprobe");
    EXPECT_EQ(search_path_for("ffprobe", "::" + second + ":" + first), second + "/ffprobe");
    EXPECT_EQ(search_path_for("ffprobe", ""), std::nullopt);

    // A relative entry would search the working folder: it is skipped.
    const auto saved = fs::current_path();
    fs::current_path(layout.root.path());
    EXPECT_EQ(search_path_for("ffprobe", "first:./second:"), std::nullopt);
    fs::current_path(saved);
}

TEST(ToolsFolderCellTest, FirstValueStays) {
    ToolsFolderCell cell;
    EXPECT_FALSE(cell.get());
    cell.set("/first");
    cell.set("/second");
    EXPECT_EQ(cell.get(), fs::path("/first"));
}

}  // namespace
}  // namespace orvane::video
