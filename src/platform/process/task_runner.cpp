#include "platform/process/task_runner.h"

namespace orvane::platform {

TaskRunner::~TaskRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void TaskRunner::post(std::move_only_function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // A worker that was woken but has not taken its task yet still counts as idle, so compare
    // with the queue's length rather than with zero.
    if (idle_ < queue_.size()) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (...) {
            if (idle_ == 0) {
                queue_.pop_back();
                throw;
            }
        }
    }
    lock.unlock();
    wake_.notify_one();
}

void TaskRunner::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping, and nothing left to run
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;  // release what the task held before waiting again
        lock.lock();
    }
}

TaskRunner& shared_task_runner() {
    static TaskRunner* runner = new TaskRunner();
    return *runner;
}

}  // namespace orvane::platform
