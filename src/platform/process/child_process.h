// Runs a program as a child process with an argument list (no shell), /dev/null as standard
// input (or, for a child started ahead of its input, a pipe the program writes once), and both
// output pipes (and a named pipe the child writes its output into, where it has one) drained
// together until the child exits, or until it is killed for outrunning its bounds: a child that
// closes its pipes and runs on is within its bounds all the same. A child never outlives the
// program: it is killed when the program ends, however it ends.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/os_error.h"

namespace orvane::platform {

// Enough for FFmpeg's whole report of a failed run (its stream listing and the error at its end,
// a few KB) many times over, while reading a tool that writes gigabytes costs at most twice this.
inline constexpr std::size_t kStandardErrorKept = 64 * 1024;
// How long a child may run, counted from the moment it may go on (its start; for a held child, its
// finish). A child that outruns a bound is killed with every process of its group, and its outcome
// says which bound it reached. Zero durations set no bound.
struct RunBounds {
    // Killed once this long passes with no sign of progress: a byte on standard output or in its
    // named output pipe, or a line on standard error that is not a repeat of the last progress
    // report (below).
    std::chrono::milliseconds stall{0};
    // Killed once the run has lasted this long, progress or not.
    std::chrono::milliseconds deadline{0};
    // Keys ("frame=") whose values make up a progress report: a standard-error line that holds any
    // of them counts as progress only when those values differ from the last such line's. A tool
    // that reports on a clock (FFmpeg's stats line, with its speed and elapsed time) goes on
    // printing while it waits for ever. Empty: every line counts.
    std::vector<std::string> progress_keys;
};

enum class BoundReached { none, stall, deadline };

struct ChildOutcome {
    // exit status 0..255 for a normal exit; a child killed by a signal reports 128 + signal and
    // `signalled` is set, so it never counts as a success.
    std::uint32_t exit_code = 0;
    bool signalled = false;
    std::string standard_output;
    // The last kStandardErrorKept bytes the child wrote there: a tool's cause of failure comes
    // last, and a tool that writes without end must not fill the program's memory.
    std::string standard_error;
    // How many bytes came before those and were dropped while reading.
    std::uint64_t standard_error_dropped = 0;
    // Set when the child was killed for outrunning its bounds (`signalled` is then set too).
    BoundReached bound = BoundReached::none;

    bool succeeded() const { return !signalled && exit_code == 0; }
};

// Starts `executable` (a path; it is not searched on PATH) with `arguments` and waits for it,
// within `bounds`.
// `inherited_descriptors` stay open in the child at their own numbers (each 3 or higher; every
// other descriptor of the program is closed on exec). Fails before starting anything when a text
// holds a NUL byte (EINVAL) or a descriptor is below 3 (EBADF), and with the errno of a failed
// start (ENOENT for a missing executable; ECANCELED once `end_children` has run), pipe read or wait.
std::expected<ChildOutcome, OsError> run_child(const std::string& executable,
                                               const std::vector<std::string>& arguments,
                                               const std::vector<int>& inherited_descriptors = {},
                                               const RunBounds& bounds = {});

// A child started before it may go on, so that its start (the loading of its libraries) overlaps
// other work; `finish` lets it go on and waits as `run_child` does. Two kinds: one fed on standard
// input, which `finish` writes once; and one whose output goes into a named pipe that its
// arguments name, which holds a child that opens its output before reading anything (ffprobe's
// "-o") in that open until `finish` opens the pipe's other end. A child never finished is killed
// and reaped when it is dropped. Its bounds count from `finish`: the time it is held is the
// caller's. It must be finished or dropped by the thread that started it, as the child is killed
// when that thread ends: `finish` on another thread is refused (the child stays held) and a drop
// on another thread ends the program with a message, as a programming error.
class HeldChild {
public:
    // As run_child starts its child, with a pipe for standard input.
    static std::expected<HeldChild, OsError> start(const std::string& executable,
                                                   const std::vector<std::string>& arguments,
                                                   const std::vector<int>& inherited_descriptors = {},
                                                   const RunBounds& bounds = {});
    // As run_child starts its child, once the named pipe `output_pipe` is made (mode 0600; EEXIST
    // when anything stands there). `finish` reads that pipe as the child's standard output (what
    // the child writes to its real standard output is dropped) and removes it, as does a drop.
    static std::expected<HeldChild, OsError> start_with_output_pipe(const std::string& executable,
                                                                    const std::vector<std::string>& arguments,
                                                                    const std::string& output_pipe,
                                                                    const std::vector<int>& inherited_descriptors = {},
                                                                    const RunBounds& bounds = {});
    HeldChild(HeldChild&&) noexcept;
    HeldChild& operator=(HeldChild&&) noexcept;
    ~HeldChild();

    // Writes `input` (a child that stops reading early is judged by its exit; a child with an
    // output pipe gets none) and collects the child; ECHILD when it was finished before; an error
    // without a code, changing nothing, on a thread other than the one that started it.
    std::expected<ChildOutcome, OsError> finish(std::string_view input = {});

private:
    struct Running;
    HeldChild() = default;
    void abandon();
    std::unique_ptr<Running> running_;
};

// The program's end: kills every child running now and lets no other start.
void end_children();

}  // namespace orvane::platform
