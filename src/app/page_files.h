// The page's files, compressed into the program at build time, and the rule that answers the web
// view's request for one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

struct PageFileEntry {
    std::string_view key;     // "/index.html", "/_app/immutable/…"
    std::string_view brotli;  // the file's bytes as one Brotli stream
};

// The table generated from the page build (build/).
std::span<const PageFileEntry> embedded_page_files();

// The decompressed bytes of `key`, or nothing when the key is absent or its data is corrupt.
std::optional<std::string> lookup_page_file(std::span<const PageFileEntry> table, std::string_view key);

struct PageAnswer {
    std::string body;
    std::string content_type;
};

// Answers a request for `request_path` (the address's path, query and fragment included or not),
// falling back to index.html; nothing only when the table has no index.html.
std::optional<PageAnswer> answer_page_request(std::span<const PageFileEntry> table,
                                              std::string_view request_path);

}  // namespace orvane
