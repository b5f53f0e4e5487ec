#include "platform/files/executable_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) return false;
    // The effective ids decide whether exec would succeed.
    return ::eaccess(path.c_str(), X_OK) == 0;
}

}  // namespace orvane::platform
