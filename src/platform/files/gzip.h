// Inflates one gzip stream held in memory into a new file (zlib), which gets its final mode only
// once it is completely written and flushed to disk.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orvane::platform {

struct GzipFileError {
    enum class Stage {
        Create,   // the file could not be created
        Inflate,  // decoding or writing failed; the partial file has been removed
    };
    Stage stage;
    std::string text;  // the decoder's or the system's text
};

// Creates `path` (it must not exist yet; a link there is never followed), writes the inflated
// stream in pieces of at most 8 KiB, syncs it and sets `final_mode`. Data after the end of the
// stream is ignored. An output larger than `max_output_bytes` fails.
std::expected<void, GzipFileError> inflate_gzip_to_new_file(std::string_view data, const std::string& path,
                                                            mode_t final_mode, std::uint64_t max_output_bytes);

}  // namespace orvane::platform
