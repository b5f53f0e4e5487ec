// Reading a JSON text from outside: deep nesting is refused at a fixed depth without recursion
// (also when more follows the deep value), many keys cost linear time, keys keep their order, and
// a repeated key keeps its first place with the later value.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <malloc.h>
#include <time.h>
#include <string>

#include "platform/text/json_text.h"

namespace orvane::platform {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadJson, NestingUpToTheLimitIsReadAndDeeperIsRefused) {
    const std::string refusal = "arrays and objects nested deeper than 128 levels";
    EXPECT_TRUE(read_json(nested_arrays(128)));
    EXPECT_EQ(read_json(nested_arrays(129)), std::unexpected(refusal));
    std::string objects;
    for (int i = 0; i < 129; ++i) objects += "{\"k\":";
    objects += "1" + std::string(129, '}');
    EXPECT_EQ(read_json(objects), std::unexpected(refusal));
    // A deep value followed by another key: the reader stops at the limit, copies nothing.
    for (const std::size_t depth : {std::size_t{200000}, std::size_t{1000000}}) {
        const std::string text = R"({"cmd":"log_error","args":{"deep":)" + nested_arrays(depth) + R"(,"message":"x"}})";
        EXPECT_EQ(read_json(text), std::unexpected(refusal)) << depth;
    }
    EXPECT_EQ(read_json(nested_arrays(3), {.depth_limit = 2}),
              std::unexpected(std::string("arrays and objects nested deeper than 2 levels")));
}

TEST(ReadJson, ValuesKeysAndRepeatedKeys) {
    const auto read = read_json(R"( {"b":1,"a":[true,null,"x",-2,2.5,18446744073709551615],"b":{"z":0,"y":1},"c":{}} )");
    ASSERT_TRUE(read);
    EXPECT_EQ(compact_json(*read),
              R"({"b":{"z":0,"y":1},"a":[true,null,"x",-2,2.5,18446744073709551615],"c":{}})");
    EXPECT_TRUE((*read)["a"][5].is_number_unsigned());
    EXPECT_TRUE((*read)["a"][3].is_number_integer());
    EXPECT_EQ(compact_json(*read_json("\"中文\"")), "\"中文\"");

    EXPECT_EQ(read_json(R"({"a":1,"a":2})", {.refuse_repeated_root_keys = true}),
              std::unexpected(std::string("the key \"a\" is given twice")));
    EXPECT_EQ(compact_json(*read_json(R"({"a":{"b":1,"b":2}})", {.refuse_repeated_root_keys = true})),
              R"({"a":{"b":2}})");
    // Keys too long to be kept inside the string, repeated after nested values that open and close
    // levels below them.
    const char* long_keys = R"({"authorized_directories":[["x"],{"y":{}}],"k":{"authorized_directories":0},)"
                            R"("authorized_directories":[1]})";
    EXPECT_EQ(read_json(long_keys, {.refuse_repeated_root_keys = true}),
              std::unexpected(std::string("the key \"authorized_directories\" is given twice")));
    EXPECT_EQ(compact_json(*read_json(long_keys)), R"({"authorized_directories":[1],"k":{"authorized_directories":0}})");
}

TEST(ReadJson, WhatIsNotOneJsonValueIsRefused) {
    for (const char* text : {"", " ", "{", "{\"a\":1} x", "{}{}", "{\"a\":1,}", "[1,]", "{/* c */}", "nul",
                             "{\"a\":\"\xff\"}", "01"}) {
        const auto read = read_json(text);
        ASSERT_FALSE(read) << text;
        EXPECT_NE(read.error().find("parse error"), std::string::npos) << read.error();
    }
}

// The ordered object's own reading searches every earlier key for each new one: 200,000 keys
// took minutes. The processor time of the reading is compared within the run, N keys against
// 4N: the quadratic reading takes 16 times as long, the linear one 4 times and, since a larger
// index is reached through slower caches, up to 8 times on a loaded machine (measured: 5 idle, 7
// to 8 beside six other builds); the bound lies between. Both read memory the process already
// has: freed memory stays with it, and the larger text is read once first (memory fresh from the
// system costs more per key than the reading itself). Each is read three times, its fastest
// reading counting, so that one stall does not decide.
namespace {
std::string many_keys_text(int keys) {
    std::string text = R"({"cmd":"log_error","args":{"message":"x")";
    for (int i = 0; i < keys; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    text += "}}";
    return text;
}

// The processor time of this thread: unlike the clock on the wall, it does not count the time
// others' processes held the processor, which on a loaded machine slows a long reading far more
// than a short one (the short one often runs between two interruptions).
std::chrono::nanoseconds thread_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds fastest_reading(const std::string& text) {
    auto fastest = std::chrono::nanoseconds::max();
    for (int round = 0; round < 3; ++round) {
        const auto start = thread_time();
        const auto read = read_json(text);
        fastest = std::min(fastest, thread_time() - start);
        if (!read) ADD_FAILURE() << read.error();
    }
    return fastest;
}
}  // namespace

TEST(ReadJson, ManyKeysAreReadInLinearTime) {
    const std::string text = many_keys_text(200000);
    const auto read = read_json(text);
    ASSERT_TRUE(read);
    const Json& args = (*read)["args"];
    ASSERT_EQ(args.size(), 200001u);
    EXPECT_EQ(args.begin().key(), "message");
    EXPECT_EQ(std::prev(args.end()).key(), "k199999");
    EXPECT_EQ(args["k123456"], 123456);

    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const std::string four_times = many_keys_text(800000);
    ASSERT_TRUE(read_json(four_times));
    const auto quarter = fastest_reading(text);
    const auto whole = fastest_reading(four_times);
    const double ratio = static_cast<double>(whole.count()) / static_cast<double>(std::max<long long>(quarter.count(), 1));
    EXPECT_LT(ratio, 12.0) << "200,000 keys in " << quarter.count() / 1000000 << " ms, 800,000 in "
                          << whole.count() / 1000000 << " ms";
    std::printf("200,000 keys read in %lld ms, 800,000 in %lld ms (%.1f times)\n",
                static_cast<long long>(quarter.count() / 1000000), static_cast<long long>(whole.count() / 1000000), ratio);
}

}  // namespace
}  // namespace orvane::platform
