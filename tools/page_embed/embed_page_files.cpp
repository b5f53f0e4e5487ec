// Build-time tool: compresses every file of the page build into one Brotli stream each and writes
// the C++ source of the table that the program serves its page from.
//
//   embed_page_files <page build folder> <output .cpp>
//
// Keys are the files' absolute page paths ("/index.html"), sorted by their bytes, so the same page
// build always gives the same source. The output is rewritten only when its text changes, so an
// unchanged page costs no recompilation.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <brotli/encode.h>

namespace fs = std::filesystem;

namespace {

struct PageFile {
    std::string key;
    fs::path path;
};

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::string> brotli_compress(const std::string& plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) return std::nullopt;  // input too large for a one-shot stream
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// A C++ string literal of any bytes, broken into lines. Octal escapes are always three digits,
// so a following digit is never taken into the escape.
void write_literal(std::ostream& out, const std::string& bytes) {
    constexpr std::size_t line_width = 100;
    std::size_t column = 0;
    out << "\"";
    for (unsigned char c : bytes) {
        if (column >= line_width) {
            out << "\"\n        \"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
            column += 1;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out << escape;
            column += 4;
        }
    }
    out << "\"";
}

int fail(const std::string& message) {
    std::cerr << "embed_page_files: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: embed_page_files <page build folder> <output .cpp>");
    const fs::path page_dir = argv[1];
    const fs::path output = argv[2];

    std::error_code ec;
    if (!fs::is_regular_file(page_dir / "index.html", ec)) {
        return fail("the page build is missing: " + (page_dir / "index.html").string() +
                    " not found.\nBuild the page first: (cd ui && npm ci && npm run build)");
    }

    std::vector<PageFile> files;
    fs::recursive_directory_iterator it(page_dir, ec), end;
    if (ec) return fail("cannot read " + page_dir.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return fail("cannot read " + page_dir.string() + ": " + ec.message());
        if (!it->is_regular_file(ec)) continue;
        const fs::path relative = it->path().lexically_relative(page_dir);
        files.push_back({"/" + relative.generic_string(), it->path()});
    }
    std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.key < b.key; });

    std::ostringstream source;
    source << "// Generated at build time from the page build; do not edit.\n"
              "#include \"app/page_files.h\"\n\n"
              "namespace orvane {\n"
              "namespace {\n\n"
              "using namespace std::string_view_literals;\n\n"
              "constexpr PageFileEntry kPageFiles[] = {\n";
    std::size_t plain_total = 0, stored_total = 0;
    for (const PageFile& file : files) {
        auto plain = read_file(file.path);
        if (!plain) return fail("cannot read " + file.path.string());
        auto stored = brotli_compress(*plain);
        if (!stored) return fail("cannot compress " + file.path.string());
        plain_total += plain->size();
        stored_total += stored->size();
        source << "    // " << plain->size() << " bytes\n    {";
        write_literal(source, file.key);
        source << "sv,\n        ";
        write_literal(source, *stored);
        source << "sv},\n";
    }
    source << "};\n\n"
              "}  // namespace\n\n"
              "std::span<const PageFileEntry> embedded_page_files() { return kPageFiles; }\n\n"
              "}  // namespace orvane\n";
    const std::string text = source.str();

    if (auto existing = read_file(output); existing && *existing == text) return 0;

    // Written beside the target and renamed over it, so an interrupted run never leaves half a table.
    fs::path temporary = output;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, output, ec);
    if (ec) return fail("cannot write " + output.string() + ": " + ec.message());
    std::cout << "embed_page_files: " << files.size() << " files, " << plain_total << " bytes stored as "
              << stored_total << "\n";
    return 0;
}
