#include "platform/process/exit_removals.h"

#include <map>
#include <mutex>
#include <utility>

namespace orvane::platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::function<void()>> removals;
    bool ended = false;  // the program's last removals have run
};

// Never destroyed: the program's last step and workers still running may use it at any time.
Registry& registry() {
    static Registry* shared = new Registry;
    return *shared;
}

}  // namespace

ExitRemoval::ExitRemoval(std::function<void()> remove) {
    Registry& shared = registry();
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.ended) {
            id_ = shared.next++;
            shared.removals.emplace(id_, std::move(remove));
            return;
        }
    }
    // A worker made this after the program's last removals ran: no child can use it any more,
    // and nothing else would remove it.
    remove();
}

ExitRemoval::ExitRemoval(ExitRemoval&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

ExitRemoval& ExitRemoval::operator=(ExitRemoval&& other) noexcept {
    if (this != &other) {
        cancel();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ExitRemoval::cancel() {
    if (id_ == 0) return;
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.removals.erase(std::exchange(id_, 0));
}

void run_exit_removals() {
    std::map<std::uint64_t, std::function<void()>> removals;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        removals.swap(shared.removals);
        shared.ended = true;
    }
    for (auto& [id, remove] : removals) remove();
}

}  // namespace orvane::platform
