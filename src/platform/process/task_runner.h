// Worker threads for the page's long commands: each posted task starts at once on a thread of
// its own choosing, so a slow render never delays another task.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::platform {

class TaskRunner {
public:
    TaskRunner() = default;
    // Lets every posted task run to its end, then joins the workers.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Runs `task` on a worker thread, starting a new worker when none is idle. An exception that
    // escapes the task is swallowed (tasks are expected to answer their own failures).
    // Throws std::system_error only when no thread can be started.
    void post(std::move_only_function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> queue_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// The program's runner. It is never destroyed: tasks still running when the program ends are
// simply dropped with the process.
TaskRunner& shared_task_runner();

}  // namespace orvane::platform
