// What a test reads out of a media file by running FFmpeg (its decoded pictures, its sound, its
// packets), kept for the rest of the test program's run under the file's content: a check that
// reads an unchanged file again (a source compared with each of its renders) gets the same
// answer without another FFmpeg run. The content, not the name or the time stamps, tells the
// files apart: a render written over the last one under its name is read afresh. So do the ffmpeg
// and ffprobe first on PATH, which a test comparing FFmpeg versions changes.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/text/sha256.h"
#include "support/media_fixtures.h"

namespace orvane::test {

// `read(file)`'s answer for this content of `file`; each place that calls it (each `Read`) keeps
// its own answers, so two readings of one file never mix.
template <class Read>
auto read_once(const std::filesystem::path& file, Read read) -> decltype(read(file)) {
    static std::map<std::string, decltype(read(file))> answers;
    const std::string key = tool_on_path("ffmpeg") + '\n' + tool_on_path("ffprobe") + '\n' +
                            platform::sha256_hex(read_text_file(file));
    if (const auto found = answers.find(key); found != answers.end()) return found->second;
    auto answer = read(file);
    answers.emplace(key, answer);
    return answer;
}

}  // namespace orvane::test
