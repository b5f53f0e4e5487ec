// The program's start-up: builds the application context on a thread of its own, makes the
// command context from it, assembles the shell with its three plug-ins and the command handler,
// and runs the window until it closes.
#pragma once

#include <cstddef>
#include <memory>

#include "app/app_context.h"
#include "app/command_context.h"
#include "platform/gui/shell.h"

namespace orvane {

inline constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;
inline constexpr int fatal_exit_status = 101;

// First puts /dev/null on any standard stream the program was started without. Reads one
// argument, "--automation", which lets WebKitWebDriver drive the window; ignores any other.
// Returns 0 when the window has closed; the fatal paths end the process with status 101 after one
// line on standard error.
int run(int argc, char** argv);

// Before the window opens: removes the work folders that earlier processes of the program left
// when they ended mid-job (a running instance's stay).
void remove_earlier_leftovers();

// After the window has closed: ends every child still running (a render's FFmpeg) and removes
// the temporary files and work folders of the jobs that were running, before the process exits.
void end_running_jobs();

// The shell as start-up assembles it: dialog, file-system and opener plug-ins, in that order,
// and the command handler that forwards every program command to dispatch_command with
// `commands`.
platform::gui::ShellBuilder assemble_shell(bool automation, std::shared_ptr<const CommandContext> commands);

// The steps of start-up: the context made by `make_context` on a thread with a stack of
// `stack_bytes`, the command context made from it, then the shell assembled and run with them.
// Parameters so that tests can make each step fail.
using ContextMaker = platform::gui::AppSpec (*)();
int start_application(bool automation, ContextMaker make_context, std::size_t stack_bytes);

}  // namespace orvane
