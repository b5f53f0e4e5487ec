// "log_error": the page reports one of its errors on the program's standard error.
#pragma once

#include "app/dispatcher.h"

namespace orvane {

// Reads "message", writes "[FRONTEND ERROR] {message}" and a line feed to standard error, answers null.
CommandAnswer log_error_command(const CommandContext& context, const PageCall& call);

}  // namespace orvane
