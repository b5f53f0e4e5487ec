// The application's per-user folders follow the XDG rules: an absolute value wins, a relative one
// is ignored in favour of the default under the home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/app_handle.h"
#include "support/command_context.h"
#include "support/scoped_env.h"

namespace orvane {
namespace {

using test::ScopedEnv;

// The commands' handle is the one start-up makes from the application context.
AppHandle application_handle() { return testing::program_context()->app; }

TEST(AppHandle, IdentifierComesFromTheConfiguration) {
    EXPECT_EQ(application_handle().identifier, "com.pelmora.orvane-tool");
}

TEST(AppHandle, FoldersFollowTheXdgRules) {
    struct Case {
        const char* config_home;
        const char* data_home;
        const char* config_dir;
        const char* data_dir;
    };
    const Case cases[] = {
        {"/xdg/config", "/xdg/data", "/xdg/config/com.pelmora.orvane-tool", "/xdg/data/com.pelmora.orvane-tool"},
        {nullptr, nullptr, "/home/tess/.config/com.pelmora.orvane-tool", "/home/tess/.local/share/com.pelmora.orvane-tool"},
        {"", "", "/home/tess/.config/com.pelmora.orvane-tool", "/home/tess/.local/share/com.pelmora.orvane-tool"},
        {"relative/config", "./data", "/home/tess/.config/com.pelmora.orvane-tool",
         "/home/tess/.local/share/com.pelmora.orvane-tool"},
    };
    ScopedEnv home("HOME", "/home/tess");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config_dir);
        ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
        ScopedEnv data("XDG_DATA_HOME", c.data_home);
        const AppHandle handle = application_handle();
        EXPECT_EQ(handle.config_dir(), std::filesystem::path(c.config_dir));
        EXPECT_EQ(handle.data_dir(), std::filesystem::path(c.data_dir));
    }
}

TEST(AppHandle, WithoutUsableHomeTheUserDatabaseGivesTheHome) {
    ScopedEnv home("HOME", "not/absolute");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    auto dir = application_handle().config_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error();  // the test user has an entry
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_EQ(dir->filename(), "com.pelmora.orvane-tool");
    EXPECT_EQ(dir->parent_path().filename(), ".config");
}

}  // namespace
}  // namespace orvane
