#include "support/https_mirror.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "platform/process/child_process.h"

extern char** environ;

namespace orvane::test {

namespace fs = std::filesystem;

namespace {

void run_openssl(const std::vector<std::string>& arguments) {
    auto outcome = platform::run_child("/usr/bin/openssl", arguments);
    if (!outcome) throw std::runtime_error("openssl did not start: " + outcome.error().text());
    if (!outcome->succeeded()) throw std::runtime_error("openssl failed: " + outcome->standard_error);
}

// A self-signed CA: {stem}.key and {stem}.pem.
void make_ca(const fs::path& folder, const std::string& stem, const std::string& name) {
    run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", (folder / (stem + ".key")).string(), "-out", (folder / (stem + ".pem")).string(),
                 "-days", "2", "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

}  // namespace

HttpsMirror::HttpsMirror() {
    const fs::path& d = dir_.path();
    make_ca(d, "ca", "Orvane Test CA");
    make_ca(d, "other-ca", "Unrelated Test CA");
    ca_file_ = d / "ca.pem";
    other_ca_file_ = d / "other-ca.pem";
    run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 (d / "server.key").string(), "-out", (d / "server.csr").string(), "-subj", "/CN=127.0.0.1"});
    write_text_file(d / "server.ext",
                    "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    run_openssl({"x509", "-req", "-in", (d / "server.csr").string(), "-CA", ca_file_.string(), "-CAkey",
                 (d / "ca.key").string(), "-CAcreateserial", "-out", (d / "server.pem").string(), "-days", "2",
                 "-extfile", (d / "server.ext").string()});
    fs::create_directories(d / "root");
    write_text_file(d / "log", "");

    const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/support/https_mirror.py";
    std::vector<std::string> args{"python3",   script,
                                  "--root",    (d / "root").string(),
                                  "--cert",    (d / "server.pem").string(),
                                  "--key",     (d / "server.key").string(),
                                  "--port-file", (d / "port").string(),
                                  "--log",     (d / "log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start python3 for the test mirror");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(d / "port")) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the test mirror ended before it listened");
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the test mirror did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = std::stoi(read_text_file(d / "port"));
}

HttpsMirror::~HttpsMirror() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string HttpsMirror::origin(std::string_view host) const { return fmt::format("https://{}:{}", host, port_); }

void HttpsMirror::publish(std::string_view url_path, std::string_view bytes) const {
    fs::path file = dir_.path() / "root" / fs::path(std::string(url_path)).relative_path();
    fs::create_directories(file.parent_path());
    write_text_file(file, bytes);
}

void HttpsMirror::set_route(std::string_view url_path, const nlohmann::json& behaviour) {
    if (behaviour.is_null())
        routes_.erase(std::string(url_path));
    else
        routes_[std::string(url_path)] = behaviour;
    // Written whole and renamed, so the server never reads half a file.
    write_text_file(dir_.path() / "root" / "routes.json.tmp", routes_.dump());
    fs::rename(dir_.path() / "root" / "routes.json.tmp", dir_.path() / "root" / "routes.json");
}

std::vector<std::string> HttpsMirror::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text_file(dir_.path() / "log"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void HttpsMirror::clear_requests() const { write_text_file(dir_.path() / "log", ""); }

std::string gzip_bytes(std::string_view data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    return out;
}

std::string tool_url_path(std::string_view tool) {
    return fmt::format("/binaries/ffmpeg-static/b6.1.1/{}-linux-x64.gz", tool);
}

}  // namespace orvane::test
