// Removals that must still happen when the program ends while a job runs: a job's temporary file
// or work folder registers how it is removed for as long as it exists, and the program's last
// step, once its children are ended, runs every removal still registered.
#pragma once

#include <cstdint>
#include <functional>

namespace orvane::platform {

// One registered removal; move-only. It unregisters when it goes or is cancelled (its owner has
// removed the thing itself, or put it in place).
class ExitRemoval {
public:
    ExitRemoval() = default;
    explicit ExitRemoval(std::function<void()> remove);
    ExitRemoval(ExitRemoval&& other) noexcept;
    ExitRemoval& operator=(ExitRemoval&& other) noexcept;
    ExitRemoval(const ExitRemoval&) = delete;
    ExitRemoval& operator=(const ExitRemoval&) = delete;
    ~ExitRemoval() { cancel(); }

    void cancel();

private:
    std::uint64_t id_ = 0;
};

// Runs every removal registered now, each once, and unregisters them. From then on a removal is
// run as soon as it is registered: the program is ending.
void run_exit_removals();

}  // namespace orvane::platform
