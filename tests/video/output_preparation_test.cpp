/*
 * Holds prepare_output to its two outcomes: an error whose formatted text is matched exactly and
 * that leaves no folder behind, or an opened folder whose missing parents have been made. The
 * refusals share one temporary folder, its files written once before the loop, so a folder made by
 * one case would also fail the cases after it. The accepted output gets a temporary folder of its
 * own.
 */
#include "video/output_preparation.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/media_fixtures.h"
#include "video/output_guard.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The wording is the test's own: it goes in as existing_text and must come back in front of the
// path.
constexpr std::string_view kExists = "exists: ";

// Every refusal comes before the output's folder is made, in the order the renders tell them: an
// existing folder is told as existing only when existing files are refused.
TEST(OutputPreparation, RefusesInOrderBeforeAnyFolderIsMade) {
    TempDir dir;
    const fs::path video = dir / "clip.mp4";
    // Named as a video: an image extension is refused first, as FFmpeg writes it as several files.
    const fs::path image = dir / "cover.mkv";
    test::write_text_file(video, "video");
    test::write_text_file(image, "image");
    fs::create_directory(dir / "folder.mkv");
    const std::string folder = (dir / "folder.mkv").string();
    // The slash is added to the text after the path is joined, so the output names a folder
    // although o.mkv looks like a file. Nothing exists there, so the text alone has to give it
    // away.
    const std::string slashed = (dir / "new" / "deeper" / "o.mkv").string() + "/";
    const std::string images = (dir / "new" / "o%d.png").string();
    const std::string invalid = "Invalid output path: ";

    struct Case {
        const char* name;
        std::string output;
        bool refuse_existing;
        bool with_inputs;
        std::string message;
    };
    const Case cases[] = {
        {"no extension", (dir / "new" / "o").string(), true, true,
         invalid + "output_path must include a file extension (e.g. .mp4)"},
        {"existing folder, existing refused", folder, true, true, invalid + std::string(kExists) + folder},
        {"existing folder", folder, false, true, invalid + kOutputIsFolderText + folder},
        {"existing source, existing refused", video.string(), true, true,
         invalid + std::string(kExists) + video.string()},
        {"the source video", video.string(), false, true, invalid + kOutputIsVideoText},
        {"the cover image", image.string(), false, true, invalid + kOutputIsImageText},
        {"ending in / under missing folders", slashed, true, false, invalid + kOutputIsFolderText + slashed},
        {"several files", images, false, true, invalid + kOutputIsSeveralFilesText + images},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRefusals refusals;
        // Left unset, the same folder.mkv must fall through to the folder refusal, and clip.mp4 to
        // the one for the source video.
        if (c.refuse_existing) refusals.existing_text = kExists;
        if (c.with_inputs) refusals.inputs = OutputRefusals::Inputs{video.string(), image.string()};
        const VideoResult<OutputFolder> prepared = prepare_output(c.output, refusals, std::nullopt);
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(format_video_error(prepared.error()), c.message);
        EXPECT_FALSE(fs::exists(dir / "new"));
    }
    // Two cases name the source itself as the output; its bytes must outlast both.
    EXPECT_EQ(test::read_text_file(video), "video");
}

TEST(OutputPreparation, MakesTheOutputsFolderAndOpensIt) {
    TempDir dir;
    const fs::path output = dir / "a" / "b" / "o.mkv";
    const VideoResult<OutputFolder> prepared =
        prepare_output(output.string(), {.existing_text = kExists}, std::nullopt);
    ASSERT_TRUE(prepared.has_value()) << format_video_error(prepared.error());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_EQ(prepared->output_name(), "o.mkv");
    // Preparing makes the folders a and b but not the file.
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace orvane::video
