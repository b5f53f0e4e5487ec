// The thread start-up builds the application context on: its stack is the size asked for.
#include <gtest/gtest.h>

#include <pthread.h>

#include "platform/process/sized_thread.h"

namespace orvane::platform {
namespace {

TEST(SizedThread, RunsTheWorkOnAThreadWithTheAskedStack) {
    constexpr std::size_t eight_mib = 8 * 1024 * 1024;
    std::size_t stack = 0;
    pthread_t caller = pthread_self();
    bool other_thread = false;
    char name[16] = {};
    auto ran = run_on_sized_thread(eight_mib, "app-context-maker", [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        other_thread = !pthread_equal(caller, pthread_self());
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    ASSERT_TRUE(ran.has_value());
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, eight_mib);
    EXPECT_STREQ(name, "app-context-mak");  // the kernel keeps 15 bytes
}

TEST(SizedThread, ImpossibleStackFailsWithoutRunningTheWork) {
    bool ran_work = false;
    auto ran = run_on_sized_thread(std::size_t{1} << 60, "never", [&] { ran_work = true; });
    ASSERT_FALSE(ran.has_value());
    EXPECT_NE(ran.error().code, 0);
    EXPECT_FALSE(ran_work);
}

}  // namespace
}  // namespace orvane::platform
