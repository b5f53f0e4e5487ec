// Test fixtures made at test time: temporary folders, fake tool scripts and tiny media files
// generated with the real ffmpeg from lavfi sources. Failures throw std::runtime_error, which
// GoogleTest reports as a failed test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The first executable `name` along PATH (the copy the fixtures run); throws when there is none.
std::string tool_on_path(const char* name);

// The FFmpeg installations whose renders the tests compare, each a folder holding ffmpeg and
// ffprobe: ORVANE_TEST_FFMPEG_FOLDERS (':'-separated, the reference first), or else the folder of
// the ffmpeg on PATH alone.
std::vector<std::filesystem::path> test_ffmpeg_folders();

// The major version of the ffmpeg on PATH, from its "-version" line (5 for Debian 12's, 7 for 13's).
int test_ffmpeg_major_version();

// Runs the ffmpeg found on PATH with "-hide_banner -nostdin -v error -y" followed by `arguments`.
void run_test_ffmpeg(const std::vector<std::string>& arguments);

// A clip of `seconds` at 25 fps: testsrc2 video of width x height (H.264, yuv420p, every 25th
// frame a key frame) and a 48 kHz stereo sine tone (AAC). `extra_output_args` come after these
// defaults and before the path, so they override them ({"-an"}, {"-g", "5"}, {"-c:v", "mpeg4"}).
void make_test_clip(const std::filesystem::path& path, double seconds, int width, int height,
                    const std::vector<std::string>& extra_output_args = {});

// An audio-only file: a sine tone at `sample_rate` Hz, stereo; the codec follows the extension
// unless `extra_output_args` choose one.
void make_audio_file(const std::filesystem::path& path, double seconds, int sample_rate = 48000,
                     const std::vector<std::string>& extra_output_args = {});

// A single still image (the format follows the extension: .png, .jpg).
void make_test_image(const std::filesystem::path& path, int width, int height);

// A copy of `source` whose video track carries a display matrix of `degrees` (as phones write it),
// whichever FFmpeg makes it.
void make_rotated_copy(const std::filesystem::path& source, const std::filesystem::path& path, int degrees);

// Writes an executable "#!/bin/sh" script `name` into `folder` with `body` after the first line.
std::filesystem::path write_fake_tool(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view body);

// A fake tool that prints `first_line` (and a second line) to standard output, appends its
// arguments one per line to `{folder}/{name}.args`, and exits with `exit_code`.
std::filesystem::path write_version_tool(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view first_line, int exit_code = 0);

std::string read_text_file(const std::filesystem::path& path);
void write_text_file(const std::filesystem::path& path, std::string_view text);

// Quotes a text for a POSIX shell script: 'it'\''s'.
std::string shell_quote(std::string_view text);

}  // namespace orvane::test
