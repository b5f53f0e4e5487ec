#include "platform/process/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::platform {

void fill_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Inherited by children like any standard stream, so no close-on-exec.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) return;  // nothing better to put there; the program runs on as it is
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace orvane::platform
