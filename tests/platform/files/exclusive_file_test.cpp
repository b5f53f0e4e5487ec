/*
 * Tests the calls that create, rename and remove files without harming what already has a name,
 * first by path and then through a held folder handle. Each test fills its own temporary folder
 * and then checks two things: the returned value or errno code, and what is left on disk, so a
 * refusal that still changed something would fail. The handle tests open a folder first and from
 * then on pass plain names. Symbolic links, dangling ones included, count as taken names.
 */
#include "platform/files/exclusive_file.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/media_fixtures.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using test::read_text_file;
using test::TempDir;
using test::write_text_file;

TEST(CreateFileExclusively, MakesAnEmptyFileOnlyWhereNothingHasTheName) {
    TempDir dir;
    const fs::path fresh = dir / ".fresh.flac";
    ASSERT_TRUE(create_file_exclusively(fresh.string()).has_value());
    EXPECT_TRUE(fs::is_regular_file(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);

    const fs::path taken = dir / "taken";
    write_text_file(taken, "kept");
    const fs::path elsewhere = dir / "elsewhere";
    const fs::path dangling = dir / "dangling";
    // The target of this link does not exist, so a plain open for creation would follow it and
    // make "elsewhere". The name "dangling" itself is taken all the same, hence EEXIST below.
    fs::create_symlink(elsewhere, dangling);
    const fs::path to_file = dir / "to_file";
    fs::create_symlink(taken, to_file);
    fs::create_directory(dir / "folder");

    struct Case {
        const char* name;
        fs::path path;
        int code;
    };
    // The last row gives the length 3 so that the NUL stays inside the string. Built from the bare
    // literal it would end at "a", a free relative name, and nothing about NUL bytes would be
    // tested. The ENOENT row shows that a missing parent folder is not made on the way.
    const Case cases[] = {
        {"existing file", taken, EEXIST},
        {"link to nowhere", dangling, EEXIST},
        {"link to a file", to_file, EEXIST},
        {"folder", dir / "folder", EEXIST},
        {"missing folder", dir / "missing" / "x", ENOENT},
        {"NUL in the name", fs::path(std::string("a\0b", 3)), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = create_file_exclusively(c.path.string());
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().code, c.code);
    }
    EXPECT_EQ(read_text_file(taken), "kept");
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));  // nothing was written through the link
}

TEST(RenameReplacing, ReplacesAnExistingFileInOneStep) {
    TempDir dir;
    write_text_file(dir / "new", "new");
    write_text_file(dir / "old", "old");
    ASSERT_TRUE(rename_replacing((dir / "new").string(), (dir / "old").string()).has_value());
    EXPECT_EQ(read_text_file(dir / "old"), "new");
    EXPECT_FALSE(fs::exists(dir / "new"));

    // A missing source must fail without touching the target: "old" still holds the text that the
    // first rename gave it.
    const auto missing = rename_replacing((dir / "gone").string(), (dir / "old").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(read_text_file(dir / "old"), "new");
}

TEST(RenameWithoutReplacing, MovesOnlyOntoAFreeName) {
    TempDir dir;
    write_text_file(dir / "result", "result");
    ASSERT_TRUE(rename_without_replacing((dir / "result").string(), (dir / "final").string()).has_value());
    EXPECT_EQ(read_text_file(dir / "final"), "result");
    EXPECT_FALSE(fs::exists(dir / "result"));

    write_text_file(dir / "second", "second");
    // A check with exists() follows the link, finds nothing and would call this name free, so the
    // refusal has to look at the name itself.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* target : {"final", "dangling"}) {
        SCOPED_TRACE(target);
        const auto moved = rename_without_replacing((dir / "second").string(), (dir / target).string());
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().code, EEXIST);
        // The refused source stays in place, and the second round of the loop needs it again.
        EXPECT_EQ(read_text_file(dir / "second"), "second");
    }
    EXPECT_EQ(read_text_file(dir / "final"), "result");
    // is_symlink looks at the entry itself. Had the rename replaced the link, a regular file would
    // stand here.
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(RemoveFile, RemovesALinkNeverItsTarget) {
    TempDir dir;
    write_text_file(dir / "target", "target");
    fs::create_symlink(dir / "target", dir / "link");
    ASSERT_TRUE(remove_file((dir / "link").string()).has_value());
    // symlink_status asks about the name itself. A plain exists() would also say false for a link
    // left behind whose target was deleted, and so could not tell the two outcomes apart.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(read_text_file(dir / "target"), "target");

    const auto again = remove_file((dir / "link").string());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code, ENOENT);
    fs::create_directory(dir / "folder");
    // Only the refusal is checked here, not its errno; what counts is that the folder is still
    // there afterwards.
    EXPECT_FALSE(remove_file((dir / "folder").string()).has_value());
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

// A held folder keeps working in the folder that was opened when its path is moved away and a
// link to another folder takes its place: nothing is made, moved or removed in the other one.
TEST(FolderHandle, WorksInTheOpenedFolderWhateverItsPathLeadsToLater) {
    TempDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "other");
    write_text_file(dir / "out" / "old", "old");
    auto folder = FolderHandle::open((dir / "out").string());
    ASSERT_TRUE(folder) << folder.error().text();
    // Read while the path and the handle still agree, so that the comparison after the move shows
    // the handle has stayed with the same folder.
    const auto identity = folder->identity();
    ASSERT_TRUE(identity);
    EXPECT_EQ(std::optional(*identity), file_identity((dir / "out").string()));
    // A canonical path is absolute, so "?" can never equal it and a failed call shows up as a
    // plain mismatch.
    EXPECT_EQ(folder->canonical_path().value_or("?"), fs::canonical(dir / "out").string());

    fs::rename(dir / "out", dir / "moved");
    fs::create_directory_symlink(dir / "other", dir / "out");
    auto made = folder->create_file(".new");
    ASSERT_TRUE(made) << made.error().text();
    // Descriptors 0, 1 and 2 are the standard streams; a file held at one of them would receive
    // whatever is printed there.
    EXPECT_GE(made->descriptor(), 3);
    // The new empty file takes the place of the one holding "old", which is why "old" reads back
    // as empty below. The handle in made still refers to this same file under its new name.
    ASSERT_TRUE(folder->rename_replacing(".new", "old"));
    // The returned handle is dropped at once; the name stays on disk for the two renames that
    // follow, first onto the taken "old" and then onto the free "fresh".
    ASSERT_TRUE(folder->create_file(".second"));
    EXPECT_EQ(folder->rename_without_replacing(".second", "old").error().code, EEXIST);
    ASSERT_TRUE(folder->rename_without_replacing(".second", "fresh"));
    ASSERT_TRUE(folder->remove_file("fresh"));
    EXPECT_TRUE(fs::is_empty(dir / "other"));
    EXPECT_EQ(read_text_file(dir / "moved" / "old"), "");
    EXPECT_EQ(folder->identity().value(), *identity);
    EXPECT_EQ(folder->canonical_path().value_or("?"), fs::canonical(dir / "moved").string());

    // What the descriptor path reaches is the held file itself, not its name.
    write_text_file("/proc/self/fd/" + std::to_string(made->descriptor()), "through the descriptor");
    EXPECT_EQ(read_text_file(dir / "moved" / "old"), "through the descriptor");
    EXPECT_EQ(made->descriptor_path(), "/proc/self/fd/" + std::to_string(made->descriptor()));

    // The handle is still open when its folder is deleted. The descriptor stays valid but no path
    // leads to the folder any more, so the answer is ENOENT and not the path it used to have.
    fs::remove_all(dir / "moved");
    EXPECT_EQ(folder->canonical_path().error().code, ENOENT);
}

TEST(FolderHandle, CreatesOnlyFreePlainNames) {
    TempDir dir;
    write_text_file(dir / "taken", "kept");
    fs::create_symlink(dir / "elsewhere", dir / "dangling");
    fs::create_directory(dir / "sub");
    auto folder = FolderHandle::open(dir.path().string());
    ASSERT_TRUE(folder);
    struct Case {
        const char* name;
        int code;
    };
    // The folder "sub" exists, so "sub/x" could be created if slashes were let through; EINVAL
    // shows that the name is refused for its form, before the question of whether it is free.
    const Case cases[] = {{"taken", EEXIST}, {"dangling", EEXIST}, {"sub", EEXIST}, {"sub/x", EINVAL},
                          {"..", EINVAL},   {".", EINVAL},         {"", EINVAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = folder->create_file(c.name);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, c.code);
        // The target of a rename obeys the same rule for names. The taken names are left out
        // because this rename may replace: with "dangling" as target it could move away the file
        // whose text is checked below.
        if (c.code == EINVAL) {
            EXPECT_EQ(folder->rename_replacing("taken", c.name).error().code, EINVAL);
        }
    }
    EXPECT_EQ(read_text_file(dir / "taken"), "kept");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "elsewhere")));

    const auto missing = FolderHandle::open((dir / "missing").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    // An existing path that is not a folder is told apart from a missing one by its code.
    EXPECT_EQ(FolderHandle::open((dir / "taken").string()).error().code, ENOTDIR);
}

}  // namespace
}  // namespace orvane::platform
