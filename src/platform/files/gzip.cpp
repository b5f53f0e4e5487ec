/*
 * Decodes a gzip stream from memory and writes it piece by piece to a file that it creates itself.
 * The decoding loop feeds zlib bounded slices of input, counts the output against a cap and writes
 * each piece before asking for the next. Only after the stream's end is the file synced, given its
 * final mode and closed; a failure in any of these steps removes it.
 */
#include "platform/files/gzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "platform/text/os_error.h"
#include "platform/files/unique_fd.h"

namespace orvane::platform {

namespace {

// Bounded slices also keep the length within zlib's `avail_in`, a 32-bit count, however long the
// input is.
constexpr std::size_t kInputChunk = 32 * 1024;
constexpr std::size_t kOutputChunk = 8 * 1024;

std::expected<void, OsError> write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

// Inflates into `fd`; the error is the text of the failure.
std::expected<void, std::string> inflate_into(std::string_view data, int fd, std::uint64_t max_output_bytes) {
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper, not zlib or raw deflate.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::unexpected(stream.msg ? std::string(stream.msg) : std::string("cannot set up the gzip decoder"));
    // Declared only after inflateInit2 has succeeded, so each later return, early or not, frees
    // zlib's state once.
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};

    std::size_t offset = 0;
    std::uint64_t produced = 0;
    unsigned char out[kOutputChunk];
    int status = Z_OK;
    bool needs_input = true;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0 && needs_input) {
            // zlib wants more but the input is used up before Z_STREAM_END: the stream was cut
            // short. Empty data ends here on the first round.
            if (offset >= data.size()) return std::unexpected(std::string("unexpected end of file"));
            const std::size_t take = std::min(kInputChunk, data.size() - offset);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
            stream.avail_in = static_cast<uInt>(take);
            offset += take;
        }
        stream.next_out = out;
        stream.avail_out = sizeof out;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_NEED_DICT) return std::unexpected(std::string("corrupt deflate stream"));
        if (status == Z_DATA_ERROR || status == Z_STREAM_ERROR || status == Z_MEM_ERROR)
            return std::unexpected(stream.msg ? std::string(stream.msg) : std::string("corrupt deflate stream"));
        // Z_BUF_ERROR only means no progress with the input at hand: more input follows above.
        const std::size_t have = sizeof out - stream.avail_out;
        // With the output full, zlib may hold more without needing further input.
        needs_input = stream.avail_out != 0;
        produced += have;
        // Tested before the write, so the file never holds more than the cap, however far a small
        // input would expand.
        if (produced > max_output_bytes)
            return std::unexpected(fmt::format("the inflated data is larger than {} bytes", max_output_bytes));
        if (auto written = write_all(fd, out, have); !written) return std::unexpected(written.error().text());
    }
    return {};
}

}  // namespace

std::expected<void, GzipFileError> inflate_gzip_to_new_file(std::string_view data, const std::string& path,
                                                            mode_t final_mode, std::uint64_t max_output_bytes) {
    using Stage = GzipFileError::Stage;
    // O_EXCL makes an existing name an error, and that return comes before any unlink, so a file
    // that was already there is left alone. Mode 0600 keeps the unfinished file to its owner.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(GzipFileError{Stage::Create, OsError::from_errno(errno).text()});

    auto result = inflate_into(data, fd.get(), max_output_bytes);
    if (result) {
        // Complete on disk before it gets its mode and, later, its final name.
        if (::fsync(fd.get()) != 0 || ::fchmod(fd.get(), final_mode) != 0)
            result = std::unexpected(OsError::from_errno(errno).text());
    }
    // Closed on success and failure alike, but a close error counts only when nothing failed
    // earlier, so the first cause is the one reported.
    if (auto closed = fd.close(); !closed && result) result = std::unexpected(closed.error().text());
    if (!result) {
        ::unlink(path.c_str());
        return std::unexpected(GzipFileError{Stage::Inflate, std::move(result.error())});
    }
    return {};
}

}  // namespace orvane::platform
