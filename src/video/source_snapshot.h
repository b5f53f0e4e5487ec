// What a render's input files were when it first read them: each one's identity (device and
// inode), size and modification time. Checked before each further run and before the result is
// put in place, so that every run of one render reads the same files: a source swapped for another
// or written to meanwhile would otherwise mix two files in one result answered as success.
#pragma once

#include <string>
#include <vector>

#include "platform/files/file_identity.h"
#include "video/video_error.h"

namespace orvane::video {

// Followed by the path as sent.
inline constexpr const char* kSourceChangedText = "input file changed while it was being rendered: ";

class SourceSnapshot {
public:
    // The files that `paths` reach now (links followed); InputNotFound with the first path whose
    // metadata cannot be read.
    static VideoResult<SourceSnapshot> take(const std::vector<std::string>& paths);

    // Io naming the first path that no longer reaches the same file with the same size and
    // modification time (or reaches nothing).
    VideoResult<void> check_unchanged() const;

private:
    struct Entry {
        std::string path;
        platform::FileStamp stamp;
    };
    explicit SourceSnapshot(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    std::vector<Entry> entries_;
};

}  // namespace orvane::video
