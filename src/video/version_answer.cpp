#include "video/version_answer.h"

#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/files/file_identity.h"
#include "video/tool_run.h"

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
    // A tool that prints its version within seconds even started cold; one that has not answered
    // by the bound is killed and counts as not runnable (provisioning holds its lock meanwhile).
    platform::RunBounds bounds;
    bounds.deadline = tool_bounds().version_answer;
    auto outcome = platform::run_child(executable, {"-version"}, {}, bounds);
    if (outcome && outcome->bound != platform::BoundReached::none)
        return std::unexpected(platform::OsError::without_code(fmt::format(
            "没有在 {:g} 秒内回答 -version，已终止", static_cast<double>(bounds.deadline.count()) / 1000.0)));

    if (before && outcome && !outcome->signalled) {
        std::lock_guard lock(store.mutex);
        store.by_path.insert_or_assign(executable, KeptAnswer{*before, *outcome});
    }
    return outcome;
}

}  // namespace orvane::video
