// Test fixtures made at test time: temporary folders, fake tool scripts and tiny media files
// generated with the real ffmpeg from lavfi sources. Failures throw std::runtime_error, which
// GoogleTest reports as a failed test.
//
// The media files made from FFmpeg's own sources alone (make_from_sources, make_test_clip,
// make_audio_file, make_test_image, make_sync_clip) are made once per argument list and FFmpeg
// version (its "-version" line) and kept in ORVANE_FIXTURE_CACHE (default: fixture-cache in the
// build folder; empty: none); every call gives a fresh copy at `path`, the same as a new run would
// make.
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

// Runs the ffmpeg on PATH as run_test_ffmpeg does on `arguments` whose inputs are all FFmpeg's own
// sources ("-f lavfi"), the output path last: made once (see above), then copied.
void make_from_sources(std::vector<std::string> arguments);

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

// A CMYK JPEG as print software writes it (Adobe's inverted CMYK, which FFmpeg cannot write):
// smooth colour gradients with some black mixed in.
void make_cmyk_jpeg(const std::filesystem::path& path, int width, int height);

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

// --- Sync: which of the source's pictures an output shows when, and where its sound lands -------

// A clip to measure sync with: testsrc2 pictures at `fps` (no two alike), H.264 with a key frame
// every `gop` frames and nowhere else, and a 48 kHz AAC sound, silent but for a 20 ms burst of
// 1 kHz at 0.25 s into each of its seconds. The sound starts `sound_delay` seconds after the
// picture (before it when negative). `extra_output_args` come last before the path
// ({"-mpegts_m2ts_mode", "1"}).
struct SyncClip {
    double seconds = 6;
    int fps = 30;
    int gop = 30;
    double sound_delay = 0;
};
void make_sync_clip(const std::filesystem::path& path, const SyncClip& clip,
                    const std::vector<std::string>& extra_output_args = {});

// Each decoded picture of the first video stream, in display order: its presentation time as the
// file gives it and the MD5 of its pixels.
struct DecodedFrame {
    double time = 0;
    std::string md5;
};
std::vector<DecodedFrame> decoded_frames(const std::filesystem::path& file);

// The file times at which the bursts of the first audio stream begin (the first decoded sample
// above 0.3 of full scale, bursts at least 0.3 s apart).
std::vector<double> sound_onsets(const std::filesystem::path& file);

// An output measured against its source. Pictures are matched by their pixels; each one the
// output shares with the source is "copied" and must show as far from the sound as it does in the
// source: `worst_error` is the largest difference, in seconds, between a copied picture's shift
// (output time minus source time) and the sound's shift (the same for the bursts, paired in order;
// their own spread counts too).
struct SyncMeasure {
    std::size_t opening_frames = 0;     // output pictures before the first copied one
    std::size_t first_copied = 0;       // index in the source of the first copied picture
    std::size_t copied_frames = 0;      // copied pictures, which run on in the source's order to its last
    std::size_t output_frames = 0;
    double sound_shift = 0;
    double worst_error = 0;
};
SyncMeasure measure_sync(const std::filesystem::path& source, const std::filesystem::path& output);

}  // namespace orvane::test
