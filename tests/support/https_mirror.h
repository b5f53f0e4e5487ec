// A loopback HTTPS mirror for download tests: a CA and a server certificate for 127.0.0.1 made
// at test time with the openssl command, and tests/support/https_mirror.py serving a folder on
// 127.0.0.1. The server ends with this object (or by itself when the test process is gone).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/media_fixtures.h"

namespace orvane::test {

class HttpsMirror {
public:
    HttpsMirror();
    ~HttpsMirror();
    HttpsMirror(const HttpsMirror&) = delete;
    HttpsMirror& operator=(const HttpsMirror&) = delete;

    // "https://{host}:{port}"; the certificate names only the address 127.0.0.1.
    std::string origin(std::string_view host = "127.0.0.1") const;
    // The CA that signed the server's certificate, and another that did not.
    const std::filesystem::path& ca_file() const { return ca_file_; }
    const std::filesystem::path& other_ca_file() const { return other_ca_file_; }

    // Serves `bytes` at the URL path `url_path` ("/binaries/...").
    void publish(std::string_view url_path, std::string_view bytes) const;
    // Gives `url_path` a behaviour ({"status": 404}, {"truncate": 10}, {"drip_bytes": 10,
    // "drip_seconds": 1}, ...; see https_mirror.py); null removes it.
    void set_route(std::string_view url_path, const nlohmann::json& behaviour);
    // The URL paths requested so far, in order.
    std::vector<std::string> requests() const;
    void clear_requests() const;

private:
    TempDir dir_;
    std::filesystem::path ca_file_;
    std::filesystem::path other_ca_file_;
    nlohmann::json routes_ = nlohmann::json::object();
    pid_t pid_ = -1;
    int port_ = 0;
};

// Where the program looks for `tool` of the pinned release on its mirror, below the origin.
std::string tool_url_path(std::string_view tool);

// `data` as one gzip stream.
std::string gzip_bytes(std::string_view data);

}  // namespace orvane::test
