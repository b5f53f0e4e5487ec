#include "video/cover_image_check.h"

#include <array>

#include "platform/files/file_contents.h"
#include "platform/files/path_rules.h"
#include "video/tool_run.h"

namespace orvane::video {

using platform::ffmpeg_path_arg;

namespace {

struct Signature {
    std::string_view decoder;
    std::string_view first;             // the bytes the file starts with
    std::string_view at_eight = {};     // and those from its ninth byte on
};

// Each kind of image the page imports, by the bytes its format puts first.
constexpr std::array<Signature, 6> kSignatures{{
    {"mjpeg", std::string_view("\xFF\xD8\xFF", 3)},
    {"png", std::string_view("\x89PNG\r\n\x1A\n", 8)},
    {"gif", "GIF87a"},
    {"gif", "GIF89a"},
    {"webp", "RIFF", "WEBP"},  // a RIFF chunk's size comes between
    {"bmp", "BM"},
}};

constexpr std::size_t kHeadBytes = 16;

bool holds_at(std::string_view head, std::size_t at, std::string_view bytes) {
    return bytes.empty() || (head.size() >= at + bytes.size() && head.substr(at, bytes.size()) == bytes);
}

}  // namespace

std::optional<std::string> cover_image_decoder(std::string_view head) {
    for (const Signature& signature : kSignatures)
        if (holds_at(head, 0, signature.first) && holds_at(head, 8, signature.at_eight))
            return std::string(signature.decoder);
    return std::nullopt;
}

std::vector<std::string> cover_image_check_args(const std::string& image_path,
                                                const std::optional<std::string>& decoder) {
    // The same input the render uses, without the loop.
    std::vector<std::string> args{"-hide_banner", "-xerror", "-f", "image2"};
    if (decoder) args.insert(args.end(), {"-c:v", *decoder});
    args.insert(args.end(), {"-pattern_type", "none", "-i", ffmpeg_path_arg(image_path), "-frames:v", "1", "-f",
                             "null", "-"});
    return args;
}

std::string cover_unreadable_text(const std::string& image_path) {
    return "cover cannot be read as an image: " + image_path;
}

VideoResult<CoverImage> check_cover_image(const std::string& ffmpeg, const std::string& image_path) {
    // A head that cannot be read (a folder) leaves the decoder to the extension; FFmpeg then
    // fails on it as on any other unreadable image.
    const auto head = platform::read_file_head(image_path, kHeadBytes);
    CoverImage image{head ? cover_image_decoder(*head) : std::nullopt};
    // FFmpeg's own text names its decoder's complaint ("Invalid data found when processing
    // input", "Could not find codec parameters"), not the file the user chose.
    if (!run_ffmpeg(ffmpeg, cover_image_check_args(image_path, image.decoder)))
        return std::unexpected(VideoError::ffmpeg_failed(cover_unreadable_text(image_path)));
    return image;
}

}  // namespace orvane::video
