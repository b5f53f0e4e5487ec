#include "platform/process/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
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
[[noreturn]] void become_child(pid_t parent, int report, int out_write, int err_write,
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
    // Standard input is /dev/null: FFmpeg reads keystrokes from a terminal and may stop early.
    int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    bool ready = null_input >= 0 && ::dup2(null_input, STDIN_FILENO) >= 0 && ::dup2(out_write, STDOUT_FILENO) >= 0 &&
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

// Reads both pipes until each reports end of file, so that a child filling either never blocks.
std::expected<void, OsError> drain(UniqueFd& out, UniqueFd& err, std::string& out_bytes, std::string& err_bytes) {
    std::array<char, 65536> buffer;
    while (out.get() >= 0 || err.get() >= 0) {
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        UniqueFd* owners[2];
        std::string* sinks[2];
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

std::expected<ChildOutcome, OsError> run_child(const std::string& executable,
                                               const std::vector<std::string>& arguments,
                                               const std::vector<int>& inherited_descriptors) {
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

    UniqueFd out_read, out_write, err_read, err_write;
    if (auto made = make_pipe(out_read, out_write); !made) return std::unexpected(made.error());
    if (auto made = make_pipe(err_read, err_write); !made) return std::unexpected(made.error());

    UniqueFd report_read, report_write;
    if (auto made = make_pipe(report_read, report_write); !made) return std::unexpected(made.error());

    const pid_t parent = ::getpid();
    pid_t pid = 0;
    {
        RunningChildren& children = running_children();
        std::lock_guard lock(children.mutex);
        if (children.ended) return std::unexpected(OsError::from_errno(ECANCELED));
        pid = ::fork();
        if (pid == 0)
            become_child(parent, report_write.get(), out_write.get(), err_write.get(), inherited_descriptors,
                         executable.c_str(), argv.data());
        if (pid < 0) return std::unexpected(OsError::from_errno(errno));
        children.pids.insert(pid);
    }
    report_write.reset();
    // The report pipe closes on exec: no bytes means the tool runs.
    int start_error = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &start_error, sizeof start_error);
    } while (got < 0 && errno == EINTR);
    report_read.reset();
    if (got == static_cast<ssize_t>(sizeof start_error)) {
        (void)wait_for(pid);
        return std::unexpected(OsError::from_errno(start_error));
    }

    // Only the child keeps the write ends; our copies would hide end of file.
    out_write.reset();
    err_write.reset();

    ChildOutcome outcome;
    auto drained = drain(out_read, err_read, outcome.standard_output, outcome.standard_error);
    out_read.reset();
    err_read.reset();
    // Always reap the child, even when reading failed, so that no zombie is left.
    auto status = wait_for(pid);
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

}  // namespace orvane::platform
