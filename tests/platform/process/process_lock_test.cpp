// The provisioning lock against a second instance: while one process holds it, another cannot
// take it; once released, it can.
#include "platform/process/process_lock.h"

#include <gtest/gtest.h>

#include "platform/process/child_process.h"
#include "support/media_fixtures.h"

namespace orvane::platform {
namespace {

// Whether another process could take the lock at once (flock(1) with -n gives up instead of waiting).
bool another_process_can_lock(const std::string& path) {
    auto outcome = run_child("/usr/bin/flock", {"-n", path, "true"});
    if (!outcome) throw std::runtime_error(outcome.error().text());
    return outcome->succeeded();
}

TEST(ProcessLock, ExcludesAnotherProcessUntilReleased) {
    test::TempDir dir;
    const std::string path = (dir / ".provisioning.lock").string();
    {
        auto lock = ProcessLock::acquire(path);
        ASSERT_TRUE(lock.has_value()) << lock.error().text();
        EXPECT_FALSE(another_process_can_lock(path));
        ProcessLock moved = std::move(*lock);
        EXPECT_FALSE(another_process_can_lock(path));
    }
    EXPECT_TRUE(another_process_can_lock(path));
}

TEST(ProcessLock, ReportsAFolderThatIsMissing) {
    test::TempDir dir;
    auto lock = ProcessLock::acquire((dir / "missing" / "lock").string());
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orvane::platform
