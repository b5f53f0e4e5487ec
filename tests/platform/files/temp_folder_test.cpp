// Private working folders and lower-casing: exclusive creation with mode 0700, removal that never
// follows a link out of the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/files/temp_folder.h"
#include "platform/text/text_case.h"
#include "support/media_fixtures.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(CreatePrivateFolder, MakesAncestorsAndAFolderOnlyTheUserCanEnter) {
    test::TempDir temp;
    const std::string path = (temp / "a" / "b" / "work").string();
    ASSERT_TRUE(create_private_folder(path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps the nine permission bits. A usual umask such as 022 clears only group and
    // other bits, which 0700 does not have.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_directory(temp / "a" / "b"));
}

// An existing folder is not reused, since it may have another mode and hold other files. A link to
// a folder is refused too, or the work would land in a folder this call did not make.
TEST(CreatePrivateFolder, RefusesANameThatIsTaken) {
    test::TempDir temp;
    fs::create_directory(temp / "there");
    fs::create_directory_symlink(temp / "there", temp / "link");
    for (const char* name : {"there", "link"}) {
        auto made = create_private_folder((temp / name).string());
        ASSERT_FALSE(made) << name;
        EXPECT_EQ(made.error().code, EEXIST);
    }
}

TEST(RemoveTree, RemovesEverythingButNeverFollowsLinks) {
    test::TempDir temp;
    fs::create_directory(temp / "outside");
    test::write_text_file(temp / "outside" / "keep.txt", "keep");
    const fs::path work = temp / "work";
    fs::create_directories(work / "sub" / "deeper");
    test::write_text_file(work / "sub" / "deeper" / "f.ts", "x");
    test::write_text_file(work / "concat.txt", "x");
    // One link to a folder near the top and one to a file further down, so the removal meets both
    // kinds at different depths. Following either of them would delete keep.txt.
    fs::create_directory_symlink(temp / "outside", work / "dir-link");
    fs::create_symlink(temp / "outside" / "keep.txt", work / "sub" / "file-link");
    ASSERT_TRUE(remove_tree(work.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
    EXPECT_EQ(test::read_text_file(temp / "outside" / "keep.txt"), "keep");

    // A link in the folder's own place is removed as a link.
    fs::create_directory_symlink(temp / "outside", temp / "work2");
    ASSERT_TRUE(remove_tree((temp / "work2").string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "work2")));
    EXPECT_TRUE(fs::exists(temp / "outside" / "keep.txt"));

    // A missing folder counts as success, so a cleanup may run twice or after a folder that was
    // never made.
    EXPECT_TRUE(remove_tree((temp / "missing").string()));
}

TEST(ToLowerUtf8, MapsEveryScriptAndKeepsInvalidBytes) {
    // Lower-casing can lengthen the text: "İ" has two bytes, its result "i" with a combining dot
    // has three. The byte FF never occurs in valid UTF-8 and is kept as it is. Those literals are
    // split after the escape because a hex escape takes every hex digit that follows, and "B" is
    // one.
    const std::pair<std::string, std::string> cases[] = {
        {"Main 10", "main 10"},      {"YUV420P10LE", "yuv420p10le"}, {"ÀÉÎ", "àéî"},
        {"ΣΑΒ", "σαβ"},             {"ДЖ", "дж"},                   {"İ", "i\xCC\x87"},
        {"A\xff" "B", "a\xff" "b"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(to_lower_utf8(in), out) << in;
}

}  // namespace
}  // namespace orvane::platform
