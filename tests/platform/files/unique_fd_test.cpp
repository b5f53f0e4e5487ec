/*
 * Checks that the owner of a descriptor closes it once, whether it is moved, replaced, released or
 * closed by hand. The tests keep the raw number beside the owner and ask the kernel whether it is
 * still open. Nothing else may open a descriptor between the close and the question, because a
 * freed number is handed out again.
 */
#include "platform/files/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

// F_GETFD only reads the descriptor's flags and fails on a closed number, so asking changes
// nothing.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhereverTheDescriptorMoved) {
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd first(raw);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), raw);
        UniqueFd third;
        third = std::move(second);
        EXPECT_FALSE(second.valid());
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, AssigningClosesTheDescriptorHeldBefore) {
    UniqueFd held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int before = held.get();
    ASSERT_GE(before, 0);
    // The second descriptor is opened while the first is still held, so the two numbers must
    // differ. The check that the old one is closed cannot then be misled by a reused number.
    held = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    EXPECT_NE(held.get(), before);
    EXPECT_FALSE(is_open(before));
}

TEST(UniqueFd, ReleaseGivesItUpAndCloseReports) {
    UniqueFd held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int raw = held.release();
    EXPECT_FALSE(held.valid());
    EXPECT_TRUE(is_open(raw));
    // After release nobody would close the descriptor, so a new owner takes it over.
    UniqueFd again(raw);
    EXPECT_TRUE(again.close().has_value());
    EXPECT_FALSE(again.valid());
    EXPECT_FALSE(is_open(raw));
    EXPECT_TRUE(again.close().has_value());  // nothing held: nothing to close
}

}  // namespace
}  // namespace orvane::platform
