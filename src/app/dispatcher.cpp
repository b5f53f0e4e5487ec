#include "app/dispatcher.h"

#include <fmt/format.h>

#include "app/commands/authorization_commands.h"
#include "app/commands/file_commands.h"
#include "app/commands/dependency_commands.h"
#include "app/commands/log_error.h"
#include "app/commands/render_commands.h"

namespace orvane {
namespace {

// One line per command; a name that is not listed here is not found.
// The names are the page's own calls, byte for byte, and each has a length of its own: the table matches a call by length first.
constexpr std::array kCommands{
    CommandEntry{"log_error", CommandRun::at_once, &log_error_command},
    CommandEntry{"probe_video_cmd", CommandRun::as_task, &probe_video_command},
    CommandEntry{"render_video_cmd", CommandRun::as_task, &render_video_command},
    CommandEntry{"check_dependencies", CommandRun::as_task, &check_dependencies_command},
    CommandEntry{"rename_media_file_cmd", CommandRun::at_once, &rename_media_file_command},
    CommandEntry{"render_hires_audio_cmd", CommandRun::as_task, &render_hires_audio_command},
    CommandEntry{"open_output_preview_cmd", CommandRun::at_once, &open_output_preview_command},
    CommandEntry{"reveal_file_in_folder_cmd", CommandRun::at_once, &reveal_file_in_folder_command},
    CommandEntry{"get_output_authorization_cmd", CommandRun::at_once, &get_output_authorization_command},
    CommandEntry{"authorize_output_directory_cmd", CommandRun::at_once, &authorize_output_directory_command},
};

constexpr CommandTable kProgramCommands{kCommands};

// The body's answer; an exception it throws becomes the call's rejection.
CommandAnswer run_body(const CommandEntry& entry, const CommandContext& context, const PageCall& call) {
    try {
        return entry.body(context, call);
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("command {} failed: {}", entry.name, e.what()));
    } catch (...) {
        return std::unexpected(fmt::format("command {} failed", entry.name));
    }
}

// Runs the body and answers the call exactly once, whatever the body does.
void run_and_answer(const CommandEntry& entry, const CommandContext& context, const PageCall& call) {
    CommandAnswer answer = run_body(entry, context, call);
    try {
        if (answer)
            answer_record(call, *answer);
        else
            reject_call(call, std::move(answer.error()));
    } catch (...) {
        // A responder that fails to deliver has nothing left to answer through.
    }
}

}  // namespace

const CommandTable& program_commands() { return kProgramCommands; }

bool dispatch_command(std::shared_ptr<const CommandContext> context, PageCall call) {
    return dispatch_command_with(std::move(context), std::move(call), kProgramCommands);
}

bool dispatch_command_with(std::shared_ptr<const CommandContext> context, PageCall call, const CommandTable& table) {
    const CommandEntry* entry = table.find(call.command);
    if (!entry) return false;
    if (entry->run == CommandRun::at_once) {
        run_and_answer(*entry, *context, call);
        return true;
    }
    // The task owns the call from here; keep a responder to answer if no task can be started.
    auto responder = call.responder;
    platform::TaskRunner& runner = context->runner;
    try {
        runner.post([entry, context = std::move(context), call = std::move(call)]() {
            run_and_answer(*entry, *context, call);
        });
    } catch (const std::exception& e) {
        if (responder) responder->reject(fmt::format("command {} could not start: {}", entry->name, e.what()));
    }
    return true;
}

}  // namespace orvane
