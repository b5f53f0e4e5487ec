// One HTTPS GET into memory with libcurl: HTTPS only (redirects too), certificates always
// verified, bounded connect time, an abort when the transfer stalls or crawls, an overall
// deadline, and a cap on the body size.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace orvane::platform {

struct HttpOptions {
    long connect_timeout_seconds = 30;
    // The transfer is aborted when fewer than `low_speed_bytes_per_second` arrive for this long.
    long low_speed_seconds = 60;
    long low_speed_bytes_per_second = 1024;
    // The whole transfer must end within `connect_timeout_seconds` plus the time
    // `expected_body_bytes` take at `floor_bytes_per_second` (overall_deadline_seconds), so a
    // mirror that keeps sending just enough never holds the caller for ever. No deadline when
    // either figure is 0.
    std::uint64_t expected_body_bytes = 0;
    std::uint64_t floor_bytes_per_second = 0;
    std::uint64_t max_body_bytes = 256ull << 20;
    // A PEM bundle trusted in addition to the system's roots.
    std::optional<std::string> extra_ca_file;
};

struct HttpError {
    enum class Stage {
        Head,    // no final response head was received (connection, TLS, redirects...)
        Body,    // the head was fine but reading the body failed
    };
    Stage stage;
    std::string text;  // the client's own description
    bool deadline_passed = false;  // ended by the overall deadline
};

struct HttpResponse {
    long status = 0;
    std::string body;  // empty when the status is not 2xx: such a body is never read
};

// The overall deadline of a transfer with `options`, in whole seconds (rounded up); 0 for none.
std::uint64_t overall_deadline_seconds(const HttpOptions& options);

// Sends one GET. A status outside 200..299 is a response, not an error.
std::expected<HttpResponse, HttpError> http_get(const std::string& url, const HttpOptions& options);

// "Not Found" for 404; "<unknown status code>" for a code without a standard phrase.
std::string http_reason_phrase(long status);

}  // namespace orvane::platform
