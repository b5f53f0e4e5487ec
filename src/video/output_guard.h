// Refuses an output path that would make FFmpeg overwrite a render's own source or write through
// a symbolic link to some file elsewhere. Runs before anything is written.
#pragma once

#include <string>

#include "video/video_error.h"

namespace orvane::video {

inline constexpr const char* kOutputIsSymlinkText = "output_path must not be a symbolic link";
inline constexpr const char* kOutputIsVideoText = "output_path must not be the source video";
inline constexpr const char* kOutputIsImageText = "output_path must not be the cover image";
// Followed by the path as sent.
inline constexpr const char* kOutputIsFolderText = "output_path must name a file, not a folder: ";

// Followed by the path as sent.
inline constexpr const char* kOutputIsSeveralFilesText =
    "output_path names a container that FFmpeg writes as several files (an image sequence or a streaming "
    "playlist), not one video file: ";

// True when both paths reach the same file: the same device and inode (hard links, "./", doubled
// slashes, links followed) or the same canonical path. A path that does not exist reaches nothing,
// unless its folder's canonical form joined with its name equals the other's canonical path.
bool same_file(const std::string& a, const std::string& b);

// InvalidOutputPath, naming the path, when it ends in "/" or names an existing folder (a link to
// one included): no run could put a file there.
VideoResult<void> check_output_names_a_file(const std::string& output_path);

// InvalidOutputPath, naming the path, when FFmpeg would choose for its extension a container that
// it writes as several files (images, HLS, DASH, WebM chunks): the render holds one file only.
VideoResult<void> check_output_is_one_file(const std::string& output_path);

// InvalidOutputPath when `output_path` is a symbolic link, or is the same file as the video or image.
VideoResult<void> check_output_not_source(const std::string& output_path, const std::string& video_path,
                                          const std::string& image_path);

}  // namespace orvane::video
