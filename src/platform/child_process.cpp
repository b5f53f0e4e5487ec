#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/path_rules.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace orvane::platform {

namespace {

// posix_spawn file actions and attributes, destroyed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actions_ready = false;
    bool attributes_ready = false;
    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready) posix_spawnattr_destroy(&attributes);
    }
};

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

std::expected<int, OsError> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(OsError::from_errno(errno));
    }
    return status;
}

}  // namespace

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

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0) return std::unexpected(OsError::from_errno(rc));
    setup.actions_ready = true;
    rc = posix_spawnattr_init(&setup.attributes);
    if (rc != 0) return std::unexpected(OsError::from_errno(rc));
    setup.attributes_ready = true;

    // Standard input is /dev/null: FFmpeg reads keystrokes from a terminal and may stop early.
    if ((rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) != 0 ||
        (rc = posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO)) != 0 ||
        (rc = posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO)) != 0)
        return std::unexpected(OsError::from_errno(rc));
    // A descriptor duplicated onto itself loses its close-on-exec flag in the child alone, so a
    // child started meanwhile by another thread never gets it.
    for (const int fd : inherited_descriptors)
        if ((rc = posix_spawn_file_actions_adddup2(&setup.actions, fd, fd)) != 0)
            return std::unexpected(OsError::from_errno(rc));

    // The program ignores SIGPIPE; the child gets default dispositions and an empty mask.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    if ((rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults)) != 0 ||
        (rc = posix_spawnattr_setsigmask(&setup.attributes, &empty_mask)) != 0 ||
        (rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) != 0)
        return std::unexpected(OsError::from_errno(rc));

    pid_t pid = 0;
    rc = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (rc != 0) return std::unexpected(OsError::from_errno(rc));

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
