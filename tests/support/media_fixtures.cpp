#include "support/media_fixtures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <jpeglib.h>

#include "platform/process/child_process.h"
#include "platform/text/sha256.h"

namespace orvane::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string tool_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error(std::string(name) + " is not on PATH");
}

std::vector<fs::path> test_ffmpeg_folders() {
    std::vector<fs::path> folders;
    if (const char* listed = std::getenv("ORVANE_TEST_FFMPEG_FOLDERS")) {
        std::stringstream entries(listed);
        for (std::string folder; std::getline(entries, folder, ':');)
            if (!folder.empty()) folders.emplace_back(folder);
    }
    if (folders.empty()) folders.push_back(fs::path(tool_on_path("ffmpeg")).parent_path());
    return folders;
}

namespace {

// Where the generated media are kept between tests and runs: ORVANE_FIXTURE_CACHE (empty: none),
// else fixture-cache in the build folder.
fs::path fixture_cache_folder() {
    if (const char* chosen = std::getenv("ORVANE_FIXTURE_CACHE")) return chosen;
#ifdef ORVANE_BINARY_DIR
    return fs::path(ORVANE_BINARY_DIR) / "fixture-cache";
#else
    return {};
#endif
}

// Writes `text` to `path` under a name of its own and then renames it, so that processes writing
// the same file side by side never see half of one. A file that cannot be written is not kept.
void write_whole(const fs::path& path, std::string_view text) {
    static std::atomic<unsigned> written{0};
    const fs::path part = path.parent_path() / fmt::format("{}.part-{}-{}", path.filename().string(), ::getpid(), written++);
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    std::error_code error;
    if (out) fs::rename(part, path, error);
    if (!out || error) fs::remove(part, error);
}

// The first line of `ffmpeg -version` of the ffmpeg on PATH. Each test is a process of its own, so
// besides the process's own memory the line is kept beside the fixture cache (never in it: the
// cache holds media alone), under the executable's path, inode, size and times: a changed or
// replaced ffmpeg is asked again. (A wrapper script is known by the script.)
std::string ffmpeg_version_line() {
    static std::mutex lock;
    static std::map<std::string, std::string> lines;
    const std::string ffmpeg = tool_on_path("ffmpeg");
    const std::scoped_lock held(lock);
    if (auto known = lines.find(ffmpeg); known != lines.end()) return known->second;
    fs::path kept;
    struct stat file {};
    if (const fs::path cache = fixture_cache_folder(); !cache.empty() && ::stat(ffmpeg.c_str(), &file) == 0) {
        const std::string identity = fmt::format("{}\n{}:{}:{}:{}.{}:{}.{}", ffmpeg, file.st_dev, file.st_ino, file.st_size,
                                                 file.st_mtim.tv_sec, file.st_mtim.tv_nsec, file.st_ctim.tv_sec,
                                                 file.st_ctim.tv_nsec);
        const fs::path folder = cache.string() + ".tool-versions";
        kept = folder / (platform::sha256_hex(identity) + ".txt");
        if (std::ifstream known(kept); known) {
            if (std::string line; std::getline(known, line) && !line.empty()) return lines[ffmpeg] = line;
        }
        std::error_code error;
        if (fs::create_directories(folder, error), error) kept.clear();
    }
    auto outcome = platform::run_child(ffmpeg, {"-version"});
    if (!outcome || !outcome->succeeded()) throw std::runtime_error("ffmpeg -version failed");
    const std::string& text = outcome->standard_output;
    std::string line = text.substr(0, text.find('\n'));
    if (!kept.empty() && !line.empty()) write_whole(kept, line);
    return lines[ffmpeg] = line;
}

}  // namespace

int test_ffmpeg_major_version() {
    // "ffmpeg version 7.1.5-0+deb13u1 Copyright ..."
    const std::string line = ffmpeg_version_line();
    std::istringstream words(line);
    std::string tool, word, version;
    words >> tool >> word >> version;
    if (version.empty() || version[0] < '0' || version[0] > '9')
        throw std::runtime_error("no version in: " + line.substr(0, 80));
    return std::stoi(version);
}

void run_test_ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-hide_banner", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto outcome = platform::run_child(tool_on_path("ffmpeg"), all);
    if (!outcome) throw std::runtime_error("ffmpeg did not start: " + outcome.error().text());
    if (!outcome->succeeded())
        throw std::runtime_error(fmt::format("ffmpeg exited with {}: {}", outcome->exit_code, outcome->standard_error));
}

// The cached file is named after a digest of the FFmpeg version line and the arguments without
// the output's name (its extension, which chooses the format, stays); it is written under a name
// of its own and then renamed, so that tests making the same file side by side never see half of
// one. The test gets a copy: whatever it does to its file leaves the cached one as it is.
void make_from_sources(std::vector<std::string> arguments) {
    const fs::path output = arguments.back();
    const fs::path cache = fixture_cache_folder();
    std::error_code error;
    if (cache.empty() || (fs::create_directories(cache, error), error)) {
        run_test_ffmpeg(arguments);
        return;
    }
    std::string identity = ffmpeg_version_line();
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) identity += '\0' + arguments[i];
    identity += '\0' + output.extension().string();
    const fs::path kept = cache / (platform::sha256_hex(identity) + output.extension().string());
    if (!fs::exists(kept)) {
        static std::atomic<unsigned> made{0};
        const fs::path part = cache / fmt::format("{}.part-{}-{}{}", kept.stem().string(), ::getpid(), made++,
                                                  output.extension().string());
        arguments.back() = part.string();
        try {
            run_test_ffmpeg(arguments);
        } catch (...) {
            fs::remove(part, error);
            throw;
        }
        fs::rename(part, kept);
    }
    fs::copy_file(kept, output, fs::copy_options::overwrite_existing);
}

namespace {

std::string seconds_text(double seconds) { return fmt::format("{:.6f}", seconds); }

}  // namespace

void make_test_clip(const fs::path& path, double seconds, int width, int height,
                    const std::vector<std::string>& extra_output_args) {
    std::vector<std::string> arguments{
        "-f", "lavfi", "-i", fmt::format("testsrc2=size={}x{}:rate=25", width, height),
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
        "-t", seconds_text(seconds),
        "-map", "0:v", "-map", "1:a",
        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25",
        "-c:a", "aac", "-ac", "2",
    };
    arguments.insert(arguments.end(), extra_output_args.begin(), extra_output_args.end());
    arguments.push_back(path.string());
    make_from_sources(std::move(arguments));
}

void make_audio_file(const fs::path& path, double seconds, int sample_rate,
                     const std::vector<std::string>& extra_output_args) {
    std::vector<std::string> arguments{
        "-f", "lavfi", "-i", fmt::format("sine=frequency=440:sample_rate={}", sample_rate),
        "-t", seconds_text(seconds), "-ac", "2",
    };
    arguments.insert(arguments.end(), extra_output_args.begin(), extra_output_args.end());
    arguments.push_back(path.string());
    make_from_sources(std::move(arguments));
}

void make_test_image(const fs::path& path, int width, int height) {
    make_from_sources({"-f", "lavfi", "-i", fmt::format("testsrc2=size={}x{}:rate=1", width, height),
                       "-frames:v", "1", path.string()});
}

void make_cmyk_jpeg(const fs::path& path, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    jpeg_stdio_dest(&jpeg, file);
    jpeg.image_width = static_cast<JDIMENSION>(width);
    jpeg.image_height = static_cast<JDIMENSION>(height);
    jpeg.input_components = 4;
    jpeg.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&jpeg);  // with the Adobe marker that tells a CMYK file
    jpeg_set_quality(&jpeg, 95, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int cyan = 255 * x / width;
            const int magenta = 255 * y / height;
            const int yellow = 255 - cyan;
            const int black = 64 * (x + y) / (width + height);
            JSAMPLE* pixel = &row[static_cast<std::size_t>(x) * 4];
            // Adobe's files hold each ink inverted.
            pixel[0] = static_cast<JSAMPLE>(255 - cyan);
            pixel[1] = static_cast<JSAMPLE>(255 - magenta);
            pixel[2] = static_cast<JSAMPLE>(255 - yellow);
            pixel[3] = static_cast<JSAMPLE>(255 - black);
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&jpeg, &line, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::fclose(file);
}

void make_rotated_copy(const fs::path& source, const fs::path& path, int degrees) {
    // FFmpeg 5's mov muxer turns the stream's "rotate" tag into the track's display matrix; from 7
    // on the tag is only a tag, and the matrix is given as an input option. Both give ffprobe the
    // same rotation.
    if (test_ffmpeg_major_version() >= 7) {
        run_test_ffmpeg({"-display_rotation", fmt::format("{}", degrees), "-i", source.string(), "-map", "0", "-c",
                         "copy", path.string()});
    } else {
        run_test_ffmpeg({"-i", source.string(), "-map", "0", "-c", "copy", "-metadata:s:v:0",
                         fmt::format("rotate={}", degrees), path.string()});
    }
}

fs::path write_fake_tool(const fs::path& folder, std::string_view name, std::string_view body) {
    fs::path path = folder / name;
    write_text_file(path, fmt::format("#!/bin/sh\n{}\n", body));
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

fs::path write_version_tool(const fs::path& folder, std::string_view name, std::string_view first_line,
                            int exit_code) {
    fs::path log = folder / fmt::format("{}.args", name);
    std::string body = fmt::format(
        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> {}; done\n"
        "printf '%s\\n' {}\n"
        "echo 'built with a fake compiler'\n"
        "exit {}",
        shell_quote(log.string()), shell_quote(first_line), exit_code);
    return write_fake_tool(folder, name, body);
}

std::string read_text_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += "'";
    return quoted;
}

namespace {

std::string tool_output(const char* tool, const std::vector<std::string>& arguments) {
    auto outcome = platform::run_child(tool_on_path(tool), arguments);
    if (!outcome) throw std::runtime_error(fmt::format("{} did not start: {}", tool, outcome.error().text()));
    if (!outcome->succeeded())
        throw std::runtime_error(fmt::format("{} exited with {}: {}", tool, outcome->exit_code, outcome->standard_error));
    return outcome->standard_output;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

double time_text(const std::string& text) {
    // "1.480000" or, from csv output, "1.480000,"
    return std::stod(text.substr(0, text.find(',')));
}

}  // namespace

void make_sync_clip(const fs::path& path, const SyncClip& clip, const std::vector<std::string>& extra_output_args) {
    const std::string bursts =
        "aevalsrc=exprs='if(between(mod(t\\,1)\\,0.25\\,0.27)\\,0.8*sin(2*PI*1000*t)\\,0)':s=48000";
    const std::string picture_delay = seconds_text(std::max(-clip.sound_delay, 0.0));
    const std::string sound_delay = seconds_text(std::max(clip.sound_delay, 0.0));
    std::vector<std::string> arguments{
        "-itsoffset", picture_delay, "-f", "lavfi", "-i", fmt::format("testsrc2=size=160x120:rate={}", clip.fps),
        "-itsoffset", sound_delay, "-f", "lavfi", "-i", bursts,
        "-t", seconds_text(clip.seconds), "-map", "0:v", "-map", "1:a",
        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
        "-g", std::to_string(clip.gop), "-keyint_min", std::to_string(clip.gop), "-sc_threshold", "0",
        "-c:a", "aac", "-ac", "1",
    };
    arguments.insert(arguments.end(), extra_output_args.begin(), extra_output_args.end());
    arguments.push_back(path.string());
    make_from_sources(std::move(arguments));
}

std::vector<DecodedFrame> decoded_frames(const fs::path& file) {
    const std::vector<std::string> times = lines_of(tool_output(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time",
                    "-of", "csv=p=0", file.string()}));
    // Every decoded picture once, whatever its time.
    std::vector<std::string> hashes;
    for (const std::string& line : lines_of(tool_output("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:v:0",
                                                                   "-fps_mode", "passthrough", "-f", "framemd5", "-"}))) {
        if (line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 2));
    }
    if (times.size() != hashes.size())
        throw std::runtime_error(fmt::format("{}: ffprobe shows {} pictures, ffmpeg decodes {}", file.string(),
                                             times.size(), hashes.size()));
    std::vector<DecodedFrame> frames;
    for (std::size_t i = 0; i < times.size(); ++i) frames.push_back(DecodedFrame{time_text(times[i]), hashes[i]});
    return frames;
}

std::vector<double> sound_onsets(const fs::path& file) {
    const std::vector<std::string> first = lines_of(tool_output(
        "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "frame=best_effort_timestamp_time",
                    "-of", "csv=p=0", file.string()}));
    const std::vector<std::string> rate = lines_of(tool_output(
        "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate", "-of", "csv=p=0",
                    file.string()}));
    if (first.empty() || rate.empty()) throw std::runtime_error(file.string() + " has no sound");
    const double start = time_text(first[0]);
    const double sample_rate = std::stod(rate[0]);
    // The decoded sound from its first sample on, which ffprobe's first frame time places.
    const std::string pcm = tool_output("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1",
                                                  "-f", "f32le", "-"});
    std::vector<double> onsets;
    const std::size_t count = pcm.size() / sizeof(float);
    for (std::size_t i = 0; i < count; ++i) {
        float sample = 0;
        std::memcpy(&sample, pcm.data() + i * sizeof(float), sizeof(float));
        if (std::fabs(sample) < 0.3f) continue;
        onsets.push_back(start + static_cast<double>(i) / sample_rate);
        i += static_cast<std::size_t>(0.3 * sample_rate);
    }
    return onsets;
}

SyncMeasure measure_sync(const fs::path& source, const fs::path& output) {
    const std::vector<DecodedFrame> src = decoded_frames(source);
    const std::vector<DecodedFrame> out = decoded_frames(output);
    const std::vector<double> src_onsets = sound_onsets(source);
    const std::vector<double> out_onsets = sound_onsets(output);
    if (src_onsets.size() < 2 || src_onsets.size() != out_onsets.size())
        throw std::runtime_error(fmt::format("{} bursts in the source, {} in the output", src_onsets.size(),
                                             out_onsets.size()));

    SyncMeasure measure;
    measure.output_frames = out.size();
    double shift_sum = 0;
    for (std::size_t i = 0; i < src_onsets.size(); ++i) shift_sum += out_onsets[i] - src_onsets[i];
    measure.sound_shift = shift_sum / static_cast<double>(src_onsets.size());
    for (std::size_t i = 0; i < src_onsets.size(); ++i)
        measure.worst_error = std::max(measure.worst_error, std::fabs(out_onsets[i] - src_onsets[i] - measure.sound_shift));

    std::size_t o = 0;
    const auto in_source = [&](const std::string& md5) {
        return std::find_if(src.begin(), src.end(), [&](const DecodedFrame& f) { return f.md5 == md5; });
    };
    while (o < out.size() && in_source(out[o].md5) == src.end()) ++o;
    measure.opening_frames = o;
    if (o == out.size()) throw std::runtime_error("the output shows none of the source's pictures");
    measure.first_copied = static_cast<std::size_t>(in_source(out[o].md5) - src.begin());
    for (std::size_t s = measure.first_copied; o < out.size(); ++o, ++s) {
        if (s >= src.size() || out[o].md5 != src[s].md5)
            throw std::runtime_error(fmt::format("output picture {} is not the source's picture {}", o, s));
        const double shift = out[o].time - src[s].time;
        measure.worst_error = std::max(measure.worst_error, std::fabs(shift - measure.sound_shift));
        ++measure.copied_frames;
    }
    if (measure.first_copied + measure.copied_frames != src.size())
        throw std::runtime_error("the copied pictures stop before the source's last");
    return measure;
}

}  // namespace orvane::test
