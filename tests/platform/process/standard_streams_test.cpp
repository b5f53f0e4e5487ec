// A program started with standard streams closed: each closed one is /dev/null afterwards, so the
// next file opened does not take its number; open ones are left as they were.
#include "platform/process/standard_streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

bool is_dev_null(int fd) {
    struct stat seen {}, null {};
    return ::fstat(fd, &seen) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(seen.st_mode) &&
           seen.st_rdev == null.st_rdev;
}

// Runs the check in a child, whose descriptors the test may close; returns its exit status, 0
// when every expectation held, else the number of the first that failed.
int in_child_with_closed(const std::vector<int>& closed) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int kept = ::open("/proc/self/exe", O_RDONLY);  // stands for a stream the caller left open
        ::dup2(kept, 1);
        ::close(kept);
        struct stat before {};
        ::fstat(1, &before);
        for (int fd : closed) ::close(fd);

        fill_closed_standard_streams();

        for (int fd : closed)
            if (!is_dev_null(fd)) ::_exit(10 + fd);
        struct stat after {};
        if (::fstat(1, &after) != 0) ::_exit(20);
        bool one_closed = false;
        for (int fd : closed) one_closed = one_closed || fd == 1;
        if (!one_closed && (after.st_ino != before.st_ino || after.st_dev != before.st_dev)) ::_exit(21);
        int next = ::open("/proc/self/exe", O_RDONLY);
        if (next <= 2) ::_exit(30);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(StandardStreams, ClosedOnesBecomeDevNullAndOpenOnesStay) {
    const std::vector<std::vector<int>> cases = {{2}, {0}, {0, 2}, {0, 1, 2}, {1}, {}};
    for (const auto& closed : cases) {
        std::string name;
        for (int fd : closed) name += std::to_string(fd) + " ";
        EXPECT_EQ(in_child_with_closed(closed), 0) << "closed: " << name;
    }
}

}  // namespace
}  // namespace orvane::platform
