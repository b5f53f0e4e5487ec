// Inflating a gzip stream into a new file: sizes around the decoder's piece sizes, the file's
// mode, and the refusals (an existing name, a link, corrupt data) that leave nothing behind.
#include "platform/files/gzip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "support/https_mirror.h"
#include "support/media_fixtures.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

std::string random_bytes(std::size_t size) {
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

TEST(InflateGzip, WritesTheWholeStreamWhateverItsSize) {
    // Empty, one byte, exactly one and two output pieces, and more input than one input piece.
    for (std::size_t size : {0u, 1u, 8192u, 16384u, 8193u, 100000u, 300000u}) {
        SCOPED_TRACE(size);
        test::TempDir dir;
        const std::string data = random_bytes(size);
        const fs::path path = dir / "tool";
        auto result = inflate_gzip_to_new_file(test::gzip_bytes(data), path.string(), 0755, 1 << 20);
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_EQ(test::read_text_file(path), data);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
}

TEST(InflateGzip, AnInputPieceThatInflatesToManyOutputPieces) {
    // A megabyte of zeros compresses to about a kilobyte: the decoder has consumed all its input
    // long before it has given all its output.
    test::TempDir dir;
    const std::string data(1 << 20, '\0');
    auto result = inflate_gzip_to_new_file(test::gzip_bytes(data), (dir / "zeros").string(), 0644, 1 << 21);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(test::read_text_file(dir / "zeros"), data);
}

TEST(InflateGzip, IgnoresDataAfterTheStream) {
    test::TempDir dir;
    auto result = inflate_gzip_to_new_file(test::gzip_bytes("tool") + "trailing", (dir / "t").string(), 0700, 100);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(test::read_text_file(dir / "t"), "tool");
}

TEST(InflateGzip, RefusalsLeaveNothingBehind) {
    const std::string gz = test::gzip_bytes(random_bytes(50000));
    const struct {
        const char* name;
        std::string data;
        std::uint64_t cap;
        std::string expected;
    } cases[] = {
        {"not gzip", "#!/bin/sh\necho hi\n", 1 << 20, "incorrect header check"},
        {"truncated", gz.substr(0, gz.size() - 10), 1 << 20, "unexpected end of file"},
        {"empty", "", 1 << 20, "unexpected end of file"},
        {"corrupt trailer", gz.substr(0, gz.size() - 4) + "\x01\x02\x03\x04", 1 << 20, "incorrect length check"},
        {"over the cap", gz, 1000, "the inflated data is larger than 1000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto result = inflate_gzip_to_new_file(c.data, (dir / "tool").string(), 0755, c.cap);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().stage, GzipFileError::Stage::Inflate);
        EXPECT_EQ(result.error().text, c.expected);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST(InflateGzip, NeverWritesOverAnExistingNameOrThroughALink) {
    test::TempDir dir;
    test::write_text_file(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "link");
    for (const char* name : {"target", "link"}) {
        auto result = inflate_gzip_to_new_file(test::gzip_bytes("new"), (dir / name).string(), 0755, 100);
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_EQ(result.error().stage, GzipFileError::Stage::Create);
        EXPECT_EQ(result.error().text, "File exists (os error 17)");
    }
    EXPECT_EQ(test::read_text_file(dir / "target"), "keep");
}

}  // namespace
}  // namespace orvane::platform
