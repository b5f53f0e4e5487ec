#include "support/media_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/child_process.h"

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

int test_ffmpeg_major_version() {
    auto outcome = platform::run_child(tool_on_path("ffmpeg"), {"-version"});
    if (!outcome || !outcome->succeeded()) throw std::runtime_error("ffmpeg -version failed");
    // "ffmpeg version 7.1.5-0+deb13u1 Copyright ..."
    std::istringstream words(outcome->standard_output);
    std::string tool, word, version;
    words >> tool >> word >> version;
    if (version.empty() || version[0] < '0' || version[0] > '9')
        throw std::runtime_error("no version in: " + outcome->standard_output.substr(0, 80));
    return std::stoi(version);
}

namespace {

std::string seconds_text(double seconds) { return fmt::format("{:.6f}", seconds); }

}  // namespace

void run_test_ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-hide_banner", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto outcome = platform::run_child(tool_on_path("ffmpeg"), all);
    if (!outcome) throw std::runtime_error("ffmpeg did not start: " + outcome.error().text());
    if (!outcome->succeeded())
        throw std::runtime_error(fmt::format("ffmpeg exited with {}: {}", outcome->exit_code, outcome->standard_error));
}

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
    run_test_ffmpeg(arguments);
}

void make_audio_file(const fs::path& path, double seconds, int sample_rate,
                     const std::vector<std::string>& extra_output_args) {
    std::vector<std::string> arguments{
        "-f", "lavfi", "-i", fmt::format("sine=frequency=440:sample_rate={}", sample_rate),
        "-t", seconds_text(seconds), "-ac", "2",
    };
    arguments.insert(arguments.end(), extra_output_args.begin(), extra_output_args.end());
    arguments.push_back(path.string());
    run_test_ffmpeg(arguments);
}

void make_test_image(const fs::path& path, int width, int height) {
    run_test_ffmpeg({"-f", "lavfi", "-i", fmt::format("testsrc2=size={}x{}:rate=1", width, height),
                     "-frames:v", "1", path.string()});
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

}  // namespace orvane::test
