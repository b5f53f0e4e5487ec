#include "video/version_answer.h"

#include <mutex>
#include <unordered_map>

#include "platform/files/file_identity.h"

namespace orvane::video {

namespace {

struct KeptAnswer {
    platform::FileStamp stamp;
    platform::ChildOutcome outcome;
};

struct AnswerStore {
    std::mutex mutex;
    std::unordered_map<std::string, KeptAnswer> by_path;
};

AnswerStore& answers() {
    static AnswerStore store;
    return store;
}

}  // namespace

VersionAnswer version_answer(const std::string& executable) {
    auto& store = answers();
    const auto before = platform::file_stamp(executable);
    if (before) {
        std::lock_guard lock(store.mutex);
        if (auto kept = store.by_path.find(executable); kept != store.by_path.end() && kept->second.stamp == *before)
            return kept->second.outcome;
    }

    // Not under the lock: commands that check their tools at the same time need not wait in turn.
    auto outcome = platform::run_child(executable, {"-version"});

    if (before && outcome && !outcome->signalled) {
        std::lock_guard lock(store.mutex);
        store.by_path.insert_or_assign(executable, KeptAnswer{*before, *outcome});
    }
    return outcome;
}

}  // namespace orvane::video
