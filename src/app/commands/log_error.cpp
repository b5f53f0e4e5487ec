#include "app/commands/log_error.h"

#include <cstdio>

namespace orvane {

CommandAnswer log_error_command(const CommandContext&, const PageCall& call) {
    auto message = read_text_arg(call, "message");
    if (!message) return std::unexpected(std::move(message.error()));
    // One write for the whole line, so lines from different threads never interleave; with no
    // standard error attached the write fails quietly.
    std::string line = "[FRONTEND ERROR] " + *message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return Json(nullptr);
}

}  // namespace orvane
