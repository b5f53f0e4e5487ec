// Leftovers of ended processes go; a running process's temporaries stay, and so does everything
// that is not of the program's patterns.
#include "platform/files/leftover_temporaries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "platform/files/temp_name.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"

// POSIX leaves this declaration to the program. It must stand outside the namespace to mean the C
// library's variable, and it gives the spawned child this process's environment.
extern char** environ;

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// Writes a 128-bit count in decimal, since std::to_string has no overload for that type. Each
// round puts the last digit in front of those already found: 407 gives "7", then "07", then "407".
// The do loop runs once even for zero, which gives "0" and not an empty string.
std::string decimal(unsigned __int128 value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value > 0);
    return text;
}

// A process that has ended (and been reaped), so its id names no process now.
unsigned long ended_process() {
    // The child leaves through _exit, so it runs none of the test program's exit handlers and does
    // not flush output buffers copied from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Until it is waited for, an ended child remains as a zombie and its id still names a process;
    // only after the wait is the id free.
    return static_cast<unsigned long>(pid);
}

// A child process that lives as long as this object, so its id belongs to a running process other
// than the test. The destructor kills it and then waits, so that no zombie stays behind. The
// thirty seconds only limit how long it lingers if the destructor never runs.
struct Sleeper {
    Sleeper() {
        // posix_spawn takes pointers to writable characters, so the words are arrays and not
        // string literals.
        char name[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {name, seconds, nullptr};
        // The call returns an error number, not -1. Throwing from the constructor also means that
        // the destructor does not run, so kill() never gets a pid of 0, which would signal the
        // test's whole process group.
        if (::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("sleep");
    }
    ~Sleeper() {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    pid_t pid = 0;
};

TEST(LeftoverTemporaries, OnlyEndedProcessesNamesOfTheProgramsPatternsGo) {
    test::TempDir dir;
    Sleeper running;
    const unsigned long gone = ended_process();
    // Read after the sleeper has started. A name older than the process with its id counts as left
    // by an earlier owner, so a time taken before the start could make the live names look like
    // leftovers.
    const unsigned __int128 now = nanoseconds_since_1970();
    const unsigned long live = static_cast<unsigned long>(running.pid);
    // Builds the bare name of a temporary beside clip.mp4. The tag "cover_output" with id 4242 and
    // time 17 gives ".clip_cover_output_4242_17.mp4".
    const auto sibling = [&](unsigned long pid, const char* tag, unsigned __int128 time) {
        return fs::path(temp_sibling_path_at((dir / "clip.mp4").string(), tag, "mp4", pid, time)).filename().string();
    };
    const std::string gone_output = sibling(gone, "cover_output", now);
    const std::string gone_flac = sibling(gone, "hires_audio", now);
    const std::string live_output = sibling(live, "cover_output", now);
    const std::string own_output = sibling(static_cast<unsigned long>(::getpid()), "cover_output", now);
    // The running process's id, but a name made long before it started: its id was given again.
    const std::string reused_output = sibling(live, "cover_output", now - static_cast<unsigned __int128>(3600) * 1000000000u);
    // Its process has ended too, so only the tag, which is not in the list handed over below,
    // keeps this file.
    const std::string other_tag = sibling(gone, "other_tag", now);
    for (const std::string& name : {gone_output, gone_flac, live_output, own_output, reused_output, other_tag})
        test::write_text_file(dir / name, "x");
    test::write_text_file(dir / "clip.mp4", "the output");
    // A folder of the pattern is not one the program made.
    const std::string folder_named_like_it = sibling(gone, "hires_output", now);
    fs::create_directory(dir / folder_named_like_it);

    const auto folder = FolderHandle::open(dir.path().string());
    ASSERT_TRUE(folder.has_value());
    // "hires_output" is in the list so that the folder's name does match; being a folder is then
    // the only thing that saves it.
    const std::string_view tags[] = {"cover_output", "hires_audio", "hires_output"};
    remove_leftover_files(*folder, tags);
    EXPECT_FALSE(fs::exists(dir / gone_output));
    EXPECT_FALSE(fs::exists(dir / gone_flac));
    EXPECT_FALSE(fs::exists(dir / reused_output));
    EXPECT_TRUE(fs::exists(dir / live_output));
    EXPECT_TRUE(fs::exists(dir / own_output));
    EXPECT_TRUE(fs::exists(dir / other_tag));
    EXPECT_TRUE(fs::exists(dir / "clip.mp4"));
    EXPECT_TRUE(fs::is_directory(dir / folder_named_like_it));
}

TEST(LeftoverTemporaries, WorkFoldersOfEndedProcessesGoWithWhatTheyHold) {
    test::TempDir dir;
    // remove_leftover_folders is given no place to search, so the test points it at its own folder
    // through TMPDIR. The variable must stay set until that call is done.
    test::ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
    Sleeper running;
    const unsigned long gone = ended_process();
    const std::string now = decimal(nanoseconds_since_1970());
    const std::string gone_folder = fmt::format("orvane-smart-copy-{}-{}", gone, now);
    const std::string gone_links = fmt::format("orvane-tool-files-{}-{}", gone, now);
    const std::string live_folder = fmt::format("orvane-smart-copy-{}-{}", running.pid, now);
    // The owner has ended here as well; the folder stays because its prefix is not asked for.
    const std::string other_prefix = fmt::format("orvane-other-{}-{}", gone, now);
    for (const std::string& name : {gone_folder, gone_links, live_folder, other_prefix})
        fs::create_directories(dir / name / "0");
    test::write_text_file(dir / gone_folder / "intro.ts", "part");
    fs::create_symlink("/proc/self/fd/3", dir / gone_links / "0" / "out.mp4");
    // Something outside that a link inside points to stays.
    test::write_text_file(dir / "outside.txt", "kept");
    fs::create_symlink(dir / "outside.txt", dir / gone_folder / "link");

    const std::string_view prefixes[] = {"orvane-smart-copy-", "orvane-tool-files-"};
    remove_leftover_folders(prefixes);
    EXPECT_FALSE(fs::exists(dir / gone_folder));
    EXPECT_FALSE(fs::exists(dir / gone_links));
    // The inner folder is checked, not just the outer one, since a live process must keep its
    // contents as well.
    EXPECT_TRUE(fs::is_directory(dir / live_folder / "0"));
    EXPECT_TRUE(fs::is_directory(dir / other_prefix));
    EXPECT_EQ(test::read_text_file(dir / "outside.txt"), "kept");
}

// Hidden work folders beside a user's files: the same owner rule, in the folder given; a name of
// the pattern that is not a folder (a file, a link to one) is not one the program made.
TEST(LeftoverTemporaries, HiddenWorkFoldersInAGivenFolderGoOnceTheirProcessHasEnded) {
    test::TempDir dir;
    Sleeper running;
    const unsigned long gone = ended_process();
    const std::string now = decimal(nanoseconds_since_1970());
    const std::string gone_links = fmt::format(".orvane-tool-files-{}-{}", gone, now);
    const std::string live_links = fmt::format(".orvane-tool-files-{}-{}", running.pid, now);
    // The same name without the leading dot. The prefix has to match from the first character, so
    // this one stays although its owner has ended.
    const std::string unhidden = fmt::format("orvane-tool-files-{}-{}", gone, now);
    // The added digit keeps the name apart from gone_links and still leaves a plain number as the
    // time, as 17 would become 171. The name therefore fits the pattern, and only the kind of
    // entry can save it; the link below gets a 2 for the same reason.
    const std::string gone_file = fmt::format(".orvane-tool-files-{}-{}1", gone, now);
    const std::string gone_link = fmt::format(".orvane-tool-files-{}-{}2", gone, now);
    for (const std::string& name : {gone_links, live_links, unhidden}) fs::create_directories(dir / name / "0");
    fs::create_symlink("/proc/self/fd/3", dir / gone_links / "0" / "source.mp4");
    test::write_text_file(dir / gone_file, "x");
    fs::create_directory(dir / "kept");
    // A check that follows links would see a folder here, so the entry itself has to be examined.
    fs::create_directory_symlink(dir / "kept", dir / gone_link);

    const auto folder = FolderHandle::open(dir.path().string());
    ASSERT_TRUE(folder.has_value());
    const std::string_view prefixes[] = {".orvane-tool-files-"};
    remove_leftover_folders_in(*folder, prefixes);
    EXPECT_FALSE(fs::exists(dir / gone_links));
    EXPECT_TRUE(fs::is_directory(dir / live_links / "0"));
    EXPECT_TRUE(fs::is_directory(dir / unhidden / "0"));
    EXPECT_TRUE(fs::is_regular_file(dir / gone_file));
    EXPECT_TRUE(fs::is_symlink(dir / gone_link));
    EXPECT_TRUE(fs::is_directory(dir / "kept"));
}

}  // namespace
}  // namespace orvane::platform
