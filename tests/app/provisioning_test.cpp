// Provisioning against a loopback HTTPS mirror that the tests start themselves: fake tools
// (shell scripts that print a version line and log their arguments) are served gzip-compressed.
#include "app/provisioning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/text/sha256.h"
#include "support/https_mirror.h"
#include "support/media_fixtures.h"
#include "video/tool_choice.h"
#include "video/version_answer.h"
#include "support/scoped_env.h"

namespace orvane {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;
using test::HttpsMirror;
using test::tool_url_path;
using test::TempDir;
using test::read_text_file;
using test::write_text_file;

// The message of a run that downloaded the tools. kLocalNote below is the message of a run that
// found the folder complete, so comparing the two tells a test which way a run went.
constexpr std::string_view kPreparedNote = "已准备内置 ffmpeg/ffprobe（b6.1.1，linux-x64）";
constexpr std::string_view kLocalNote = "已使用本地内置依赖";

// A "-version" line one major version above the machine's own copy, whichever FFmpeg that is.
std::string newer_version_line(const char* tool) {
    // With version 6 installed on the machine, the line for ffmpeg begins "ffmpeg version
    // 7.0.0-static". EnsureFfmpegTest needs the fake copies to be the newer ones, or the tool
    // choice would go to the machine's own.
    const video::ToolVersion own = video::probe_tool_version(test::tool_on_path(tool));
    return fmt::format("{} version {}.0.0-static https://example.org", tool, own.major + 1);
}

// Gives each test a running mirror with both fake tools published, an empty tools folder, and
// settings that point at that mirror, trust its CA and accept exactly the files it serves. A test
// then breaks one of these and calls prepare_tools_folder. Tests that need a folder from an
// earlier run call make_complete_folder first.
class ProvisioningTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The download paths, the digest rows and several expected texts name this platform. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(FFMPEG_PLATFORM, "linux-x64") << "these tests expect an x86-64 build";
        // The script is written to the work folder and read back from there, so the copy in work
        // is the reference for what gets installed. Its argument log is fixed when it is written:
        // the installed copy still logs to "ffmpeg.args" in work.
        ffmpeg_gz = test::gzip_bytes(
            read_text_file(test::write_version_tool(work.path(), "ffmpeg", newer_version_line("ffmpeg"))));
        ffprobe_gz = test::gzip_bytes(
            read_text_file(test::write_version_tool(work.path(), "ffprobe", newer_version_line("ffprobe"))));
        mirror.publish(tool_url_path("ffmpeg"), ffmpeg_gz);
        mirror.publish(tool_url_path("ffprobe"), ffprobe_gz);
        // The tests' own digest table names the files this mirror serves.
        ffmpeg_digest = platform::sha256_hex(ffmpeg_gz);
        ffprobe_digest = platform::sha256_hex(ffprobe_gz);
        // One row for each tool, with the release and platform this build asks for;
        // provisioning_settings takes the digests from rows that match both. The digest strings
        // are members, so they live as long as the table that is built from them.
        digests = {{FFMPEG_RELEASE, FFMPEG_PLATFORM, "ffmpeg", ffmpeg_digest},
                   {FFMPEG_RELEASE, FFMPEG_PLATFORM, "ffprobe", ffprobe_digest}};
        settings = provisioning_settings(digests);
        // Set after provisioning_settings, which also looks at the environment, so a mirror or CA
        // file configured on the machine does not reach the tests.
        settings.mirror_base = mirror.origin() + "/binaries/ffmpeg-static";
        settings.http.extra_ca_file = mirror.ca_file().string();
        // Short limits, so that a case in which the mirror goes silent ends in seconds.
        settings.http.connect_timeout_seconds = 5;
        settings.http.low_speed_seconds = 5;
    }

    // The address as the error messages print it, taken from the fixture's settings. A test that
    // changes mirror_base in its own copy has to build the address from that copy instead.
    std::string url(std::string_view tool) const { return ffmpeg_download_url(settings.mirror_base, tool); }

    // How often the fake tool was run with "-version".
    int version_runs(std::string_view tool) const {
        fs::path log = work / fmt::format("{}.args", tool);
        // The script makes its log when it is first run, so no file means it was not run at all.
        if (!fs::exists(log)) return 0;
        std::string text = read_text_file(log);
        int count = 0;
        // The step of 9 is the length of "-version" with its line end. A log with that line twice
        // matches at 0 and at 9, and the search from 18 ends the count at 2.
        for (std::size_t at = 0; (at = text.find("-version\n", at)) != std::string::npos; at += 9) ++count;
        return count;
    }

    // A folder as a previous good run left it, with the given marker text.
    void make_complete_folder(std::string_view marker) {
        // Runs the real preparation, so files and permissions are those a download gives, and only
        // then puts its own marker over the one written. The mirror's request list is emptied
        // last, so a test counts its own requests from zero. The "-version" logs are not emptied:
        // a test that counts runs has to note the number first.
        ASSERT_TRUE(prepare_tools_folder(tools.path(), settings).has_value());
        write_text_file(tools / ".ffmpeg-static-release", marker);
        mirror.clear_requests();
    }

    // Regular files in the tools folder that anyone may execute, and leftovers of unpacking.
    std::vector<std::string> executables_and_leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(tools.path())) {
            const auto name = entry.path().filename().string();
            const bool executable =
                entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
            if (executable || name.ends_with(".part")) found.push_back(name);
        }
        return found;
    }

    HttpsMirror mirror;
    // The two folders are kept apart because the scripts' logs go to work: the tools folder then
    // holds only what the preparation itself puts there, and a test can check it for leftovers.
    TempDir work;
    TempDir tools;
    std::string ffmpeg_gz;
    std::string ffprobe_gz;
    std::string ffmpeg_digest;
    std::string ffprobe_digest;
    std::vector<ToolDigest> digests;
    ProvisioningSettings settings;
};

TEST_F(ProvisioningTest, EmptyFolderDownloadsFfmpegThenFfprobeAndWritesTheMarkerLast) {
    auto message = prepare_tools_folder(tools.path(), settings);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(*message, kPreparedNote);
    // The order counts as well as the number: ffmpeg is fetched first, which is why cases that
    // break only ffprobe find ffmpeg already downloaded.
    EXPECT_EQ(mirror.requests(), (std::vector<std::string>{tool_url_path("ffmpeg"), tool_url_path("ffprobe")}));
    EXPECT_EQ(read_text_file(tools / ".ffmpeg-static-release"), "b6.1.1\n");
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
        struct stat info {};
        ASSERT_EQ(::stat((tools / tool).c_str(), &info), 0);
        // The mask takes in the setuid, setgid and sticky bits besides the permissions, so exactly
        // 0755 is asked for, whatever umask the test runs under.
        EXPECT_EQ(info.st_mode & 07777, 0755u) << tool;
        EXPECT_EQ(read_text_file(tools / tool), read_text_file(work / tool)) << tool;
        // Once after unpacking; the final check reuses that answer, the file being unchanged.
        EXPECT_EQ(version_runs(tool), 1) << tool;
    }
    EXPECT_FALSE(fs::exists(tools / ".ffmpeg.part"));
    EXPECT_FALSE(fs::exists(tools / ".ffprobe.part"));

    // The next run finds the folder complete and only checks the tools, with the answers the
    // unchanged files gave before.
    auto again = prepare_tools_folder(tools.path(), settings);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, kLocalNote);
    // The list was not emptied after the first run, so 2 means that the second run asked for
    // nothing.
    EXPECT_EQ(mirror.requests().size(), 2u);
    EXPECT_EQ(version_runs("ffmpeg"), 1);
    EXPECT_EQ(version_runs("ffprobe"), 1);
}

// White space goes from both ends, and the rest has to equal the tag byte for byte, so other case,
// a prefix, a suffix or the tag twice do not match. Some literals are split in two because a hex
// escape runs on over hex digits: without the split, the "b6" of the tag would be read as part of
// the byte before it.
TEST(ReleaseMarker, MatchesOnlyTheTagTrimmedOfUnicodeWhiteSpace) {
    const struct {
        std::string_view text;
        bool matches;
    } cases[] = {
        {"b6.1.1", true},
        {"b6.1.1\n", true},
        {"  b6.1.1 \t\n", true},
        {"b6.1.1\r\n", true},
        {"\xe3\x80\x80" "b6.1.1\xc2\xa0", true},  // ideographic space, no-break space
        {"B6.1.1", false},
        {"", false},
        {"\n", false},
        {"b6.1.1x", false},
        {"b6.1.1 b6.1.1", false},
        {"b6.1", false},
        {"\xef\xbb\xbf" "b6.1.1", false},  // a byte-order mark is not white space
        {"b6.1.1\xff", false},              // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(release_marker_matches(c.text), c.matches) << '"' << c.text << '"';
}

// Both tools are present in each case, so the marker alone decides. The cases share one folder,
// and make_complete_folder brings it back to a complete state under the next marker.
TEST_F(ProvisioningTest, MarkerDecidesWhetherACompleteFolderIsDownloadedAgain) {
    const struct {
        std::string_view marker;
        bool downloads;
    } cases[] = {
        {" b6.1.1 \r\n", false},
        {"b6.1.1", false},
        {"B6.1.1\n", true},
        {"", true},
        {"b6.1.1-old\n", true},
    };
    for (const auto& c : cases) {
        make_complete_folder(c.marker);
        auto message = prepare_tools_folder(tools.path(), settings);
        ASSERT_TRUE(message.has_value()) << message.error();
        EXPECT_EQ(*message, c.downloads ? kPreparedNote : kLocalNote) << '"' << c.marker << '"';
        EXPECT_EQ(mirror.requests().size(), c.downloads ? 2u : 0u) << '"' << c.marker << '"';
        // Without a download the marker stays as it was, byte for byte: " b6.1.1 \r\n" matches but
        // is not rewritten in tidy form.
        EXPECT_EQ(read_text_file(tools / ".ffmpeg-static-release"), c.downloads ? "b6.1.1\n" : c.marker);
    }
}

TEST_F(ProvisioningTest, AMissingToolDownloadsBothAgain) {
    // The marker is right and ffmpeg is in place, yet both tools are fetched: a folder is complete
    // or not as a whole, so the two tools come from the same download.
    make_complete_folder("b6.1.1\n");
    fs::remove(tools / "ffprobe");
    auto message = prepare_tools_folder(tools.path(), settings);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(*message, kPreparedNote);
    EXPECT_EQ(mirror.requests(), (std::vector<std::string>{tool_url_path("ffmpeg"), tool_url_path("ffprobe")}));
}

// Each case breaks the download of ffmpeg into an empty folder in one way.
TEST_F(ProvisioningTest, AFailedDownloadLeavesNoExecutableBehind) {
    const std::string plain_script = read_text_file(work / "ffmpeg");
    // Cut in half, the data still begins with a good gzip header, so unpacking starts and then
    // runs out of input.
    const std::string half_gzip = ffmpeg_gz.substr(0, ffmpeg_gz.size() / 2);
    const std::string other_digest = platform::sha256_hex("something else");
    const struct Case {
        std::string name;
        // Gets the shared mirror and the case's own copy of the settings. The expected text is
        // computed from that copy afterwards, since a case may change mirror_base and with it the
        // address in the message.
        std::function<void(HttpsMirror&, ProvisioningSettings&)> arrange;
        std::function<std::string(const ProvisioningSettings&)> expected;  // whole message, or its start
        // False where the message ends in library wording that the test does not fix; only the
        // start is compared then.
        bool exact;
    } cases[] = {
        {"404",
         [](HttpsMirror& m, ProvisioningSettings&) { m.set_route(tool_url_path("ffmpeg"), {{"status", 404}}); },
         [&](const ProvisioningSettings& s) {
             return fmt::format("下载失败 {}: HTTP 404 Not Found", ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         true},
        {"status without a standard phrase",
         [](HttpsMirror& m, ProvisioningSettings&) { m.set_route(tool_url_path("ffmpeg"), {{"status", 599}}); },
         [&](const ProvisioningSettings& s) {
             // 599 has no standard phrase, so the message carries a fixed text in its place rather
             // than ending after the number.
             return fmt::format("下载失败 {}: HTTP 599 <unknown status code>",
                                ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         true},
        {"not gzip",
         [&](HttpsMirror& m, ProvisioningSettings& s) {
             m.publish(tool_url_path("ffmpeg"), plain_script);
             // The digest is set to that of the bytes now served, so that the bad data is what
             // fails and not the digest check. The truncated case does the same.
             s.ffmpeg_sha256 = platform::sha256_hex(plain_script);
         },
         [](const ProvisioningSettings&) { return std::string("解压写入失败: incorrect header check"); }, true},
        {"truncated gzip",
         [&](HttpsMirror& m, ProvisioningSettings& s) {
             m.publish(tool_url_path("ffmpeg"), half_gzip);
             s.ffmpeg_sha256 = platform::sha256_hex(half_gzip);
         },
         [](const ProvisioningSettings&) { return std::string("解压写入失败: unexpected end of file"); }, true},
        {"connection closed mid-body",
         [](HttpsMirror& m, ProvisioningSettings&) { m.set_route(tool_url_path("ffmpeg"), {{"truncate", 20}}); },
         [](const ProvisioningSettings& s) {
             // The message differs from the one for a 404: here the response had begun and its
             // body broke off, while failures before any body, such as a status, a certificate or
             // a refused protocol, use the other opening.
             return fmt::format("读取下载内容失败 {}: ", ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         false},
        {"stalled body",
         [](HttpsMirror& m, ProvisioningSettings& s) {
             // The mirror would stay silent for 20 seconds after its first 20 bytes; the low-speed
             // limit of one second set below has to end the transfer long before that.
             m.set_route(tool_url_path("ffmpeg"), {{"stall_after", 20}, {"stall_seconds", 20}});
             s.http.low_speed_seconds = 1;
         },
         [](const ProvisioningSettings& s) {
             return fmt::format("读取下载内容失败 {}: Operation too slow", ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         false},
        {"body over the cap",
         [](HttpsMirror&, ProvisioningSettings& s) { s.http.max_body_bytes = 16; },
         [](const ProvisioningSettings& s) {
             // This cap counts the bytes as sent. The next case's max_tool_bytes counts them after
             // unpacking, which is where a small archive can grow large.
             return fmt::format("读取下载内容失败 {}: the body is larger than 16 bytes",
                                ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         true},
        {"inflated tool over the cap",
         [](HttpsMirror&, ProvisioningSettings& s) { s.max_tool_bytes = 16; },
         [](const ProvisioningSettings&) { return std::string("解压写入失败: the inflated data is larger than 16 bytes"); },
         true},
        {"digest mismatch",
         [&](HttpsMirror&, ProvisioningSettings& s) { s.ffmpeg_sha256 = other_digest; },
         [&](const ProvisioningSettings& s) {
             // The digest of what arrived is printed first and the pinned one second.
             return fmt::format("校验下载内容失败 {}: SHA-256 为 {}，应为 {}", ffmpeg_download_url(s.mirror_base, "ffmpeg"),
                                platform::sha256_hex(ffmpeg_gz), other_digest);
         },
         true},
        {"certificate from an untrusted CA",
         [](HttpsMirror&, ProvisioningSettings& s) { s.http.extra_ca_file.reset(); },
         [](const ProvisioningSettings& s) {
             // Without the extra CA file the mirror's certificate leads to no CA that the client
             // knows.
             return fmt::format("下载失败 {}: SSL certificate problem", ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         false},
        {"certificate from another CA than the one trusted",
         [](HttpsMirror& m, ProvisioningSettings& s) { s.http.extra_ca_file = m.other_ca_file().string(); },
         [](const ProvisioningSettings& s) {
             return fmt::format("下载失败 {}: SSL certificate problem", ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         false},
        {"wrong host name",
         [](HttpsMirror& m, ProvisioningSettings& s) { s.mirror_base = m.origin("localhost") + "/binaries/ffmpeg-static"; },
         [](const ProvisioningSettings& s) {
             // The same server, reached under a name that its certificate does not list: the chain
             // verifies and only the host check fails.
             return fmt::format("下载失败 {}: SSL: no alternative certificate subject name matches target host name "
                                "'localhost'",
                                ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         true},
        {"plain HTTP mirror",
         [](HttpsMirror& m, ProvisioningSettings& s) {
             s.mirror_base = "http" + m.origin().substr(5) + "/binaries/ffmpeg-static";
         },
         [](const ProvisioningSettings& s) {
             return fmt::format("下载失败 {}: Protocol \"http\" not supported or disabled in libcurl",
                                ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         true},
        {"redirect to plain HTTP",
         [](HttpsMirror& m, ProvisioningSettings&) {
             m.set_route(tool_url_path("ffmpeg"), {{"redirect", "http" + m.origin().substr(5) + tool_url_path("ffmpeg")}});
         },
         [](const ProvisioningSettings& s) {
             // The address in the message is the one first asked for, not the redirect's target.
             // The limit to HTTPS therefore has to hold for each hop and not only for the
             // configured mirror.
             return fmt::format("下载失败 {}: Protocol \"http\" not supported or disabled in libcurl",
                                ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        // A copy, so that what a case changes does not reach the next one.
        ProvisioningSettings s = settings;
        // An earlier case may have published other bytes under this path, so the good archive is
        // put back before each arrangement.
        mirror.publish(tool_url_path("ffmpeg"), ffmpeg_gz);
        c.arrange(mirror, s);
        auto message = prepare_tools_folder(folder.path(), s);
        // Takes back the special behaviour the case gave this path, before any ASSERT can leave
        // the loop.
        mirror.set_route(tool_url_path("ffmpeg"), nullptr);
        ASSERT_FALSE(message.has_value());
        const std::string expected = c.expected(s);
        if (c.exact)
            EXPECT_EQ(message.error(), expected);
        else
            EXPECT_TRUE(message.error().starts_with(expected)) << message.error();
        // The lock file is the one thing a failed run may leave. No staged ".part" file and no
        // tool may remain.
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename(), ".provisioning.lock") << "left behind: " << entry.path();
        // Counted over all cases so far: a download that failed must not have been executed, not
        // even for its version.
        EXPECT_EQ(version_runs("ffmpeg"), 0);
    }
}

// Every entry of a folder but the provisioning lock: its name, bytes and permission bits.
std::map<std::string, std::pair<std::string, fs::perms>> folder_snapshot(const fs::path& folder) {
    // The map sorts by name, because a directory lists its entries in no fixed order. Two
    // snapshots are equal only if names, contents and permissions all agree, so an extra file
    // shows up as well.
    std::map<std::string, std::pair<std::string, fs::perms>> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != ".provisioning.lock")
            entries[name] = {read_text_file(entry.path()), entry.symlink_status().permissions()};
    }
    return entries;
}

// A folder filled by hand under an older release's marker: whatever stops the download, the
// tools the user had stay exactly as they were and still run, and the message says why.
TEST_F(ProvisioningTest, AStaleFolderStaysAsItWasWhenTheDownloadFails) {
    // The mirror is broken in a different way in each case, but the folder's start is the same.
    // Here expected_start is only the beginning of the message, as some cases end in library
    // wording.
    const struct Case {
        std::string name;
        std::function<void(HttpsMirror&, ProvisioningSettings&)> arrange;
        std::function<std::string(const ProvisioningSettings&)> expected_start;
    } cases[] = {
        {"offline",
         [](HttpsMirror&, ProvisioningSettings& s) { s.mirror_base = "https://127.0.0.1:1/binaries/ffmpeg-static"; },
         [](const ProvisioningSettings& s) { return fmt::format("下载失败 {}: ", ffmpeg_download_url(s.mirror_base, "ffmpeg")); }},
        {"ffmpeg missing on the mirror",
         [](HttpsMirror& m, ProvisioningSettings&) { m.set_route(tool_url_path("ffmpeg"), {{"status", 404}}); },
         [](const ProvisioningSettings& s) {
             return fmt::format("下载失败 {}: HTTP 404 Not Found", ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         }},
        {"ffprobe missing on the mirror",
         [](HttpsMirror& m, ProvisioningSettings&) { m.set_route(tool_url_path("ffprobe"), {{"status", 404}}); },
         [](const ProvisioningSettings& s) {
             // By now the new ffmpeg has been fetched and has passed its checks. The old one must
             // stay even so, which means that nothing is put in place until both downloads are
             // good.
             return fmt::format("下载失败 {}: HTTP 404 Not Found", ffmpeg_download_url(s.mirror_base, "ffprobe"));
         }},
        {"another file served",
         [](HttpsMirror&, ProvisioningSettings& s) { s.ffmpeg_sha256 = platform::sha256_hex("something else"); },
         [](const ProvisioningSettings& s) {
             return fmt::format("校验下载内容失败 {}: ", ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         }},
        {"cut off midway",
         [](HttpsMirror& m, ProvisioningSettings&) { m.set_route(tool_url_path("ffmpeg"), {{"truncate", 20}}); },
         [](const ProvisioningSettings& s) {
             return fmt::format("读取下载内容失败 {}: ", ffmpeg_download_url(s.mirror_base, "ffmpeg"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        test::write_version_tool(folder.path(), "ffmpeg", "ffmpeg version 5.1-by-hand");
        test::write_version_tool(folder.path(), "ffprobe", "ffprobe version 5.1-by-hand");
        // Another release than the one wanted, so the run has to try a download although both
        // tools are present and work.
        write_text_file(folder / ".ffmpeg-static-release", "b6.1.0\n");
        const auto before = folder_snapshot(folder.path());
        ProvisioningSettings s = settings;
        c.arrange(mirror, s);
        auto message = prepare_tools_folder(folder.path(), s);
        // Both routes are cleared, as a case may have set either one.
        mirror.set_route(tool_url_path("ffmpeg"), nullptr);
        mirror.set_route(tool_url_path("ffprobe"), nullptr);
        ASSERT_FALSE(message.has_value());
        EXPECT_TRUE(message.error().starts_with(c.expected_start(s))) << message.error();
        // Only the "-version" runs' own logs are new.
        auto after = folder_snapshot(folder.path());
        // Erasing a name that is not in the map does nothing, so this also holds if a tool was not
        // asked for its version.
        after.erase("ffmpeg.args");
        after.erase("ffprobe.args");
        EXPECT_EQ(after, before);
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            const auto answer = video::version_answer((folder / tool).string());
            ASSERT_TRUE(answer.has_value()) << tool;
            EXPECT_TRUE(answer->succeeded()) << tool;
            EXPECT_TRUE(answer->standard_output.starts_with(std::string(tool) + " version 5.1-by-hand")) << tool;
        }
    }
}

// A mirror that keeps sending, but slower than the floor rate, is given up at the deadline the
// figures give; one that sends a little above it finishes. Small figures stand in for the real
// ones (a 96 MiB allowance at 64 KiB/s).
TEST_F(ProvisioningTest, ADownloadSlowerThanTheFloorRateEndsAtItsDeadline) {
    // The tool with a comment that gzip cannot shrink, so that the drip has bytes to spread.
    std::string padded = read_text_file(work / "ffmpeg") + "\n#";
    // Each link is the SHA-256 of the one before, so the text looks random yet is the same in each
    // run. Hex digits carry 4 bits a character, so gzip can only about halve the 12,000
    // characters. The "#" makes the line a shell comment, and the script still runs as before.
    for (std::string link = "seed"; padded.size() < 12000;) padded += link = platform::sha256_hex(link);
    const std::string gz = test::gzip_bytes(padded + "\n");
    mirror.publish(tool_url_path("ffmpeg"), gz);
    settings.ffmpeg_sha256 = platform::sha256_hex(gz);
    const std::uint64_t size = gz.size();
    // For an archive of 6000 bytes, the first case sends 1501 bytes at a time and is done after
    // four steps. The second sends 2 bytes at a time and would need 3000 steps, or 300 seconds.
    const struct Case {
        std::string name;
        std::size_t drip_bytes;  // every 0.1 s
        bool finishes;
    } cases[] = {
        // The allowance is the body at size/4 bytes a second: 4 s, plus the 20 s connect (a busy
        // machine can take seconds over the test mirror's handshake).
        {"well above the floor", static_cast<std::size_t>(size / 4 + 1), true},
        {"a hundredth of the floor", static_cast<std::size_t>(size / 4000 + 1), false},
    };
    // Above 4000 bytes, size / 4000 is at least 1, so the slow case's integer division does not
    // round down to nothing.
    ASSERT_GT(size, 4000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ProvisioningSettings s = settings;
        s.http.connect_timeout_seconds = 20;
        s.http.low_speed_bytes_per_second = 1;  // only the deadline may end it
        s.http.expected_body_bytes = size;
        // Rounded up, so that the body's share of the deadline does not go over 4 seconds; the
        // check below confirms the sum with the connect time before any waiting starts.
        s.http.floor_bytes_per_second = (size + 3) / 4;
        ASSERT_EQ(platform::overall_deadline_seconds(s.http), 24u);
        mirror.set_route(tool_url_path("ffmpeg"), {{"drip_bytes", c.drip_bytes}, {"drip_seconds", 0.1}});
        const auto started = std::chrono::steady_clock::now();
        // Run on another thread, so that this one can stop waiting and report a failure if the
        // download does not end.
        auto run = std::async(std::launch::async, [&] { return prepare_tools_folder(folder.path(), s); });
        // Bounded far beyond the deadline, so a download that is never given up fails here.
        ASSERT_EQ(run.wait_for(std::chrono::seconds(180)), std::future_status::ready);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        RecordProperty(c.name + " seconds", fmt::format("{:.2f}", seconds));
        auto message = run.get();
        mirror.set_route(tool_url_path("ffmpeg"), nullptr);
        if (c.finishes) {
            EXPECT_TRUE(message.has_value()) << message.error();
            continue;
        }
        ASSERT_FALSE(message.has_value());
        // The message gives the figures the deadline was computed from, in MiB and KiB a second.
        // {:g} prints them without trailing zeros.
        EXPECT_EQ(message.error(), fmt::format("下载超时 {}: 24 秒内未完成（按 {:g} MiB、每秒至少 {:g} KiB 计），请检查网络后重试",
                                               url("ffmpeg"), size / 1048576.0, s.http.floor_bytes_per_second / 1024.0));
        // The drip would take about seventeen times the deadline: it was cut there, not waited out.
        EXPECT_LT(seconds, 0.5 * (size / (c.drip_bytes * 10.0)));
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename(), ".provisioning.lock") << "left behind: " << entry.path();
    }
}

TEST(ProvisioningSettingsTest, TheFiguresGiveASlowLineItsTimeAndGiveUpACrawl) {
    const ProvisioningSettings settings = default_provisioning_settings();
    // A 70 MB tool over a 512 kbit/s line fits in the deadline; at 1 Mbit/s with room to spare.
    constexpr std::uint64_t tool_bytes = 70'000'000;
    const std::uint64_t deadline = platform::overall_deadline_seconds(settings.http);
    // An allowance of 96 MiB at 64 KiB/s gives 1536 seconds, and the remaining 30 are the connect
    // time.
    EXPECT_EQ(deadline, 1566u);
    // 512 kbit/s is 64,000 bytes a second, so the tool takes 1093 seconds. At 1 Mbit/s it takes
    // 560, and the next line asks for twice that, 1120, to fit as well.
    EXPECT_LT(tool_bytes / (512'000 / 8), deadline);
    EXPECT_LT(2 * (tool_bytes / (1'000'000 / 8)), deadline);
    // A mirror at 2 KB/s is given up by the low-speed rule within its minute.
    EXPECT_GT(settings.http.low_speed_bytes_per_second, 2048);
    EXPECT_EQ(settings.http.low_speed_seconds, 60);
}

// The two tools take their places together: a failed ffprobe leaves no new ffmpeg either, nor
// its staged copy.
TEST_F(ProvisioningTest, AFailedFfprobeDownloadInstallsNeitherTool) {
    // Only ffprobe fails, so at that moment a good ffmpeg has been fetched and must be given up
    // with it.
    mirror.set_route(tool_url_path("ffprobe"), {{"status", 404}});
    auto message = prepare_tools_folder(tools.path(), settings);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error(), fmt::format("下载失败 {}: HTTP 404 Not Found", url("ffprobe")));
    for (const auto& entry : fs::directory_iterator(tools.path()))
        EXPECT_EQ(entry.path().filename(), ".provisioning.lock") << "left behind: " << entry.path();
}

TEST_F(ProvisioningTest, ADownloadCutOffMidwayIsRepairedByTheNextRun) {
    make_complete_folder("b6.1.1\n");
    fs::remove(tools / "ffmpeg");  // the folder is stale: both tools are fetched again
    // The connection breaks after 20 bytes of ffprobe, when ffmpeg has already arrived whole.
    mirror.set_route(tool_url_path("ffprobe"), {{"truncate", 20}});
    ASSERT_FALSE(prepare_tools_folder(tools.path(), settings).has_value());
    // The marker still names the release, but ffmpeg is missing: not complete. The ffprobe that
    // was there stays until a new one is whole.
    EXPECT_EQ(read_text_file(tools / ".ffmpeg-static-release"), "b6.1.1\n");
    // The new ffmpeg was good, but it may not be installed without its partner.
    EXPECT_FALSE(fs::exists(tools / "ffmpeg"));
    EXPECT_EQ(read_text_file(tools / "ffprobe"), read_text_file(work / "ffprobe"));
    EXPECT_FALSE(fs::exists(tools / ".ffmpeg.part"));
    // What an interrupted unpacking leaves behind must not get in the way either.
    write_text_file(tools / ".ffprobe.part", "half");

    mirror.set_route(tool_url_path("ffprobe"), nullptr);
    mirror.clear_requests();
    auto message = prepare_tools_folder(tools.path(), settings);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(*message, kPreparedNote);
    // Both are fetched again: the ffmpeg downloaded by the failed run was not kept.
    EXPECT_EQ(mirror.requests().size(), 2u);
    EXPECT_EQ(read_text_file(tools / "ffprobe"), read_text_file(work / "ffprobe"));
    EXPECT_EQ(read_text_file(tools / ".ffmpeg-static-release"), "b6.1.1\n");
    EXPECT_FALSE(fs::exists(tools / ".ffprobe.part"));
}

// Offline: the folder filled by hand lacks ffprobe, so a download is tried and fails; once ffprobe
// is added by hand, the folder is complete again without the marker being written anew.
TEST_F(ProvisioningTest, AFolderFilledByHandStaysCompleteAfterAFailedDownload) {
    make_complete_folder("b6.1.1\n");
    // Kept in memory before the file is removed, to be put back later the way a user would do it.
    const std::string own_ffprobe = read_text_file(tools / "ffprobe");
    fs::remove(tools / "ffprobe");
    mirror.set_route(tool_url_path("ffmpeg"), {{"status", 404}});
    ASSERT_FALSE(prepare_tools_folder(tools.path(), settings).has_value());
    EXPECT_TRUE(fs::exists(tools / "ffmpeg"));  // the failed download took nothing away

    fs::copy_file(work / "ffmpeg", tools / "ffmpeg", fs::copy_options::overwrite_existing);
    write_text_file(tools / "ffprobe", own_ffprobe);
    // Writing the text does not make the file executable, and the version check has to run it.
    fs::permissions(tools / "ffprobe", fs::perms::owner_all, fs::perm_options::add);
    mirror.clear_requests();
    auto message = prepare_tools_folder(tools.path(), settings);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(*message, kLocalNote);
    // The marker from the first run still names the release, because the failed run did not touch
    // it; with both tools back, nothing needs fetching.
    EXPECT_TRUE(mirror.requests().empty());
}

TEST_F(ProvisioningTest, AnHttpsRedirectIsFollowed) {
    mirror.publish("/elsewhere/ffmpeg.gz", ffmpeg_gz);
    // The redirect stays on HTTPS and on the mirror whose CA is trusted. The digest is checked
    // against the bytes that arrive, whichever path served them.
    mirror.set_route(tool_url_path("ffmpeg"), {{"redirect", mirror.origin() + "/elsewhere/ffmpeg.gz"}});
    auto message = prepare_tools_folder(tools.path(), settings);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(mirror.requests(),
              (std::vector<std::string>{tool_url_path("ffmpeg"), "/elsewhere/ffmpeg.gz", tool_url_path("ffprobe")}));
}

TEST_F(ProvisioningTest, WithoutPinnedDigestsNothingIsDownloadedOrChanged) {
    // The marker names an older release, so the run would need a download; with the right marker
    // it would not get as far as the digests.
    make_complete_folder("b6.1.0\n");
    for (int which = 0; which < 2; ++which) {
        // A new copy each time, so that just one digest is missing: first ffmpeg's, then
        // ffprobe's.
        ProvisioningSettings s = settings;
        (which == 0 ? s.ffmpeg_sha256 : s.ffprobe_sha256).clear();
        const char* tool = which == 0 ? "ffmpeg" : "ffprobe";
        auto message = prepare_tools_folder(tools.path(), s);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error(),
                  fmt::format("校验下载内容失败 {}: 本构建未固定该文件的 SHA-256 摘要，不使用未经校验的下载",
                              ffmpeg_download_url(s.mirror_base, tool)));
    }
    // Empty even after the round in which only ffprobe's digest was missing: both digests are
    // looked at before the first request, so ffmpeg is not fetched in vain.
    EXPECT_TRUE(mirror.requests().empty());
    EXPECT_EQ(read_text_file(tools / ".ffmpeg-static-release"), "b6.1.0\n");
    EXPECT_TRUE(fs::exists(tools / "ffmpeg"));
    EXPECT_TRUE(fs::exists(tools / "ffprobe"));
}

TEST_F(ProvisioningTest, AFolderInPlaceOfATool) {
    // A downloaded file cannot take the place of a folder. The run has to end with the system's
    // error, leave that folder alone and clean up its staged copy.
    fs::create_directory(tools / "ffmpeg");
    auto message = prepare_tools_folder(tools.path(), settings);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error(), "创建文件失败: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(tools / "ffmpeg"));
    EXPECT_FALSE(fs::exists(tools / ".ffmpeg.part"));
}

TEST_F(ProvisioningTest, ACompleteFolderWhoseToolFailsIsNotRepaired) {
    make_complete_folder("b6.1.1\n");
    // Written over the installed ffmpeg. The doubled backslash leaves "\n" for the shell's printf,
    // and the text goes to standard error, which the message has to repeat.
    test::write_fake_tool(tools.path(), "ffmpeg", "printf 'bad build\\n' >&2\nexit 1");
    // The second run must fail in the same way: a complete folder is judged by its marker and
    // files, so a tool that does not work leads to an error and not to a new download.
    for (int run = 0; run < 2; ++run) {
        auto message = prepare_tools_folder(tools.path(), settings);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error(), fmt::format("执行失败 {}: bad build\n", (tools / "ffmpeg").string()));
    }
    EXPECT_TRUE(mirror.requests().empty());
}

// The checks reuse an unchanged tool's answer, but a tool put in place since is asked itself.
TEST_F(ProvisioningTest, AToolReplacedSinceTheLastCheckIsCheckedAgain) {
    make_complete_folder("b6.1.1\n");
    // The folder was made by a real run, so the tool has been asked before; the count to compare
    // with is taken now.
    const int checked = version_runs("ffmpeg");
    ASSERT_TRUE(prepare_tools_folder(tools.path(), settings).has_value());
    EXPECT_EQ(version_runs("ffmpeg"), checked);

    // Made under another name and then renamed over the tool, so the path leads to a different
    // file, as when a user swaps it. An answer remembered for the old file must not be given for
    // this one.
    const auto broken = test::write_fake_tool(tools.path(), ".ffmpeg.next", "printf 'bad build\\n' >&2\nexit 1");
    fs::rename(broken, tools / "ffmpeg");
    // Asked twice, so that the failure is also reported when nothing has changed since the last
    // check.
    for (int run = 0; run < 2; ++run) {
        auto message = prepare_tools_folder(tools.path(), settings);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error(), fmt::format("执行失败 {}: bad build\n", (tools / "ffmpeg").string()));
    }

    const auto mended = test::write_version_tool(tools.path(), ".ffmpeg.good", "ffmpeg version 6.1.1-static");
    fs::rename(mended, tools / "ffmpeg");
    auto message = prepare_tools_folder(tools.path(), settings);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(*message, kLocalNote);
    // The log keeps the name the script was written under. One line means that the new tool was
    // asked once, with that single argument, and not answered for by the earlier ones.
    EXPECT_EQ(read_text_file(tools / ".ffmpeg.good.args"), "-version\n");
    EXPECT_TRUE(mirror.requests().empty());
}

TEST_F(ProvisioningTest, RunVersionCheckReportsStartFailuresAndStandardError) {
    auto missing = run_version_check(tools / "nothing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              fmt::format("执行失败 {}: No such file or directory (os error 2)", (tools / "nothing").string()));
    // The octal escape 377 is the byte 0xFF, which is not UTF-8. The message has to be valid text,
    // so U+FFFD stands in its place; the expected literal is split because the "b" after it would
    // be read as a hex digit.
    auto tool = test::write_fake_tool(tools.path(), "noisy", "printf 'a\\377b\\n' >&2\nexit 3");
    auto failed = run_version_check(tool);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), fmt::format("执行失败 {}: a\xef\xbf\xbd" "b\n", tool.string()));
    // Exit status 0 is enough here: the script prints nothing, and the check does not ask for a
    // version text.
    EXPECT_TRUE(run_version_check(test::write_fake_tool(tools.path(), "fine", "exit 0")).has_value());
}

TEST_F(ProvisioningTest, FourConcurrentRunsDownloadOnceAndAllSucceed) {
    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // its own element, and the settings are only read, so the test needs no lock.
    std::vector<std::expected<std::string, std::string>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = prepare_tools_folder(tools.path(), settings); });
    // All threads are joined before any result is read.
    for (auto& thread : threads) thread.join();
    int prepared = 0;
    for (const auto& result : results) {
        ASSERT_TRUE(result.has_value()) << result.error();
        if (*result == kPreparedNote)
            ++prepared;
        else
            EXPECT_EQ(*result, kLocalNote);
    }
    // Exactly one run downloads. The other three must wait for it and then find a complete folder;
    // without that, the mirror would see more than two requests.
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(mirror.requests(), (std::vector<std::string>{tool_url_path("ffmpeg"), tool_url_path("ffprobe")}));
}

// ensure_ffmpeg with the tools folder under a data folder of the test's own.
class EnsureFfmpegTest : public ProvisioningTest {
protected:
    // Declared before xdg, whose initialiser uses its path. Members go in reverse order, so the
    // variable is restored before the folder it names is removed.
    TempDir data_home;
    ScopedEnv xdg{"XDG_DATA_HOME", data_home.path().string()};
    AppHandle app{"com.pelmora.orvane-tool"};
    // Spelled out by hand from the data folder and the app's identifier, so the tests check the
    // path and do not take it from the code under test.
    fs::path folder() const { return data_home / "com.pelmora.orvane-tool" / "ffmpeg-deps"; }
};

TEST_F(EnsureFfmpegTest, PreparesTheFolderAndChoosesTheNewerCopies) {
    // The cell belongs to the process and keeps its first value, so what it holds depends on the
    // tests that ran before. Each expectation about it starts from this reading.
    const auto cell_before = video::FFMPEG_DEPS_DIR.get();
    auto tools_found = ensure_ffmpeg(app, settings);
    ASSERT_TRUE(tools_found.has_value()) << tools_found.error();
    EXPECT_EQ(tools_found->message, kPreparedNote);
    EXPECT_EQ(video::FFMPEG_DEPS_DIR.get(), cell_before.value_or(folder()));
    // The tool choice consults the first folder this process provisioned: when an earlier test
    // in the same process set the cell, this folder's copies are not candidates.
    if (cell_before && *cell_before != folder()) GTEST_SKIP() << "the tools-folder cell was set by an earlier test";
    // The fake copies report a newer version than the machine's own.
    EXPECT_EQ(tools_found->ffmpeg, folder() / "ffmpeg");
    EXPECT_EQ(tools_found->ffprobe, folder() / "ffprobe");
}

TEST_F(EnsureFfmpegTest, ACopyOnPathDoesNotStandInForAFailedDownload) {
    ASSERT_TRUE(fs::exists("/usr/bin/ffmpeg"));
    // A working ffmpeg can be found on this PATH, yet the failed download must still be reported
    // as an error and not be covered by it.
    ScopedEnv path{"PATH", "/usr/bin:/bin"};
    mirror.set_route(tool_url_path("ffmpeg"), {{"status", 404}});
    auto tools_found = ensure_ffmpeg(app, settings);
    ASSERT_FALSE(tools_found.has_value());
    EXPECT_EQ(tools_found.error(), fmt::format("下载失败 {}: HTTP 404 Not Found", url("ffmpeg")));
}

TEST_F(EnsureFfmpegTest, TheFirstFolderStaysInTheCellAndAFailedLookupSetsNothing) {
    const auto cell_before = video::FFMPEG_DEPS_DIR.get();
    {
        // A data folder that is a file: the tools folder cannot be made.
        write_text_file(data_home / "file", "");
        // Hides the fixture's value for this block only; at its end the variable names the good
        // data folder again, which the next call needs.
        ScopedEnv broken{"XDG_DATA_HOME", (data_home / "file").string()};
        auto failed = ensure_ffmpeg(app, settings);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), "创建依赖目录失败: Not a directory (os error 20)");
        // The cell is set only once the folder is there. A path that failed would otherwise stay
        // in it for the rest of the process.
        EXPECT_EQ(video::FFMPEG_DEPS_DIR.get(), cell_before);
    }
    ASSERT_TRUE(ensure_ffmpeg(app, settings).has_value());
    TempDir other_home;
    ScopedEnv other{"XDG_DATA_HOME", other_home.path().string()};
    ASSERT_TRUE(ensure_ffmpeg(app, settings).has_value());
    // The second folder was prepared as well, but the cell still names the first, or whatever an
    // earlier test had put there.
    EXPECT_EQ(video::FFMPEG_DEPS_DIR.get(), cell_before.value_or(folder()));
}

TEST(ProvisioningSettingsTest, TheEnvironmentOverridesTheMirrorAndAddsACaBundle) {
    {
        // No value removes the variable for this block, so one set on the machine cannot change
        // the result.
        ScopedEnv mirror{"ORVANE_FFMPEG_MIRROR", std::nullopt};
        ScopedEnv ca{"ORVANE_CA_FILE", std::nullopt};
        auto settings = default_provisioning_settings();
        EXPECT_EQ(settings.mirror_base, FFMPEG_MIRROR_BASE);
        EXPECT_TRUE(settings.mirror_base.starts_with("https://"));
        EXPECT_TRUE(settings.mirror_base.ends_with("/binaries/ffmpeg-static"));
        EXPECT_FALSE(settings.http.extra_ca_file.has_value());
    }
    // Ends in a slash on purpose: the setting has to drop it, because the download address puts
    // its own slash before the release.
    ScopedEnv mirror{"ORVANE_FFMPEG_MIRROR", "https://mirror.example/binaries/ffmpeg-static/"};
    ScopedEnv ca{"ORVANE_CA_FILE", "/etc/orvane/ca.pem"};
    auto settings = default_provisioning_settings();
    EXPECT_EQ(settings.mirror_base, "https://mirror.example/binaries/ffmpeg-static");
    EXPECT_EQ(settings.http.extra_ca_file, "/etc/orvane/ca.pem");
    EXPECT_EQ(ffmpeg_download_url(settings.mirror_base, "ffprobe"),
              "https://mirror.example/binaries/ffmpeg-static/b6.1.1/ffprobe-linux-x64.gz");
}

// Release b6.1.1's published digests of the downloads, as the build pins them.
constexpr std::string_view kPublishedFfmpegX64 = "bfe8a8fc511530457b528c48d77b5737527b504a3797a9bc4866aeca69c2dffa";
constexpr std::string_view kPublishedFfprobeX64 = "25d9b6ccb05e3d9de9e04e31e2506d8dd7f9f0418981965ac6df12e8d3afd067";

TEST(ProvisioningSettingsTest, TheBuildPinsThePublishedDigestsAndNoSettingReplacesThem) {
    const std::vector<ToolDigest> published = {
        {"b6.1.1", "linux-x64", "ffmpeg", kPublishedFfmpegX64},
        {"b6.1.1", "linux-x64", "ffprobe", kPublishedFfprobeX64},
        {"b6.1.1", "linux-arm64", "ffmpeg", "754a678672298bc68156adff58aa7385a592c2b30b1d0ae8750c45c915c4bac0"},
        {"b6.1.1", "linux-arm64", "ffprobe", "2ab6aba60ee84412dff9188720703376cb4e7aaf7e0b5e43aa8249f2acae5bf8"},
    };
    const std::span<const ToolDigest> pinned = accepted_tool_digests();
    // Equal sizes are needed before the loop indexes both lists. It compares row by row, so the
    // order of the rows is fixed too.
    ASSERT_EQ(pinned.size(), published.size());
    for (std::size_t i = 0; i < pinned.size(); ++i) {
        EXPECT_EQ(pinned[i].release, published[i].release);
        EXPECT_EQ(pinned[i].platform, published[i].platform);
        EXPECT_EQ(pinned[i].tool, published[i].tool);
        EXPECT_EQ(pinned[i].sha256, published[i].sha256) << pinned[i].platform << " " << pinned[i].tool;
    }
    // Digests in the environment (ORVANE_FFMPEG_SHA256_FFMPEG, ..._FFPROBE) change nothing, with
    // the build's mirror or another: only the build pins them.
    ScopedEnv ffmpeg_digest{"ORVANE_FFMPEG_SHA256_FFMPEG", std::string(64, 'a')};
    ScopedEnv ffprobe_digest{"ORVANE_FFMPEG_SHA256_FFPROBE", std::string(64, 'b')};
    // The empty optional leaves the variable unset, which gives the build's own mirror; the second
    // round names another one.
    for (const std::optional<std::string>& mirror :
         {std::optional<std::string>(), std::optional<std::string>("https://mirror.example/binaries/ffmpeg-static")}) {
        ScopedEnv mirror_env{"ORVANE_FFMPEG_MIRROR", mirror};
        const ProvisioningSettings settings = default_provisioning_settings();
        // The x86-64 rows, because that is the platform these tests are built for.
        EXPECT_EQ(settings.ffmpeg_sha256, kPublishedFfmpegX64);
        EXPECT_EQ(settings.ffprobe_sha256, kPublishedFfprobeX64);
    }
}

// Only the third row fits. The others each differ in one field: an older release, another
// platform, and a longer tool name that merely begins with "ffmpeg". A loose comparison would take
// one of their digests.
TEST(ProvisioningSettingsTest, ADigestTableGivesItsEntriesForThisReleaseAndPlatformOnly) {
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c'), d(64, 'd');
    const std::vector<ToolDigest> table = {
        {"b6.1.0", "linux-x64", "ffmpeg", a},
        {"b6.1.1", "linux-arm64", "ffmpeg", b},
        {"b6.1.1", "linux-x64", "ffmpeg", c},
        {"b6.1.1", "linux-x64", "ffmpeg-extra", d},
    };
    const ProvisioningSettings settings = provisioning_settings(table);
    EXPECT_EQ(settings.ffmpeg_sha256, c);
    EXPECT_EQ(settings.ffprobe_sha256, "");  // none: that download is refused
    EXPECT_EQ(provisioning_settings({}).ffmpeg_sha256, "");
}

// What a download left in the tools folder besides the lock: nothing, after a refusal.
std::vector<std::string> entries_besides_the_lock(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != PROVISIONING_LOCK_NAME) names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(ProvisioningTest, ADigestTableNamingTheServedFilesInstallsThemFromTheEnvironmentsMirror) {
    // The fixture's settings are not used here: address and CA have to come through the
    // environment, while the digests come from the table passed in.
    ScopedEnv mirror_env{"ORVANE_FFMPEG_MIRROR", mirror.origin() + "/binaries/ffmpeg-static"};
    ScopedEnv ca_env{"ORVANE_CA_FILE", mirror.ca_file().string()};
    auto message = prepare_tools_folder(tools.path(), provisioning_settings(digests));
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(*message, kPreparedNote);
    EXPECT_EQ(mirror.requests(), (std::vector<std::string>{tool_url_path("ffmpeg"), tool_url_path("ffprobe")}));
    EXPECT_EQ(read_text_file(tools / "ffmpeg"), read_text_file(work / "ffmpeg"));
    EXPECT_EQ(read_text_file(tools / "ffprobe"), read_text_file(work / "ffprobe"));
}

TEST_F(ProvisioningTest, TheBuildsDigestsRefuseASubstitutedFileAndInstallNothing) {
    ScopedEnv mirror_env{"ORVANE_FFMPEG_MIRROR", mirror.origin() + "/binaries/ffmpeg-static"};
    ScopedEnv ca_env{"ORVANE_CA_FILE", mirror.ca_file().string()};
    // Even with digests of the mirror's own files in the environment.
    ScopedEnv ffmpeg_env{"ORVANE_FFMPEG_SHA256_FFMPEG", ffmpeg_digest};
    ScopedEnv ffprobe_env{"ORVANE_FFMPEG_SHA256_FFPROBE", ffprobe_digest};
    // Reads the mirror and the CA from the environment, but its digests are those the build pins,
    // which the fake tools cannot match.
    const ProvisioningSettings real = default_provisioning_settings();
    auto message = prepare_tools_folder(tools.path(), real);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error(), fmt::format("校验下载内容失败 {}: SHA-256 为 {}，应为 {}",
                                           ffmpeg_download_url(real.mirror_base, "ffmpeg"), ffmpeg_digest,
                                           kPublishedFfmpegX64));
    EXPECT_EQ(entries_besides_the_lock(tools.path()), std::vector<std::string>{});
    // The run ends at ffmpeg's digest, so ffprobe is not asked for.
    EXPECT_EQ(mirror.requests(), std::vector<std::string>{tool_url_path("ffmpeg")});
    // The refused file was not executed, since its digest is checked before any version check.
    EXPECT_EQ(version_runs("ffmpeg"), 0);
}

}  // namespace
}  // namespace orvane
