// The application context built from config/app.json: what the shell opens the window with and
// what the page is granted.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app_context.h"

namespace orvane {
namespace {

// The tests build an AppSpec with create_application_context() and compare it with values written
// out here, with the same config/app.json parsed afresh from the source tree, or with the icon and
// page carried in the spec. Each test makes its own spec and shares no state, so they can run in
// any order. A changed version, window size or grant has to be changed here as well as in the
// configuration.
nlohmann::json configuration_file() {
    std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/config/app.json");
    return nlohmann::json::parse(in);
}

// Takes the most significant byte first, the order PNG uses for its integers: 00 00 00 10 gives
// 16. Each byte is widened to 32 unsigned bits before its shift, so a high byte of 0x80 or more
// never reaches a sign bit. The caller must know that at + 3 is inside the vector.
std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
}

TEST(ApplicationContext, CarriesTheConfiguration) {
    platform::gui::AppSpec context = create_application_context();
    EXPECT_EQ(context.product_name, "Tessaly");
    EXPECT_EQ(context.version, "0.1.7");
    EXPECT_EQ((std::array{context.version_major, context.version_minor, context.version_patch}), (std::array{0, 1, 7}));
    EXPECT_EQ(context.identifier, "com.pelmora.orvane-tool");
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.page, "index.html");
    EXPECT_EQ(context.window.title, "Tessaly");
    EXPECT_EQ(context.window.width, 1280);
    EXPECT_EQ(context.window.height, 820);
    EXPECT_EQ(context.window.min_width, 1100);
    EXPECT_EQ(context.window.min_height, 700);
    EXPECT_TRUE(context.window.devtools);
    EXPECT_EQ(context.package.internal_name, "orvane-tool");
    EXPECT_EQ(context.package.description, "Tessaly：将切片封面与视频合并，并完成投稿前处理");
}

TEST(ApplicationContext, ComesFromTheOneConfigurationFile) {
    // Kept non-const on purpose of lookup: operator[] then yields null for a missing key and the
    // comparison fails, whereas on a const json a missing key is undefined behaviour.
    auto file = configuration_file();
    platform::gui::AppSpec context = create_application_context();
    EXPECT_EQ(context.version, file["version"]);
    EXPECT_EQ(context.identifier, file["identifier"]);
    EXPECT_EQ(context.product_name, file["productName"]);
    EXPECT_EQ(context.window.title, file["app"]["windows"][0]["title"]);
}

TEST(ApplicationContext, WindowIconIsA16By16RgbaPng) {
    platform::gui::AppSpec context = create_application_context();
    const auto& png = context.window_icon_png;
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 of length, 4 of type, 13 of
    // data and 4 of checksum. The check is fatal because the lines below index up to byte 25.
    ASSERT_GT(png.size(), 33u);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    EXPECT_EQ(big_endian(png, 16), 16u);  // IHDR width
    EXPECT_EQ(big_endian(png, 20), 16u);  // IHDR height
    EXPECT_EQ(png[24], 8);                // 8 bits per channel
    EXPECT_EQ(png[25], 6);                // RGBA
}

TEST(ApplicationContext, GrantsThePageOnlyWhatItUses) {
    platform::gui::AppSpec context = create_application_context();
    const auto& grants = context.grants;
    EXPECT_EQ(grants.window_label, "main");
    EXPECT_TRUE(std::is_sorted(grants.operations.begin(), grants.operations.end()));
    // Searches linearly, so its answer holds even when the order check above has failed.
    auto granted = [&](std::string_view op) {
        return std::find(grants.operations.begin(), grants.operations.end(), op) != grants.operations.end();
    };
    for (auto op : {"shell:app.version", "shell:dialog.open", "shell:window.maximize", "shell:window.unmaximize",
                    "shell:window.set_size", "shell:window.is_maximized", "shell:opener.open_url"})
        EXPECT_TRUE(granted(op)) << op;
    for (auto op : {"shell:window.set_title", "shell:window.minimize", "shell:window.unminimize", "shell:window.close",
                    "shell:window.set_position", "shell:window.set_min_size", "shell:window.set_max_size",
                    "shell:window.set_decorations", "shell:window.set_fullscreen", "shell:window.set_always_on_top",
                    "shell:window.show", "shell:window.hide", "shell:window.set_focus", "shell:window.start_dragging"})
        EXPECT_FALSE(granted(op)) << op;
    // Vectors compare element by element, so the order of the patterns counts too.
    EXPECT_EQ(grants.opener_allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(grants.opener_deny.empty());
    EXPECT_TRUE(grants.file_system_allow.empty());
}

TEST(ApplicationContext, ServesTheEmbeddedPage) {
    platform::gui::AppSpec context = create_application_context();
    auto root = context.serve_page("/");
    ASSERT_TRUE(root.has_value());
    // rfind with position 0 is a prefix test: "text/html; charset=utf-8" passes as well.
    EXPECT_EQ(root->content_type.rfind("text/html", 0), 0u) << root->content_type;
    EXPECT_NE(root->body.find("<title>Tessaly</title>"), std::string::npos);
}

}  // namespace
}  // namespace orvane
