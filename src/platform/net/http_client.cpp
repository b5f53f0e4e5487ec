#include "platform/net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/text/os_error.h"
#include "platform/text/text_case.h"

namespace orvane::platform {

namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Transfer {
    CURL* handle = nullptr;
    std::uint64_t max_body_bytes = 0;
    std::string body;
    long status = 0;
    bool head_done = false;        // the final response's head has arrived
    bool block_has_location = false;
    bool body_too_large = false;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool deadline_passed = false;
};

// Called often while data flows and about once a second while none does, so the deadline holds
// within a second even against a mirror that has gone quiet.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (std::chrono::steady_clock::now() < transfer.deadline) return 0;
    transfer.deadline_passed = true;
    return 1;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// Sees each header line of every response, redirects included; the blank line ends one head.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (starts_with_ignoring_case(line, "http/")) {
        transfer.block_has_location = false;
    } else if (starts_with_ignoring_case(line, "location:")) {
        transfer.block_has_location = true;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &code);
        const bool followed_redirect = code >= 300 && code < 400 && transfer.block_has_location;
        if (code >= 200 && !followed_redirect) {
            transfer.head_done = true;
            transfer.status = code;
        }
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // The body of a failed status is never wanted; stopping here also ends the transfer early.
    if (transfer.status < 200 || transfer.status > 299) return 0;
    if (transfer.body.size() + bytes > transfer.max_body_bytes) {
        transfer.body_too_large = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

std::expected<std::string, std::string> read_pem_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(OsError::from_errno(errno ? errno : ENOENT).text());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(OsError::from_errno(errno ? errno : EIO).text());
    return text;
}

// The system's roots plus the extra bundle, as one PEM text for curl: curl's own CA file setting
// would replace the system's roots instead of adding to them.
std::expected<std::string, std::string> combined_ca_bundle(const std::string& extra_ca_file) {
    auto extra = read_pem_file(extra_ca_file);
    if (!extra) return std::unexpected(fmt::format("cannot read CA file {}: {}", extra_ca_file, extra.error()));
    std::string bundle;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && info->cainfo) {
        if (auto system = read_pem_file(info->cainfo)) bundle = std::move(*system);
    }
    bundle += "\n";
    bundle += *extra;
    return bundle;
}

}  // namespace

std::uint64_t overall_deadline_seconds(const HttpOptions& options) {
    if (options.expected_body_bytes == 0 || options.floor_bytes_per_second == 0) return 0;
    const std::uint64_t transfer =
        (options.expected_body_bytes + options.floor_bytes_per_second - 1) / options.floor_bytes_per_second;
    return static_cast<std::uint64_t>(std::max(0L, options.connect_timeout_seconds)) + transfer;
}

std::expected<HttpResponse, HttpError> http_get(const std::string& url, const HttpOptions& options) {
    using Stage = HttpError::Stage;
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(HttpError{Stage::Head, "cannot create an HTTP client"});

    Transfer transfer;
    transfer.handle = handle.get();
    transfer.max_body_bytes = options.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};

    std::string ca_bundle;
    if (options.extra_ca_file) {
        auto bundle = combined_ca_bundle(*options.extra_ca_file);
        if (!bundle) return std::unexpected(HttpError{Stage::Head, std::move(bundle.error())});
        ca_bundle = std::move(*bundle);
    }

    CURL* h = handle.get();
    bool options_set =
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        // Downloaded code is run later: plain HTTP is refused, also as a redirect target.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds) == CURLE_OK &&
        // A stalled mirror must not hold a long command for ever.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes_per_second) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds) == CURLE_OK &&
        // Worker threads: no SIGALRM-based name resolution time-outs.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    if (const std::uint64_t deadline = overall_deadline_seconds(options); options_set && deadline > 0) {
        transfer.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline);
        options_set = curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK &&
                      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
                      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    if (options_set && !ca_bundle.empty()) {
        curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_COPY};
        options_set = curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    }
    if (!options_set) return std::unexpected(HttpError{Stage::Head, "cannot configure the HTTP client"});

    const CURLcode result = curl_easy_perform(h);

    if (transfer.head_done && (transfer.status < 200 || transfer.status > 299))
        return HttpResponse{transfer.status, {}};
    if (result != CURLE_OK) {
        std::string text;
        if (transfer.deadline_passed)
            text = fmt::format("the transfer did not end within {} s", overall_deadline_seconds(options));
        else if (transfer.body_too_large)
            text = fmt::format("the body is larger than {} bytes", options.max_body_bytes);
        else if (error_buffer[0] != '\0')
            text = error_buffer;
        else
            text = curl_easy_strerror(result);
        return std::unexpected(
            HttpError{transfer.head_done ? Stage::Body : Stage::Head, std::move(text), transfer.deadline_passed});
    }
    if (!transfer.head_done) {
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200 || code > 299) return HttpResponse{code, {}};
        transfer.status = code;
    }
    return HttpResponse{transfer.status, std::move(transfer.body)};
}

std::string http_reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

}  // namespace orvane::platform
