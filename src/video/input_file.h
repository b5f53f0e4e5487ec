// The first look at a file a probe or render is to read: it must exist, and it must not be a
// FIFO, socket or device, which FFmpeg would open and wait on forever (a FIFO without a writer,
// a terminal) or read without end. Only the metadata is read; the file itself is never opened.
#pragma once

#include <string>

#include "video/video_error.h"

namespace orvane::video {

// Followed by the path as sent.
inline constexpr const char* kInputNotAFileText = "input must be a regular file, not a FIFO, socket or device: ";

// InputNotFound with the path when its metadata cannot be read (links followed); Io naming the
// path when it reaches a FIFO, socket or device. A regular file passes, and so does a folder,
// which FFmpeg refuses at once with a text of its own.
VideoResult<void> check_input_file(const std::string& path);

}  // namespace orvane::video
