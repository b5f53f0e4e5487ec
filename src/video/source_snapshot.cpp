#include "video/source_snapshot.h"

#include "platform/text/os_error.h"

namespace orvane::video {

namespace {

// The change time is left out: a new link to the file or a change of its mode moves it, and
// neither changes what a run reads.
bool same_contents(const platform::FileStamp& a, const platform::FileStamp& b) {
    return a.identity == b.identity && a.size == b.size && a.modified == b.modified;
}

}  // namespace

VideoResult<SourceSnapshot> SourceSnapshot::take(const std::vector<std::string>& paths) {
    std::vector<Entry> entries;
    for (const std::string& path : paths) {
        auto stamp = platform::file_stamp(path);
        if (!stamp) return std::unexpected(VideoError::input_not_found(path));
        entries.push_back(Entry{path, *stamp});
    }
    return SourceSnapshot(std::move(entries));
}

VideoResult<void> SourceSnapshot::check_unchanged() const {
    for (const Entry& entry : entries_) {
        const auto now = platform::file_stamp(entry.path);
        if (!now || !same_contents(*now, entry.stamp))
            return std::unexpected(VideoError::io(platform::OsError::without_code(kSourceChangedText + entry.path)));
    }
    return {};
}

}  // namespace orvane::video
