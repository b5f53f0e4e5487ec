#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/page_call.h"
#include "platform/process/child_process.h"
#include "platform/process/exit_removals.h"
#include "platform/gui/plugins.h"
#include "platform/process/sized_thread.h"
#include "platform/process/standard_streams.h"
#include "video/work_folders.h"

namespace orvane {

namespace {

[[noreturn]] void fatal_stop(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(fatal_exit_status);
}

}  // namespace

void remove_earlier_leftovers() { video::remove_leftover_work_folders(); }

void end_running_jobs() {
    // The children first, so that nothing writes into what is removed next; the workers that
    // waited for them find their runs failed and start no other.
    platform::end_children();
    platform::run_exit_removals();
}

platform::gui::ShellBuilder assemble_shell(bool automation, std::shared_ptr<const CommandContext> commands) {
    platform::gui::ShellBuilder builder;
    builder.plugin(platform::gui::dialog_plugin());
    builder.plugin(platform::gui::file_system_plugin());
    builder.plugin(platform::gui::opener_plugin());
    builder.command_handler = [commands = std::move(commands)](std::string command,
                                                               std::variant<Json, RawPayload> args,
                                                               std::shared_ptr<Responder> responder) {
        return dispatch_command(commands, PageCall{std::move(command), std::move(args), std::move(responder)});
    };
    builder.automation = automation;
    return builder;
}

int start_application(bool automation, ContextMaker make_context, std::size_t stack_bytes) {
    std::optional<platform::gui::AppSpec> context;
    std::string panic;
    auto started = platform::run_on_sized_thread(stack_bytes, "app-context", [&] {
        try {
            context.emplace(make_context());
        } catch (const std::exception& e) {
            panic = e.what();
        } catch (...) {
            panic = "unknown exception";
        }
    });
    if (!started) fatal_stop("unable to create thread with 8MiB stack: " + started.error().text());
    if (!context) fatal_stop("the generated application context panicked during its creation: " + panic);

    // The commands work with what this context names, made once here.
    auto commands = std::make_shared<const CommandContext>(program_command_context(*context));
    auto ran = platform::gui::run_shell(assemble_shell(automation, std::move(commands)), std::move(*context));
    if (!ran) fatal_stop("error while running the application: " + ran.error());
    return 0;
}

int run(int argc, char** argv) {
    platform::fill_closed_standard_streams();
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") automation = true;
    remove_earlier_leftovers();
    int status = start_application(automation, &create_application_context, context_thread_stack_bytes);
    end_running_jobs();
    // The process ends with the event loop: tasks still running on workers are dropped, not
    // raced by the destruction of static objects.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace orvane
