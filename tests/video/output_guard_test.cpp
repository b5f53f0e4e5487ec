#include "video/output_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/media_fixtures.h"
#include "video/render_request.h"

namespace orvane::video {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string payload(const VideoError& error) { return std::get<std::string>(error.payload); }

class OutputGuard : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "media");
        test::write_text_file(dir / "media/v.mp4", "video bytes");
        test::write_text_file(dir / "media/c.png", "image bytes");
        video = (dir / "media/v.mp4").string();
        image = (dir / "media/c.png").string();
    }
    std::string in_media(const std::string& tail) const { return (dir / "media").string() + tail; }

    TempDir dir;
    std::string video;
    std::string image;
};

TEST_F(OutputGuard, RefusesEverySpellingOfTheSources) {
    fs::create_hard_link(dir / "media/v.mp4", dir / "media/hard.mp4");
    fs::create_directories(dir / "media/sub");
    const struct {
        std::string output;
        const char* text;
    } cases[] = {
        {in_media("/v.mp4"), kOutputIsVideoText},
        {in_media("/./v.mp4"), kOutputIsVideoText},
        {in_media("//v.mp4"), kOutputIsVideoText},
        {in_media("/sub/../v.mp4"), kOutputIsVideoText},
        {in_media("/hard.mp4"), kOutputIsVideoText},
        // Folders that do not exist yet are made as plain folders: "new/.." is the folder itself.
        {in_media("/new/deeper/../../v.mp4"), kOutputIsVideoText},
        {in_media("/./c.png"), kOutputIsImageText},
        {in_media("/sub/../c.png"), kOutputIsImageText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const VideoResult<void> result = check_output_not_source(c.output, video, image);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, VideoErrorKind::InvalidOutputPath);
        EXPECT_EQ(payload(result.error()), c.text);
    }
    EXPECT_FALSE(fs::exists(dir / "media/new"));
}

TEST_F(OutputGuard, RefusesTheSourceGivenRelatively) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir / "media");
    const VideoResult<void> relative = check_output_not_source("./v.mp4", video, image);
    const VideoResult<void> both_relative = check_output_not_source("v.mp4", "./v.mp4", "c.png");
    fs::current_path(previous);
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(payload(relative.error()), kOutputIsVideoText);
    ASSERT_FALSE(both_relative.has_value());
    EXPECT_EQ(payload(both_relative.error()), kOutputIsVideoText);
}

TEST_F(OutputGuard, RefusesAnOutputThatIsASymbolicLink) {
    fs::create_symlink(dir / "media/v.mp4", dir / "media/link.mp4");
    fs::create_symlink(dir / "elsewhere.mp4", dir / "media/dangling.mp4");
    for (const std::string& output : {in_media("/link.mp4"), in_media("/dangling.mp4"), in_media("/dangling.mp4/")}) {
        SCOPED_TRACE(output);
        const VideoResult<void> result = check_output_not_source(output, video, image);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(payload(result.error()), kOutputIsSymlinkText);
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere.mp4"));
}

TEST_F(OutputGuard, AcceptsOtherFiles) {
    test::write_text_file(dir / "media/old.mp4", "an earlier render");
    fs::create_directories(dir / "linked_target");
    fs::create_directory_symlink(dir / "linked_target", dir / "linked_folder");
    for (const std::string& output :
         {in_media("/out.mp4"), in_media("/old.mp4"), in_media("/new/out.mp4"), in_media("/v.mp4.mp4"),
          (dir / "linked_folder/v.mp4").string(), (dir / "v.mp4").string()}) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(check_output_not_source(output, video, image).has_value());
    }
}

TEST(CreateOutputParent, MakesMissingFoldersAndKeepsThem) {
    TempDir dir;
    const std::string output = (dir / "new/deeper/clip.mp4").string();
    ASSERT_TRUE(create_output_parent(output).has_value());
    EXPECT_TRUE(fs::is_directory(dir / "new/deeper"));
    EXPECT_FALSE(fs::exists(dir / "new/deeper/clip.mp4"));
    // An existing folder, a trailing separator and a root are no error.
    EXPECT_TRUE(create_output_parent(output).has_value());
    EXPECT_TRUE(create_output_parent((dir / "new/deeper/clip.mp4/").string()).has_value());
    EXPECT_TRUE(create_output_parent("/clip.mp4").has_value());
    EXPECT_TRUE(create_output_parent("/").has_value());
    EXPECT_TRUE(create_output_parent("").has_value());
}

TEST(CreateOutputParent, BareFileNameCreatesNothing) {
    TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const VideoResult<void> result = create_output_parent("clip.mp4");
    // A backslash is a name byte: no folder "C:" is made for this one.
    const VideoResult<void> windows_like = create_output_parent("C:\\new\\clip.mp4");
    fs::current_path(previous);
    EXPECT_TRUE(result.has_value());
    EXPECT_TRUE(windows_like.has_value());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CreateOutputParent, FileInTheWayIsAnIoError) {
    TempDir dir;
    test::write_text_file(dir / "new", "a file, not a folder");
    const VideoResult<void> result = create_output_parent((dir / "new/deeper/clip.mp4").string());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, VideoErrorKind::Io);
    const auto& os = std::get<platform::OsError>(result.error().payload);
    EXPECT_NE(os.code, 0);
    EXPECT_EQ(format_video_error(result.error()), "IO error: " + os.text());
    EXPECT_EQ(test::read_text_file(dir / "new"), "a file, not a folder");
}

}  // namespace
}  // namespace orvane::video
