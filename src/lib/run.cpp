#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.h"
#include "lib/page_call.h"
#include "platform/gui/plugins.h"
#include "platform/sized_thread.h"
#include "platform/standard_streams.h"

namespace orvane {

namespace {

[[noreturn]] void fatal_stop(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(fatal_exit_status);
}

// Captures nothing: a plain function the shell calls for every page call of a program command.
bool forward_to_dispatcher(std::string command, std::variant<Json, RawPayload> args,
                           std::shared_ptr<Responder> responder) {
    return dispatch_command(PageCall{std::move(command), std::move(args), std::move(responder)});
}

}  // namespace

platform::gui::ShellBuilder assemble_shell(bool automation) {
    platform::gui::ShellBuilder builder = platform::gui::default_shell_builder();
    builder.plugin(platform::gui::dialog_plugin());
    builder.plugin(platform::gui::file_system_plugin());
    builder.plugin(platform::gui::opener_plugin());
    builder.command_handler = &forward_to_dispatcher;
    builder.automation = automation;
    return builder;
}

int start_application(platform::gui::ShellBuilder builder, ContextMaker make_context, std::size_t stack_bytes) {
    std::optional<ApplicationContext> context;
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

    auto ran = platform::gui::run_shell(std::move(builder), std::move(*context));
    if (!ran) fatal_stop("error while running the application: " + ran.error());
    return 0;
}

int run(int argc, char** argv) {
    platform::fill_closed_standard_streams();
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") automation = true;
    int status = start_application(assemble_shell(automation), &create_application_context, context_thread_stack_bytes);
    // The process ends with the event loop: tasks still running on workers are dropped, not
    // raced by the destruction of static objects.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace orvane
