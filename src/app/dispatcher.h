// Hands each page call to its command with the command context: the name is matched by its
// length and then its bytes, short commands run at once on the calling thread, long ones as tasks
// on the context's runner.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/command_context.h"
#include "app/page_call.h"

namespace orvane {

// What a command body gives back: the JSON value the call resolves with (a record, or null), or
// the text it is rejected with (only an undecodable argument rejects).
using CommandAnswer = std::expected<Json, std::string>;
using CommandBody = CommandAnswer (*)(const CommandContext& context, const PageCall& call);

enum class CommandRun {
    at_once,  // on the thread that delivered the call
    as_task,  // on a worker thread; the answer arrives when the body ends
};

struct CommandEntry {
    std::string_view name;
    CommandRun run;
    CommandBody body;
};

// Commands indexed by the length of their name; no two may share a length, which a table built
// at compile time checks while compiling.
class CommandTable {
public:
    static constexpr std::size_t max_name_length = 63;

    constexpr explicit CommandTable(std::span<const CommandEntry> entries) {
        for (const CommandEntry& entry : entries) {
            if (entry.name.empty() || entry.name.size() > max_name_length || by_length_[entry.name.size()])
                throw std::logic_error("every command needs a name of a length of its own");
            by_length_[entry.name.size()] = &entry;
        }
    }

    // The entry named exactly `name` (byte for byte), or null.
    constexpr const CommandEntry* find(std::string_view name) const {
        if (name.size() > max_name_length) return nullptr;
        const CommandEntry* entry = by_length_[name.size()];
        return entry && entry->name == name ? entry : nullptr;
    }

private:
    std::array<const CommandEntry*, max_name_length + 1> by_length_{};
};

// The page commands this program answers.
const CommandTable& program_commands();

// Runs the call's command with `context`, which a task keeps alive until it ends. True when the
// name is a command (the call has been answered, or a task will answer it exactly once); false
// when it is not (the call is released unanswered and the shell rejects it with
// "Command {name} not found"). An exception from a body rejects the call.
bool dispatch_command(std::shared_ptr<const CommandContext> context, PageCall call);

// The same with another table (tests).
bool dispatch_command_with(std::shared_ptr<const CommandContext> context, PageCall call, const CommandTable& table);

}  // namespace orvane
