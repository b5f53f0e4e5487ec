#include "platform/process/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/files/path_rules.h"
#include "platform/files/unique_fd.h"

extern char** environ;

namespace orvane::platform {

namespace {

// The children running now, so that the program's end can end them too; once it has, no child
// starts any more. Never destroyed: workers may still start or reap children as the program ends.
struct RunningChildren {
    std::mutex mutex;
    std::set<pid_t> pids;
    bool ended = false;
};

RunningChildren& running_children() {
    static RunningChildren* shared = new RunningChildren;
    return *shared;
}

// What the child does between fork and exec: only calls that are safe there (no allocation, no
// lock), and an errno written to `report` if the exec fails.
[[noreturn]] void become_child(pid_t parent, int report, int in_read, int out_write, int err_write,
                               const std::vector<int>& inherited, const char* executable, char* const argv[]) {
    // The child ends with the program, however the program ends (SIGKILL included). The signal
    // follows the thread that forked: that thread waits for this child until it has exited, so
    // it never ends first. A parent gone before the request took effect is seen by its id.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    // The program ignores SIGPIPE and may block signals in this thread; the tool gets the defaults.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    ::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
    // Standard input is the program's pipe, or else /dev/null: FFmpeg reads keystrokes from a
    // terminal and may stop early.
    const int input = in_read >= 0 ? in_read : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A group of its own, so that a child killed for outrunning its bounds goes with whatever it
    // started (a wrapper script's own tool), which would otherwise hold its pipes open.
    bool ready = ::setpgid(0, 0) == 0 && input >= 0 && ::dup2(input, STDIN_FILENO) >= 0 &&
                 ::dup2(out_write, STDOUT_FILENO) >= 0 && ::dup2(err_write, STDERR_FILENO) >= 0;
    // Cleared in the child's own table alone, so a child started meanwhile by another thread
    // never gets these descriptors.
    for (const int fd : inherited)
        if (ready && ::fcntl(fd, F_SETFD, 0) != 0) ready = false;
    if (ready) ::execve(executable, argv, environ);
    const int failed = errno;
    ssize_t ignored = ::write(report, &failed, sizeof failed);
    (void)ignored;
    ::_exit(127);
}

std::expected<void, OsError> make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(OsError::from_errno(errno));
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
    return {};
}

// write(2) to a pipe whose reader may be gone, without the SIGPIPE that would end a program that
// does not ignore it: the signal is blocked in this thread for the call, and one it raised is
// taken before the mask is restored.
ssize_t write_to_pipe(int fd, std::string_view bytes) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    const int write_error = errno;
    if (put < 0 && write_error == EPIPE && !was_pending) {
        const timespec now{};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = write_error;
    return put;
}

// Reads what a named pipe holds now without waiting: false once it reports end of file (no writer
// holds it any more), true when a writer still holds it open.
std::expected<bool, OsError> read_pipe_now(UniqueFd& pipe, std::string& bytes) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
        if (got > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0) {
            pipe.reset();
            return false;
        } else if (errno == EAGAIN) {
            return true;
        } else if (errno != EINTR) {
            return std::unexpected(OsError::from_errno(errno));
        }
    }
}

// Keeps the last kStandardErrorKept bytes of `bytes`, counting what goes in `dropped`. Trimmed
// only once twice the kept size has gathered, so that each byte is moved a bounded number of times.
void keep_tail(std::string& bytes, std::uint64_t& dropped, bool finished) {
    const std::size_t limit = finished ? kStandardErrorKept : 2 * kStandardErrorKept;
    if (bytes.size() <= limit) return;
    const std::size_t cut = bytes.size() - kStandardErrorKept;
    bytes.erase(0, cut);
    dropped += cut;
}

// The program's ends of a child's pipes, and where what comes out of each goes.
struct ChildPipes {
    UniqueFd& in;
    std::string_view input;
    UniqueFd& out;
    std::string& out_bytes;
    UniqueFd& err;
    std::string& err_bytes;  // kept to its tail
    std::uint64_t& err_dropped;
    // The named pipe a child writes its output into, opened without blocking, when it has one.
    UniqueFd& named;
    std::string& named_bytes;
    // Readable once the child has exited (a pidfd); unset where the system gives none, and the
    // child's exit is then looked for at short intervals.
    UniqueFd& exit_signal;
};

using Clock = std::chrono::steady_clock;

// Kills the child and every process of its group (the group is the child's id: see become_child).
void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Whether the child has exited, leaving it to be reaped. One that cannot be waited for any more
// (reaped by someone else) has exited too.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    int waited;
    do {
        waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (waited < 0 && errno == EINTR);
    return waited < 0 || info.si_pid != 0;
}

// A descriptor that becomes readable once the process exits (close-on-exec), or -1 where the
// kernel has none (before Linux 5.3). Called directly: Debian 12's glibc declares pidfd_open
// without C linkage for C++.
int open_exit_signal(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// How often a child's exit is looked for where the system gives no pidfd.
constexpr int kExitCheckMilliseconds = 20;

// Whether what a child writes to standard error shows progress, line by line ('\r' ends a line
// too: FFmpeg rewrites its stats line in place).
class ProgressLines {
public:
    explicit ProgressLines(const std::vector<std::string>& keys) : keys_(keys) {}

    bool feed(std::string_view bytes) {
        if (keys_.empty()) return !bytes.empty();
        bool progress = false;
        for (const char c : bytes) {
            if (c == '\r' || c == '\n') {
                progress = judge() || progress;
                line_.clear();
            } else if (line_.size() < kLongestLine) {
                line_.push_back(c);
            }
        }
        return progress;
    }

private:
    // Longer lines are cut to this: the report's keys come early in it.
    static constexpr std::size_t kLongestLine = 4096;

    bool judge() {
        if (line_.empty()) return false;
        std::string report;
        bool reporting = false;
        for (const std::string& key : keys_) {
            // The key as a word of its own: "size=" is not read out of "Lsize=".
            std::size_t at = 0;
            while ((at = line_.find(key, at)) != std::string::npos && at > 0 && line_[at - 1] != ' ') ++at;
            if (at == std::string::npos) continue;
            reporting = true;
            std::size_t value = at + key.size();
            while (value < line_.size() && line_[value] == ' ') ++value;
            const std::size_t end = std::min(line_.find(' ', value), line_.size());
            report.append(line_, value, end - value);
            report.push_back('\n');
        }
        // Any other line is news: a message the tool had not written before.
        if (!reporting) return true;
        if (report == last_report_) return false;
        last_report_ = std::move(report);
        return true;
    }

    const std::vector<std::string>& keys_;
    std::string line_;
    std::string last_report_;
};

// The bounds of one child's collection, and the child to kill once it outruns them. A killed
// child's pipes are read on for a short grace, for what it wrote before it went; past that, one
// that still holds them (a descendant that left its group) is no longer waited for.
struct Watch {
    pid_t pid;
    const RunBounds& bounds;
    Clock::time_point start = Clock::now();
    Clock::time_point last_progress = start;
    std::optional<Clock::time_point> killed_at;
    BoundReached reached = BoundReached::none;
    ProgressLines error_lines{bounds.progress_keys};

    static constexpr std::chrono::milliseconds kGrace{2000};

    void kill_now(BoundReached why) {
        if (killed_at) return;
        kill_group(pid);
        killed_at = Clock::now();
        reached = why;
    }

    // How long poll may wait before a bound is due; -1 for as long as it takes.
    int poll_timeout() const {
        std::optional<Clock::time_point> due;
        const auto consider = [&](Clock::time_point at) {
            if (!due || at < *due) due = at;
        };
        if (killed_at) {
            consider(*killed_at + kGrace);
        } else {
            if (bounds.stall.count() > 0) consider(last_progress + bounds.stall);
            if (bounds.deadline.count() > 0) consider(start + bounds.deadline);
        }
        if (!due) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }

    // Kills the child when a bound is reached; false once a killed child's grace is over.
    bool keep_waiting() {
        const Clock::time_point now = Clock::now();
        if (killed_at) return now < *killed_at + kGrace;
        if (bounds.deadline.count() > 0 && now >= start + bounds.deadline) kill_now(BoundReached::deadline);
        else if (bounds.stall.count() > 0 && now >= last_progress + bounds.stall) kill_now(BoundReached::stall);
        return true;
    }
};

// Writes the input to the child's standard input (closing it once all is written, or once the
// child no longer reads it) while reading every output pipe until each reports end of file, so
// that a child filling any pipe never blocks; and waits until the child has exited, so that one
// that closed its pipes and runs on is still within the watch's bounds. A named pipe tells its end
// by end of file only once a writer has opened it (before that, poll reports nothing on it and a
// read gives end of file at once), and the child may open it at any time before it exits, whatever
// became of its other pipes: its end is an end of file that poll reported, or, once the child has
// exited, no writer holding it. The child is killed once it outruns the watch's bounds.
std::expected<void, OsError> drain(ChildPipes pipes, Watch& watch) {
    std::array<char, 65536> buffer;
    std::string_view input = pipes.input;
    if (pipes.in.get() >= 0 && input.empty()) pipes.in.reset();
    bool exited = false;
    const auto exit_seen = [&]() -> std::expected<void, OsError> {
        exited = true;
        pipes.exit_signal.reset();
        if (pipes.named.get() < 0) return {};
        const std::size_t before = pipes.named_bytes.size();
        auto held = read_pipe_now(pipes.named, pipes.named_bytes);
        if (!held) return std::unexpected(held.error());
        if (pipes.named_bytes.size() != before) watch.last_progress = Clock::now();
        return {};
    };
    while (pipes.in.get() >= 0 || pipes.out.get() >= 0 || pipes.err.get() >= 0 || pipes.named.get() >= 0 ||
           !exited) {
        if (!watch.keep_waiting()) break;
        if (!exited && pipes.exit_signal.get() < 0 && has_exited(watch.pid)) {
            if (auto seen = exit_seen(); !seen) return seen;
            continue;
        }
        std::array<pollfd, 5> fds{};
        nfds_t count = 0;
        UniqueFd* owners[5];
        std::string* sinks[5];
        const auto watch_fd = [&](UniqueFd& fd, short events, std::string* sink) {
            if (fd.get() < 0) return;
            fds[count] = {fd.get(), events, 0};
            owners[count] = &fd;
            sinks[count++] = sink;
        };
        watch_fd(pipes.in, POLLOUT, nullptr);
        watch_fd(pipes.out, POLLIN, &pipes.out_bytes);
        watch_fd(pipes.err, POLLIN, &pipes.err_bytes);
        watch_fd(pipes.named, POLLIN, &pipes.named_bytes);
        watch_fd(pipes.exit_signal, POLLIN, nullptr);
        int timeout = watch.poll_timeout();
        if (!exited && pipes.exit_signal.get() < 0 && (timeout < 0 || timeout > kExitCheckMilliseconds))
            timeout = kExitCheckMilliseconds;
        int ready = ::poll(fds.data(), count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno));
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (owners[i] == &pipes.exit_signal) {
                if (auto seen = exit_seen(); !seen) return seen;
                continue;
            }
            if (sinks[i] == nullptr) {
                const ssize_t put = write_to_pipe(fds[i].fd, input);
                if (put > 0) input.remove_prefix(static_cast<std::size_t>(put));
                // A child that closed its input (or ended) is judged by how it exits.
                if ((put < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) owners[i]->reset();
                continue;
            }
            // The named pipe may have been found at its end above, in this same round.
            if (owners[i]->get() < 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
                sinks[i]->append(bytes);
                if (sinks[i] != &pipes.err_bytes || watch.error_lines.feed(bytes)) watch.last_progress = Clock::now();
                if (sinks[i] == &pipes.err_bytes) keep_tail(pipes.err_bytes, pipes.err_dropped, false);
            } else if (got == 0) {
                owners[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return std::unexpected(OsError::from_errno(errno));
            }
        }
    }
    keep_tail(pipes.err_bytes, pipes.err_dropped, true);
    return {};
}

// Waits for the child's exit and reaps it. It leaves the running list before it is reaped, so
// the program's end never signals an id that has been given to another process meanwhile.
std::expected<int, OsError> wait_for(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) break;
    }
    {
        RunningChildren& children = running_children();
        std::lock_guard lock(children.mutex);
        children.pids.erase(pid);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(OsError::from_errno(errno));
    }
    return status;
}

}  // namespace

void end_children() {
    RunningChildren& children = running_children();
    std::lock_guard lock(children.mutex);
    children.ended = true;
    for (const pid_t pid : children.pids) ::kill(pid, SIGKILL);
}

namespace {

// The child once started: its id and the program's ends of its pipes.
struct StartedChild {
    pid_t pid = -1;
    UniqueFd in;  // unset when standard input is /dev/null
    UniqueFd out;
    UniqueFd err;
    std::string output_pipe;  // the named pipe the child writes its output into; empty when none
};

std::expected<StartedChild, OsError> start_child(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const std::vector<int>& inherited_descriptors, bool fed) {
    // A NUL would cut the text short in the child; refuse before anything starts.
    if (holds_nul(executable) || std::any_of(arguments.begin(), arguments.end(), holds_nul))
        return std::unexpected(OsError::from_errno(EINVAL));
    // The standard streams are set up for the child below; a descriptor among them would be lost.
    if (std::any_of(inherited_descriptors.begin(), inherited_descriptors.end(),
                    [](int fd) { return fd <= STDERR_FILENO; }))
        return std::unexpected(OsError::from_errno(EBADF));

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    StartedChild child;
    UniqueFd in_read, out_write, err_write;
    if (fed) {
        if (auto made = make_pipe(in_read, child.in); !made) return std::unexpected(made.error());
        // Written only as far as the pipe takes it, so that the child's output is read meanwhile.
        // The flag is this end's alone: the child's end stays blocking.
        const int flags = ::fcntl(child.in.get(), F_GETFL);
        if (flags < 0 || ::fcntl(child.in.get(), F_SETFL, flags | O_NONBLOCK) != 0)
            return std::unexpected(OsError::from_errno(errno));
    }
    if (auto made = make_pipe(child.out, out_write); !made) return std::unexpected(made.error());
    if (auto made = make_pipe(child.err, err_write); !made) return std::unexpected(made.error());

    UniqueFd report_read, report_write;
    if (auto made = make_pipe(report_read, report_write); !made) return std::unexpected(made.error());

    const pid_t parent = ::getpid();
    {
        RunningChildren& children = running_children();
        std::lock_guard lock(children.mutex);
        if (children.ended) return std::unexpected(OsError::from_errno(ECANCELED));
        child.pid = ::fork();
        if (child.pid == 0)
            become_child(parent, report_write.get(), in_read.get(), out_write.get(), err_write.get(),
                         inherited_descriptors, executable.c_str(), argv.data());
        if (child.pid < 0) return std::unexpected(OsError::from_errno(errno));
        children.pids.insert(child.pid);
    }
    report_write.reset();
    // The report pipe closes on exec: no bytes means the tool runs.
    int start_error = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &start_error, sizeof start_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof start_error)) {
        (void)wait_for(child.pid);
        return std::unexpected(OsError::from_errno(start_error));
    }
    // Only the child keeps its ends of the pipes; our copies would hide end of file.
    return child;
}

// Feeds the child `input`, reads its output to the end (or until it outruns `bounds`) and reaps it.
// A child's named output pipe is opened (which lets a child waiting to open it go on) and read as
// its standard output, unless `open_output_pipe` is false: a killed child's pipe is left unopened.
// Either way the pipe is removed once the child is reaped. `killed` says the caller has already
// killed the child, whose pipes are then read only for the grace a killed child gets.
std::expected<ChildOutcome, OsError> collect(StartedChild& child, std::string_view input, const RunBounds& bounds,
                                             bool open_output_pipe = true, bool killed = false) {
    ChildOutcome outcome;
    UniqueFd named;
    std::string dropped;
    std::expected<void, OsError> drained;
    Watch watch{.pid = child.pid, .bounds = bounds};
    if (killed) watch.kill_now(BoundReached::none);
    if (!child.output_pipe.empty() && open_output_pipe) {
        named = UniqueFd(::open(child.output_pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // A child left waiting for a reader that never comes would never end.
        if (named.get() < 0) {
            drained = std::unexpected(OsError::from_errno(errno));
            kill_group(child.pid);
        }
    }
    std::string& out_bytes = child.output_pipe.empty() ? outcome.standard_output : dropped;
    // Not yet reaped, so the id is still this child's.
    UniqueFd exit_signal(open_exit_signal(child.pid));
    if (drained)
        drained = drain({child.in, input, child.out, out_bytes, child.err, outcome.standard_error,
                         outcome.standard_error_dropped, named, outcome.standard_output, exit_signal},
                        watch);
    // A failed reading leaves the child running: it is not waited for to its own end.
    if (!drained) watch.kill_now(BoundReached::none);
    child.in.reset();
    child.out.reset();
    child.err.reset();
    named.reset();
    exit_signal.reset();
    // Always reap the child, even when reading failed, so that no zombie is left.
    auto status = wait_for(child.pid);
    child.pid = -1;
    if (!child.output_pipe.empty()) ::unlink(child.output_pipe.c_str());
    if (!drained) return std::unexpected(drained.error());
    if (!status) return std::unexpected(status.error());
    outcome.bound = watch.reached;

    if (WIFEXITED(*status)) {
        outcome.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(*status));
    } else if (WIFSIGNALED(*status)) {
        outcome.signalled = true;
        outcome.exit_code = 128u + static_cast<std::uint32_t>(WTERMSIG(*status));
    } else {
        outcome.signalled = true;
        outcome.exit_code = 128u;
    }
    return outcome;
}

}  // namespace

std::expected<ChildOutcome, OsError> run_child(const std::string& executable,
                                               const std::vector<std::string>& arguments,
                                               const std::vector<int>& inherited_descriptors,
                                               const RunBounds& bounds) {
    auto child = start_child(executable, arguments, inherited_descriptors, false);
    if (!child) return std::unexpected(child.error());
    return collect(*child, {}, bounds);
}

struct HeldChild::Running : StartedChild {
    RunBounds bounds;
    // The child dies with this thread (its parent-death signal follows the thread that forked it),
    // so only this thread may let it go on or drop it.
    std::thread::id starter = std::this_thread::get_id();
};

namespace {

constexpr const char* kOtherThreadText = "a held child is finished or dropped only by the thread that started it";

}  // namespace

std::expected<HeldChild, OsError> HeldChild::start(const std::string& executable,
                                                   const std::vector<std::string>& arguments,
                                                   const std::vector<int>& inherited_descriptors,
                                                   const RunBounds& bounds) {
    auto child = start_child(executable, arguments, inherited_descriptors, true);
    if (!child) return std::unexpected(child.error());
    HeldChild held;
    held.running_ = std::make_unique<Running>(Running{std::move(*child), bounds, std::this_thread::get_id()});
    return held;
}

std::expected<HeldChild, OsError> HeldChild::start_with_output_pipe(const std::string& executable,
                                                                    const std::vector<std::string>& arguments,
                                                                    const std::string& output_pipe,
                                                                    const std::vector<int>& inherited_descriptors,
                                                                    const RunBounds& bounds) {
    if (output_pipe.empty() || holds_nul(output_pipe)) return std::unexpected(OsError::from_errno(EINVAL));
    if (::mkfifo(output_pipe.c_str(), 0600) != 0) return std::unexpected(OsError::from_errno(errno));
    auto child = start_child(executable, arguments, inherited_descriptors, false);
    if (!child) {
        ::unlink(output_pipe.c_str());
        return std::unexpected(child.error());
    }
    child->output_pipe = output_pipe;
    HeldChild held;
    held.running_ = std::make_unique<Running>(Running{std::move(*child), bounds, std::this_thread::get_id()});
    return held;
}

HeldChild::HeldChild(HeldChild&&) noexcept = default;
HeldChild& HeldChild::operator=(HeldChild&& other) noexcept {
    if (this != &other) {
        abandon();
        running_ = std::move(other.running_);
    }
    return *this;
}
HeldChild::~HeldChild() { abandon(); }

std::expected<ChildOutcome, OsError> HeldChild::finish(std::string_view input) {
    if (!running_) return std::unexpected(OsError::from_errno(ECHILD));
    // Refused before anything is done: the child stays held, for its own thread to finish or drop.
    if (running_->starter != std::this_thread::get_id()) return std::unexpected(OsError::without_code(kOtherThreadText));
    const std::unique_ptr<Running> running = std::move(running_);
    return collect(*running, input, running->bounds);
}

void HeldChild::abandon() {
    if (!running_) return;
    // A drop has no way to report: going on would hide a child that may already have died with
    // its thread, or die with it later in the middle of a run.
    if (running_->starter != std::this_thread::get_id()) {
        std::fprintf(stderr, "[PROCESS] %s\n", kOtherThreadText);
        std::abort();
    }
    const std::unique_ptr<Running> running = std::move(running_);
    running->in.reset();
    (void)collect(*running, {}, running->bounds, false, true);
}

}  // namespace orvane::platform
