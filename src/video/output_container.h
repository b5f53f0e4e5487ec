// Which container an output is: FFmpeg picks the muxer by the output path's extension, so every
// choice that depends on the container (tags, rotation, what audio copy can write, HiRes's MKV
// rule) reads it here.
#pragma once

#include <string_view>

namespace orvane::video {

// The extensions the engine treats apart; any other one (or none) is `Other`.
enum class OutputContainer { Mp4, M4v, M4a, M4b, Mov, Matroska, Other };

// How an extension is read.
enum class ExtensionReading {
    // White space around it is left out and letters are compared in full Unicode lower case, so
    // "MP4 " and "m\u212Av" (KELVIN SIGN) count; text that is not UTF-8 names no container.
    Trimmed,
    // Only ASCII letter case is ignored: the audio copy check names the container by the
    // extension as written, and so reads it as written.
    AsWritten,
};

OutputContainer extension_container(std::string_view extension, ExtensionReading reading);

// `Other` when the path has no extension.
OutputContainer output_container(std::string_view output_path, ExtensionReading reading);

// MP4, M4V and MOV: the QuickTime files that smart copy writes an HEVC tag and a rotation into.
bool is_quicktime_video(OutputContainer container);

}  // namespace orvane::video
