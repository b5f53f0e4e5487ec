// The text a failed tool run shows: what the tool wrote to standard error, cause first and short
// enough for one line of the page's log, naming the files as the run's arguments name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::video {

// The most of a tool's standard error a failure text keeps: FFmpeg's stream listing and its
// error lines fit many times; the page shows the whole text in its log.
inline constexpr std::size_t kFailureTextKept = 8 * 1024;

// A name the tool was given in place of an argument (the link to a held file), and that argument.
struct NameInPlace {
    std::string given;
    std::string argument;
};

// Builds the text from the tail of standard error that was kept (`dropped` bytes came before it):
// invalid UTF-8 becomes U+FFFD; FFmpeg's and ffprobe's opening banner (version, build,
// configuration, library versions) is left out, as it says nothing about the failure; each name
// in `names` becomes its argument; of a longer text only the last kFailureTextKept bytes stay,
// from a line's start, behind one line that says how much was left out.
std::string tool_failure_text(std::string_view standard_error, std::uint64_t dropped,
                              const std::vector<NameInPlace>& names = {});

}  // namespace orvane::video
