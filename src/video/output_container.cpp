/*
 * Turns an output path or a bare extension into a container value. The path form cuts off the
 * extension and passes it to the extension form, which normalizes it under the chosen reading and
 * compares it with fixed lower-case names. Whatever matches none of them, an empty text included,
 * comes out as Other.
 */
#include "video/output_container.h"

#include <optional>
#include <string>

#include "platform/files/path_rules.h"
#include "platform/text/text_case.h"
#include "platform/text/unicode_trim.h"
#include "platform/text/utf8_text.h"

namespace orvane::video {

namespace {

// The empty text returned for invalid UTF-8 matches no name. Under AsWritten, "MP4" becomes "mp4"
// but "mp4 " keeps its space and ends as Other.
std::string read_extension(std::string_view extension, ExtensionReading reading) {
    if (reading == ExtensionReading::AsWritten) return platform::ascii_lower(extension);
    if (!platform::is_valid_utf8(extension)) return "";
    return platform::to_lower_utf8(platform::trim_unicode_white_space(extension));
}

}  // namespace

OutputContainer extension_container(std::string_view extension, ExtensionReading reading) {
    const std::string name = read_extension(extension, reading);
    if (name == "mp4") return OutputContainer::Mp4;
    if (name == "m4v") return OutputContainer::M4v;
    if (name == "m4a") return OutputContainer::M4a;
    if (name == "m4b") return OutputContainer::M4b;
    if (name == "mov") return OutputContainer::Mov;
    if (name == "mkv") return OutputContainer::Matroska;
    return OutputContainer::Other;
}

OutputContainer output_container(std::string_view output_path, ExtensionReading reading) {
    const std::optional<std::string> extension = platform::path_extension(output_path);
    if (!extension) return OutputContainer::Other;
    return extension_container(*extension, reading);
}

bool is_quicktime_video(OutputContainer container) {
    return container == OutputContainer::Mp4 || container == OutputContainer::M4v ||
           container == OutputContainer::Mov;
}

}  // namespace orvane::video
