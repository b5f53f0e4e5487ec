#include "platform/process/sized_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace orvane::platform {

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> work;
};

void* thread_main(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    pthread_setname_np(pthread_self(), start->name.c_str());
    start->work();
    return nullptr;
}

}  // namespace

std::expected<void, OsError> run_on_sized_thread(std::size_t stack_bytes, const char* name,
                                                 std::function<void()> work) {
    ThreadStart start{std::string(name).substr(0, 15), std::move(work)};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(OsError::from_errno(rc));
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(OsError::from_errno(rc));
    if (int joined = pthread_join(thread, nullptr); joined != 0)
        return std::unexpected(OsError::from_errno(joined));
    return {};
}

}  // namespace orvane::platform
