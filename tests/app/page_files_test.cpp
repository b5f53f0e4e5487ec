// The page file table: lookup and decompression, the request rule with its fallbacks and types on
// a small table made here, the real table compiled into the program, and the tool that makes it.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "app/page_files.h"
#include "support/media_fixtures.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Compresses plain into one complete stream, the form the table stores. The buffer starts at the
// encoder's worst-case size, because the call fails when the result does not fit. Even an empty
// text gives at least one byte.
std::string brotli(std::string_view plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    // Without this cut the unused zero bytes would be stored behind the stream, and the lookup
    // refuses data with bytes after its end.
    out.resize(size);
    return out;
}

// Reads byte for byte. A file that cannot be opened gives an empty string and no failure, so a
// caller notices it only through the comparison it makes next.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A table whose entries point into strings it owns.
class TestTable {
public:
    void add(std::string key, std::string_view plain) { add_stored(std::move(key), brotli(plain)); }
    void add_stored(std::string key, std::string stored) {
        keys_.push_back(std::move(key));
        data_.push_back(std::move(stored));
        // The entry must view the copies held in the deques, not the parameters, which end with
        // this call; so both strings are pushed first.
        entries_.push_back({keys_.back(), data_.back()});
    }
    // Valid while the table lives and until the next add, which may reallocate the vector.
    std::span<const PageFileEntry> span() const { return entries_; }

private:
    // A short string may keep its characters inside the string object, so moving the object, as a
    // growing vector does, would leave its entry's view dangling.
    std::deque<std::string> keys_, data_;  // a deque never moves what it holds
    std::vector<PageFileEntry> entries_;
};

constexpr std::string_view kIndex = "<!doctype html>\n<html lang=\"en\"><head><title>Tessaly</title></head></html>";
// The sv suffix keeps all 16 bytes. Built from a plain literal, the view would end at the first
// NUL and hold only the 8 bytes before it.
constexpr std::string_view kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv;
constexpr std::string_view kScript = "export function start() { return 1; }\n";
constexpr std::string_view kStyle = "body { margin: 0; }\n";
constexpr std::string_view kStamp = "{\"version\":\"0.1.7\"}";
constexpr std::string_view kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
constexpr std::string_view kAbout = "<div>about</div>";
constexpr std::string_view kGuide = "  <p>guide</p>";
constexpr std::string_view kMenu = "soup, bread";

// The keys are out of order, unlike those of the compiled table, so the lookup has to work without
// sorted entries. Returning by value elides or moves the table, which leaves the deques' strings
// in place; a copy would have entries pointing into the table it was copied from.
TestTable sample_table() {
    TestTable table;
    table.add("/index.html", kIndex);
    table.add("/favicon.png", std::string(kPng.data(), kPng.size()));
    table.add("/_app/immutable/entry/start.B1.js", kScript);
    table.add("/_app/immutable/assets/2.C3.css", kStyle);
    table.add("/_app/version.json", kStamp);
    table.add("/logo.svg", kSvg);
    table.add("/about.html", kAbout);
    table.add("/guide/index.html", kGuide);
    table.add("/café/menu.txt", kMenu);
    table.add("/a b.js", kScript);
    // EF BF BD is U+FFFD in UTF-8. This key holds one and the next holds two, so a request with
    // broken bytes finds its file only when decoding puts in exactly that many.
    table.add("/bad\xEF\xBF\xBD.js", kScript);
    table.add("/caf\xEF\xBF\xBD\xEF\xBF\xBD.js", kScript);
    table.add_stored("/_app/immutable/chunks/broken.js", "\x1b\xff\xff\xff not brotli");
    return table;
}

// The lookup compares whole keys and tidies nothing: a missing or doubled slash, a shorter name,
// other case, a trailing blank and the bare root all find no file. Turning such requests into keys
// is left to answer_page_request.
TEST(PageFileLookup, FindsExactKeysOnly) {
    const TestTable table = sample_table();
    EXPECT_EQ(lookup_page_file(table.span(), "/index.html"), std::string(kIndex));
    EXPECT_EQ(lookup_page_file(table.span(), "/_app/version.json"), std::string(kStamp));
    for (const char* key : {"index.html", "/index.htm", "/INDEX.HTML", "/index.html ", "//index.html", "", "/"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(lookup_page_file(table.span(), key), std::nullopt);
    }
    EXPECT_EQ(lookup_page_file({}, "/index.html"), std::nullopt);
}

// A lookup gives the whole file or none, not the part that could be read. The last two cases check
// that the stored data has to end where its stream ends.
TEST(PageFileLookup, DataThatDoesNotDecompressGivesNoFile) {
    const std::string good = brotli("some page text that is long enough to matter");
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"garbage", "\x1b\xff\xff\xff not brotli"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"bytes after the stream", good + "xyz"},
        {"two streams", good + good},
    };
    for (const auto& [what, stored] : cases) {
        SCOPED_TRACE(what);
        TestTable table;
        table.add_stored("/x.js", stored);
        EXPECT_EQ(lookup_page_file(table.span(), "/x.js"), std::nullopt);
    }
}

// Three shapes of data make decompression loop in different ways. The noise needs over twelve
// input buffers, the run of one letter is a tiny stream that grows to 300,000 bytes, and the empty
// file must come back as found with no bytes rather than as missing.
TEST(PageFileLookup, LargeFilesCrossManyBuffers) {
    // Incompressible bytes make the stored stream larger than one 4096-byte input buffer too.
    std::mt19937 random(7);
    std::string noise(50'000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string repetitive(300'000, 'a');
    const std::string empty;
    for (const std::string* plain : std::initializer_list<const std::string*>{&noise, &repetitive, &empty}) {
        TestTable table;
        table.add("/big.bin", *plain);
        const auto found = lookup_page_file(table.span(), "/big.bin");
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->size(), plain->size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print the whole contents.
        EXPECT_TRUE(*found == *plain);
    }
}

// The body is a view and not a const char*, since kPng holds NUL bytes.
struct RequestCase {
    const char* request;
    std::string_view body;
    const char* content_type;
};

// Each row pins which content answered and the type given to it. Take "/bad%E2%82.js": the cut-off
// sequence decodes to one U+FFFD and so meets the sample table's "/bad" key. Take "/guide/": the
// slash goes, neither "/guide" nor "/guide.html" is a key, and "/guide/index.html" answers. A
// missing script gets the index as text/html, because its bytes show HTML.
TEST(PageRequest, AnswersByTheLookupRuleWithItsFallbacksAndTypes) {
    const TestTable table = sample_table();
    const RequestCase cases[] = {
        // The root and the entry document.
        {"", kIndex, "text/html"},
        {"/", kIndex, "text/html"},
        {"/index.html", kIndex, "text/html"},
        {"/index.html/", kIndex, "text/html"},
        {"/index", kIndex, "text/html"},  // through the ".html" fallback
        {"index.html", kIndex, "text/html"},
        {"//", kIndex, "text/html"},
        // The query and the fragment are cut off first.
        {"/favicon.png?v=3", kPng, "image/png"},
        {"/favicon.png#top", kPng, "image/png"},
        {"/?page=2", kIndex, "text/html"},
        // Types of the page's kinds of files.
        {"/_app/immutable/entry/start.B1.js", kScript, "text/javascript"},
        {"/_app/immutable/assets/2.C3.css", kStyle, "text/css"},
        {"/_app/version.json", kStamp, "application/json"},
        {"/logo.svg", kSvg, "image/svg+xml"},
        {"/logo.svg?x=1", kSvg, "image/svg+xml"},
        {"/logo.svg/", kSvg, "image/svg+xml"},  // one trailing "/" is dropped before typing
        {"/_app/version.json/", kStamp, "application/json"},
        // Fallbacks: name.html, name/index.html, then index.html typed by its content.
        {"/about", kAbout, "text/html"},
        {"/guide", kGuide, "text/html"},
        {"/guide/", kGuide, "text/html"},
        {"/guide/index.html", kGuide, "text/html"},
        {"/_app/immutable/entry/missing.js", kIndex, "text/html"},
        {"/_app/immutable/assets/missing.css", kIndex, "text/html"},
        {"/missing.json", kIndex, "text/html"},
        {"/no/such/page", kIndex, "text/html"},
        {"/../index.html", kIndex, "text/html"},
        // A corrupt entry counts as missing.
        {"/_app/immutable/chunks/broken.js", kIndex, "text/html"},
        // Percent-decoding, with bytes that are not UTF-8 becoming U+FFFD.
        {"/caf%C3%A9/menu.txt", kMenu, "text/plain"},
        {"/caf%c3%a9/menu.txt", kMenu, "text/plain"},
        {"/a%20b.js", kScript, "text/javascript"},
        {"/bad%FF.js", kScript, "text/javascript"},
        {"/caf%C3%C3.js", kScript, "text/javascript"},  // each broken sequence is its own U+FFFD
        {"/caf%C0%AF.js", kScript, "text/javascript"},  // an overlong form: two
        {"/bad%E2%82.js", kScript, "text/javascript"},  // a cut-off sequence: one
        {"/%69ndex.html", kIndex, "text/html"},
        {"/index%2Ehtml", kIndex, "text/html"},
        {"/%2", kIndex, "text/html"},
        {"/100%", kIndex, "text/html"},
        // "\" separates too, and empty or "." components say nothing.
        {"/_app\\version.json", kStamp, "application/json"},
        {"/_app%5Cversion.json", kStamp, "application/json"},
        {"/_app//immutable/./assets/2.C3.css", kStyle, "text/css"},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.request);
        const auto answer = answer_page_request(table.span(), c.request);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->body == c.body);
        EXPECT_EQ(answer->content_type, c.content_type);
    }
}

// The rows fix the order in which a type is chosen: a requested ".svg" first, then a known HTML
// tag or the PNG signature at the start of the bytes, then the extension, and last plain text or
// binary. So "/pic.js" is image/png, while "/empty.js" has no bytes to look at and falls to its
// extension.
TEST(PageRequest, TypeFollowsTheRequestedPathAndTheLeadingBytes) {
    TestTable table;
    table.add("/index.html", kIndex);
    table.add("/shell.js", "<!DOCTYPE HTML><p>");       // HTML by its opening tag, whatever the name
    table.add("/spaced.css", "\n\t <SCRIPT>x</SCRIPT>");  // after white space, in any case
    table.add("/almost.js", "<bogus>");                  // not an HTML tag: the extension decides
    table.add("/pic.js", std::string(kPng.data(), kPng.size()));
    table.add("/drawing.svg", "<html>");                 // ".svg" wins over the content
    table.add("/notes", "plain words");
    // The length is passed because the literal begins with a NUL and would otherwise give an empty
    // string.
    table.add("/blob.bin", std::string("\0\1\2\3", 4));
    table.add("/empty.js", "");
    const std::pair<const char*, const char*> cases[] = {
        {"/shell.js", "text/html"},
        {"/spaced.css", "text/html"},
        {"/almost.js", "text/javascript"},
        {"/pic.js", "image/png"},
        {"/drawing.svg", "image/svg+xml"},
        {"/missing.svg", "image/svg+xml"},  // the index's bytes under an image's path
        {"/notes", "text/plain"},
        {"/blob.bin", "application/octet-stream"},
        {"/empty.js", "text/javascript"},
    };
    for (const auto& [request, type] : cases) {
        SCOPED_TRACE(request);
        const auto answer = answer_page_request(table.span(), request);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->content_type, type);
    }
}

// An index that is there but does not decompress counts as none, so a path without a file of its
// own has nothing left to fall back on. "/about" still answers, since about.html is tried before
// the index.
TEST(PageRequest, FailsOnlyWithoutAnIndex) {
    TestTable table;
    table.add("/about.html", kAbout);
    table.add_stored("/index.html", "corrupt");
    EXPECT_EQ(answer_page_request(table.span(), "/missing.js"), std::nullopt);
    EXPECT_EQ(answer_page_request(table.span(), "/"), std::nullopt);
    ASSERT_TRUE(answer_page_request(table.span(), "/about").has_value());
    EXPECT_EQ(answer_page_request({}, "/"), std::nullopt);
}

// --- the table compiled into the program, against the page build it was made from ---

fs::path page_build_dir() {
    // frontendDist is written relative to the config folder, so it is joined to that folder before
    // normalising. The dots are folded as text, without looking at the disk: "../page" would give
    // a "page" folder beside "config".
    const auto config = nlohmann::json::parse(read_bytes(fs::path(ORVANE_SOURCE_DIR) / "config" / "app.json"));
    return (fs::path(ORVANE_SOURCE_DIR) / "config" / config["build"]["frontendDist"].get<std::string>())
        .lexically_normal();
}

// Table and folder are compared both ways: each entry's bytes against its file, then the two sets
// of names, which also catches a file on disk that the table lacks.
TEST(EmbeddedPageFiles, EveryEntryDecompressesToThePageBuildsFile) {
    const auto table = embedded_page_files();
    const fs::path dir = page_build_dir();
    ASSERT_TRUE(fs::is_regular_file(dir / "index.html")) << dir;

    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) on_disk.insert("/" + entry.path().lexically_relative(dir).generic_string());
    }
    std::set<std::string> in_table;
    for (const PageFileEntry& entry : table) {
        SCOPED_TRACE(entry.key);
        // The slash is taken off again below, because joining a folder with an absolute path would
        // drop the folder.
        EXPECT_TRUE(entry.key.starts_with("/"));
        const auto plain = lookup_page_file(table, entry.key);
        ASSERT_TRUE(plain.has_value());
        // Stale when the page was rebuilt after the program: build the program again.
        EXPECT_TRUE(*plain == read_bytes(dir / fs::path(entry.key).relative_path()));
        in_table.insert(std::string(entry.key));
    }
    // A repeated key would be held once in the set and leave it smaller than the table. The order
    // check below would let equal neighbours pass.
    EXPECT_EQ(in_table.size(), table.size()) << "keys are unique";
    EXPECT_EQ(in_table, on_disk);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const PageFileEntry& a, const PageFileEntry& b) { return a.key < b.key; }));
}

TEST(EmbeddedPageFiles, ServesTheEntryDocumentAndTypesEveryFile) {
    const auto table = embedded_page_files();
    const auto root = answer_page_request(table, "/");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->content_type, "text/html");
    EXPECT_NE(root->body.find("<title>Tessaly</title>"), std::string::npos);
    EXPECT_NE(root->body.find("base: \"\""), std::string::npos) << "the page lives at the root";

    // Counted so that a table without scripts cannot pass by never reaching that check.
    std::size_t scripts = 0;
    for (const PageFileEntry& entry : table) {
        SCOPED_TRACE(entry.key);
        const auto answer = answer_page_request(table, entry.key);
        ASSERT_TRUE(answer.has_value());
        const std::string_view key = entry.key;
        if (key.ends_with(".js")) {
            ++scripts;
            EXPECT_EQ(answer->content_type, "text/javascript");
        } else if (key.ends_with(".css")) {
            EXPECT_EQ(answer->content_type, "text/css");
        } else if (key.ends_with(".json")) {
            EXPECT_EQ(answer->content_type, "application/json");
        } else if (key.ends_with(".png")) {
            EXPECT_EQ(answer->content_type, "image/png");
        } else if (key.ends_with(".html")) {
            EXPECT_EQ(answer->content_type, "text/html");
        }
    }
    EXPECT_GT(scripts, 0u);
    const auto stamp = lookup_page_file(table, "/_app/version.json");
    ASSERT_TRUE(stamp.has_value());
    // One check covers three failures, since each step throws: text that is not JSON, no
    // "version", and a version that is not a string.
    EXPECT_NO_THROW((void)nlohmann::json::parse(*stamp).at("version").get<std::string>());
}

// --- the build-time tool ---

int run_embedder(const fs::path& page_dir, const fs::path& output, const fs::path& log) {
    // Gives system()'s status, which is zero only when the tool ran and exited with zero. The
    // single quotes hold paths with spaces together, so a path may not contain one itself. The log
    // is written anew each time and holds the last run's output alone.
    const fs::path tool = fs::path(ORVANE_BINARY_DIR) / "orvane_embed_page_files";
    const std::string command = "'" + tool.string() + "' '" + page_dir.string() + "' '" + output.string() + "' >'" +
                                log.string() + "' 2>&1";
    return std::system(command.c_str());
}

TEST(PageFileEmbedder, SamePageGivesTheSameSourceAndNoPageFailsClearly) {
    test::TempDir temp;
    const fs::path page = temp / "page";
    fs::create_directories(page / "_app" / "b");
    std::ofstream(page / "index.html") << kIndex;
    std::ofstream(page / "_app" / "b" / "z.js") << kScript;
    std::ofstream(page / "_app" / "a.css") << kStyle;

    ASSERT_EQ(run_embedder(page, temp / "one.cpp", temp / "log"), 0) << read_bytes(temp / "log");
    ASSERT_EQ(run_embedder(page, temp / "two.cpp", temp / "log"), 0) << read_bytes(temp / "log");
    const std::string source = read_bytes(temp / "one.cpp");
    EXPECT_EQ(source, read_bytes(temp / "two.cpp"));
    const auto css = source.find("\"/_app/a.css\"sv");
    const auto js = source.find("\"/_app/b/z.js\"sv");
    const auto index = source.find("\"/index.html\"sv");
    ASSERT_NE(css, std::string::npos);
    ASSERT_NE(js, std::string::npos);
    ASSERT_NE(index, std::string::npos);
    // Key order is byte order: 'a' comes before 'b', and '_' (0x5F) before 'i' (0x69), which puts
    // index.html last.
    EXPECT_LT(css, js);
    EXPECT_LT(js, index);

    // An unchanged page leaves the output untouched, so nothing is compiled again.
    const auto written = fs::last_write_time(temp / "one.cpp");
    // Set back an hour, so that a rewrite would show even where file times are coarse.
    fs::last_write_time(temp / "one.cpp", written - std::chrono::hours(1));
    ASSERT_EQ(run_embedder(page, temp / "one.cpp", temp / "log"), 0);
    EXPECT_EQ(fs::last_write_time(temp / "one.cpp"), written - std::chrono::hours(1));

    // Without an index the tool has to fail, say why in its output and leave no source file
    // behind.
    fs::remove(page / "index.html");
    EXPECT_NE(run_embedder(page, temp / "three.cpp", temp / "log"), 0);
    EXPECT_NE(read_bytes(temp / "log").find("index.html not found"), std::string::npos) << read_bytes(temp / "log");
    EXPECT_FALSE(fs::exists(temp / "three.cpp"));
}

}  // namespace
}  // namespace orvane
