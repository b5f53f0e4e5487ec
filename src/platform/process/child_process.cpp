#include "platform/process/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <memory>
#include <set>
#include <string_view>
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
    bool ready = input >= 0 && ::dup2(input, STDIN_FILENO) >= 0 && ::dup2(out_write, STDOUT_FILENO) >= 0 &&
                 ::dup2(err_write, STDERR_FILENO) >= 0;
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

// Writes `input` to the child's standard input (closing it once all is written, or once the child
// no longer reads it) while reading both output pipes until each reports end of file, so that a
// child filling any pipe never blocks.
std::expected<void, OsError> drain(UniqueFd& in, std::string_view input, UniqueFd& out, UniqueFd& err,
                                   std::string& out_bytes, std::string& err_bytes) {
    std::array<char, 65536> buffer;
    if (in.get() >= 0 && input.empty()) in.reset();
    while (in.get() >= 0 || out.get() >= 0 || err.get() >= 0) {
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        UniqueFd* owners[3];
        std::string* sinks[3];
        if (in.get() >= 0) {
            fds[count] = {in.get(), POLLOUT, 0};
            owners[count] = &in;
            sinks[count++] = nullptr;
        }
        if (out.get() >= 0) {
            fds[count] = {out.get(), POLLIN, 0};
            owners[count] = &out;
            sinks[count++] = &out_bytes;
        }
        if (err.get() >= 0) {
            fds[count] = {err.get(), POLLIN, 0};
            owners[count] = &err;
            sinks[count++] = &err_bytes;
        }
        int ready = ::poll(fds.data(), count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno));
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (sinks[i] == nullptr) {
                const ssize_t put = write_to_pipe(fds[i].fd, input);
                if (put > 0) input.remove_prefix(static_cast<std::size_t>(put));
                // A child that closed its input (or ended) is judged by how it exits.
                if ((put < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) owners[i]->reset();
                continue;
            }
            ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0) {
                owners[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return std::unexpected(OsError::from_errno(errno));
            }
        }
    }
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

// Feeds the child `input`, reads its output to the end and reaps it.
std::expected<ChildOutcome, OsError> collect(StartedChild& child, std::string_view input) {
    ChildOutcome outcome;
    auto drained = drain(child.in, input, child.out, child.err, outcome.standard_output, outcome.standard_error);
    child.in.reset();
    child.out.reset();
    child.err.reset();
    // Always reap the child, even when reading failed, so that no zombie is left.
    auto status = wait_for(child.pid);
    child.pid = -1;
    if (!drained) return std::unexpected(drained.error());
    if (!status) return std::unexpected(status.error());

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
                                               const std::vector<int>& inherited_descriptors) {
    auto child = start_child(executable, arguments, inherited_descriptors, false);
    if (!child) return std::unexpected(child.error());
    return collect(*child, {});
}

struct FedChild::Running : StartedChild {};

std::expected<FedChild, OsError> FedChild::start(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const std::vector<int>& inherited_descriptors) {
    auto child = start_child(executable, arguments, inherited_descriptors, true);
    if (!child) return std::unexpected(child.error());
    FedChild fed;
    fed.running_ = std::make_unique<Running>(Running{std::move(*child)});
    return fed;
}

FedChild::FedChild(FedChild&&) noexcept = default;
FedChild& FedChild::operator=(FedChild&& other) noexcept {
    if (this != &other) {
        abandon();
        running_ = std::move(other.running_);
    }
    return *this;
}
FedChild::~FedChild() { abandon(); }

std::expected<ChildOutcome, OsError> FedChild::finish(std::string_view input) {
    if (!running_) return std::unexpected(OsError::from_errno(ECHILD));
    const std::unique_ptr<Running> running = std::move(running_);
    return collect(*running, input);
}

void FedChild::abandon() {
    if (!running_) return;
    const std::unique_ptr<Running> running = std::move(running_);
    ::kill(running->pid, SIGKILL);
    running->in.reset();
    (void)collect(*running, {});
}

}  // namespace orvane::platform
