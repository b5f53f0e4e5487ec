#include "video/work_folders.h"

#include "platform/files/leftover_temporaries.h"

namespace orvane::video {

void remove_leftover_work_folders() {
    static constexpr std::string_view prefixes[] = {kSmartCopyFolderPrefix, kToolFilesFolderPrefix};
    platform::remove_leftover_folders(prefixes);
}

}  // namespace orvane::video
