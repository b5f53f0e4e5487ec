/*
 * Turns the web view's request path into a body and a content type. The path is cut,
 * percent-decoded and expanded into four candidate keys, and the first one whose table entry
 * decompresses whole supplies the body. The content type then comes from the decoded path and the
 * decompressed bytes together. Nothing is cached, so each request decompresses its file again.
 */
#include "app/page_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

#include "platform/text/utf8_text.h"

namespace orvane {

namespace {

// Size of both the input slices and the output buffer.
constexpr std::size_t kChunk = 4096;

// Lets a unique_ptr own the decoder, so every early return below frees it.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// One complete Brotli stream and nothing after it, or nothing.
std::optional<std::string> brotli_decompress(std::string_view stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::string plain;
    // Only a starting capacity; the text grows beyond it as output arrives.
    plain.reserve(stored.size());
    std::array<std::uint8_t, kChunk> out_buffer;
    const auto* input = reinterpret_cast<const std::uint8_t*>(stored.data());
    std::size_t fed = 0;  // bytes of `stored` handed to the decoder so far
    std::size_t available_in = 0;
    const std::uint8_t* next_in = input;

    for (;;) {
        // A new slice is handed over only once the last is used up: 10000 stored bytes go in as
        // 4096, 4096 and 1808. Input left over when the output buffer fills stays in place for the
        // next round.
        if (available_in == 0 && fed < stored.size()) {
            next_in = input + fed;
            available_in = std::min(kChunk, stored.size() - fed);
            fed += available_in;
        }
        std::size_t available_out = out_buffer.size();
        std::uint8_t* next_out = out_buffer.data();
        const std::size_t before_in = available_in;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is judged, because the call that reports success can also
        // deliver the last bytes.
        plain.append(reinterpret_cast<const char*>(out_buffer.data()), out_buffer.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the entry is not what was stored.
                if (available_in != 0 || fed != stored.size()) return std::nullopt;
                return plain;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // An empty `stored` ends here as well: the decoder asks for input in the first
                // round and there is none.
                if (fed == stored.size() && available_in == 0) return std::nullopt;  // truncated
                // Without this, a decoder that asks for more while leaving its slice untouched
                // would keep the loop running for ever.
                if (available_in == before_in && available_in != 0) return std::nullopt;  // no progress
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a final "%4" is copied as it is. Each escape is
        // decoded once: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

// "/" followed by the name's components, "/" and "\" both separating; empty and "." components
// say nothing and are dropped.
std::string page_key(std::string_view name) {
    std::string key;
    std::size_t start = 0;
    // The bound includes name.size() so that a trailing separator just yields one last empty
    // component. "a//./b\c" becomes "/a/b/c"; ".." is kept as an ordinary component, since keys
    // are only compared with the table.
    while (start <= name.size()) {
        const std::size_t stop = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view component = name.substr(start, stop - start);
        if (!component.empty() && component != ".") {
            key += '/';
            key += component;
        }
        start = stop + 1;
    }
    return key.empty() ? std::string("/") : key;
}

bool is_html_space(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// `tag` must be in upper case, as only the body's letters are folded. The byte after the tag has
// to be a space or ">", which keeps "<BR>" from matching "<B"; a body that ends right after the
// tag does not match.
bool starts_with_tag(std::string_view body, std::string_view tag) {
    if (body.size() <= tag.size()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c != static_cast<unsigned char>(tag[i])) return false;
    }
    const char after = body[tag.size()];
    return after == ' ' || after == '>';
}

// The opening tags by which a document shows itself as HTML, after leading white space.
bool looks_like_html(std::string_view body) {
    static constexpr std::array<std::string_view, 17> kTags = {
        "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
        "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
    std::size_t skip = 0;
    while (skip < body.size() && is_html_space(static_cast<unsigned char>(body[skip]))) ++skip;
    body.remove_prefix(skip);
    return std::any_of(kTags.begin(), kTags.end(), [&](std::string_view tag) { return starts_with_tag(body, tag); });
}

bool looks_like_png(std::string_view body) { return body.starts_with("\x89PNG\r\n\x1A\n"); }

// Looks at the first 1445 bytes at most. Tab, line feed, form feed, carriage return and escape
// count as text, and so do bytes from 0x80 up, so UTF-8 text is not taken for binary. An empty
// body is not binary.
bool looks_binary(std::string_view body) {
    const std::string_view head = body.substr(0, std::min<std::size_t>(body.size(), 1445));
    return std::any_of(head.begin(), head.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
    });
}

// The order matters: ".svg" wins over the content, but HTML and PNG content win over the other
// suffixes. A request for a missing "/x.js" that falls back to an index.html opening with
// "<!DOCTYPE html>" is therefore labelled text/html, not text/javascript. Suffixes are compared
// case-sensitively.
std::string content_type_of(std::string_view requested_path, std::string_view body) {
    if (requested_path.ends_with(".svg")) return "image/svg+xml";
    if (looks_like_html(body)) return "text/html";
    if (looks_like_png(body)) return "image/png";
    if (requested_path.ends_with(".css")) return "text/css";
    if (requested_path.ends_with(".json")) return "application/json";
    if (requested_path.ends_with(".html")) return "text/html";
    if (requested_path.ends_with(".js")) return "text/javascript";
    return looks_binary(body) ? "application/octet-stream" : "text/plain";
}

}  // namespace

std::optional<std::string> lookup_page_file(std::span<const PageFileEntry> table, std::string_view key) {
    // The table holds a few dozen entries: a scan that compares lengths first costs less than
    // the decompression that follows.
    const auto entry = std::find_if(table.begin(), table.end(), [&](const PageFileEntry& e) { return e.key == key; });
    if (entry == table.end()) return std::nullopt;
    return brotli_decompress(entry->brotli);
}

std::optional<PageAnswer> answer_page_request(std::span<const PageFileEntry> table, std::string_view request_path) {
    // Cut before decoding, so an encoded "%3F" stays part of the name instead of starting a query.
    std::string_view path = request_path.substr(0, std::min(request_path.find_first_of("?#"), request_path.size()));
    if (path.ends_with('/')) path.remove_suffix(1);
    // Decoding can yield bytes that are not valid UTF-8, so the conversion has to follow it.
    const std::string decoded = platform::utf8_lossy(percent_decode(path));

    std::string name;
    if (decoded.empty()) {
        name = "index.html";
    } else {
        name = decoded.front() == '/' ? decoded.substr(1) : decoded;
    }

    // "/about/?x=1" gives "/about", "/about.html", "/about/index.html" and last "/index.html".
    const std::array<std::string, 4> candidates = {page_key(name), page_key(name + ".html"),
                                                   page_key(name + "/index.html"), page_key("index.html")};
    for (const std::string& key : candidates) {
        // An entry that fails to decompress counts as absent, and the next candidate is tried.
        if (auto body = lookup_page_file(table, key)) {
            // Judged by the requested path, not by the key that matched, and before the body is
            // moved away.
            std::string content_type = content_type_of(decoded, *body);
            return PageAnswer{std::move(*body), std::move(content_type)};
        }
    }
    return std::nullopt;
}

}  // namespace orvane
