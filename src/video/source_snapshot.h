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

// Checks `inputs` before each of `runs` (each giving a VideoResult<void>) and once more after the
// last, stopping at the first error: the runs read their inputs by name, so one swapped or
// rewritten meanwhile would mix two files in a result that looks good.
template <typename... Runs>
VideoResult<void> run_between_checks(const SourceSnapshot& inputs, Runs&&... runs) {
    VideoResult<void> result = inputs.check_unchanged();
    const auto step = [&](auto& run) {
        if (result) result = run();
        if (result) result = inputs.check_unchanged();
    };
    (step(runs), ...);
    return result;
}

}  // namespace orvane::video
