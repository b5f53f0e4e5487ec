// The desktop entry and the hicolor icons installed with the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
// The tests read the desktop entry and the PNG icons from this folder of the source tree, not from
// an installed copy. They check the entry with desktop-file-validate and by its text, the icons by
// their header bytes, and the drawing script by running it and comparing its output byte for byte.
// Both desktop-file-validate and python3 must therefore be on the PATH.
const fs::path config_dir = fs::path(ORVANE_SOURCE_DIR) / "config";

// A file that can't be opened gives an empty string rather than an error, so the callers' size,
// text or equality checks are what report it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned big_endian(const std::string& bytes, std::size_t at) {
    // The step through unsigned char matters where char is signed: 0x89 would otherwise widen to
    // 0xffffff89 and spoil the higher bytes.
    auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

TEST(DesktopFiles, DesktopEntryIsValid) {
    std::string command = "desktop-file-validate '" + (config_dir / "orvane-tool.desktop").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string entry = read_file(config_dir / "orvane-tool.desktop");
    // The closing line end pins the whole value: "Exec=orvane-tool\n" is not found in a line that
    // goes on with arguments.
    for (const char* line : {"Name=Tessaly\n", "Exec=orvane-tool\n", "Icon=orvane-tool\n", "StartupWMClass=orvane-tool\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
}

TEST(DesktopFiles, EachIconIsTheSizeItsNameSays) {
    struct Icon {
        const char* name;
        unsigned size;
    };
    // The @2x file is drawn for scale 2, so its 128 stands for 256 real pixels.
    for (Icon icon : {Icon{"16x16.png", 16}, Icon{"32x32.png", 32}, Icon{"48x48.png", 48}, Icon{"64x64.png", 64},
                      Icon{"128x128.png", 128}, Icon{"128x128@2x.png", 256}}) {
        std::string png = read_file(config_dir / "icons" / icon.name);
        ASSERT_GT(png.size(), 26u) << icon.name;
        EXPECT_EQ(png.substr(1, 3), "PNG") << icon.name;
        EXPECT_EQ(big_endian(png, 16), icon.size) << icon.name;
        EXPECT_EQ(big_endian(png, 20), icon.size) << icon.name;
        EXPECT_EQ(png[25], 6) << icon.name << " is RGBA";
    }
}

TEST(DesktopFiles, CommittedIconsAreWhatTheScriptDraws) {
    fs::path out = fs::temp_directory_path() / ("orvane-icons-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                "-" + std::to_string(std::rand()));
    fs::create_directories(out);
    std::string command = "python3 '" + (config_dir / "icons" / "make_icons.py").string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The script's output decides what is compared; a drawn icon with no committed counterpart is
    // compared with an empty string and fails.
    for (const auto& drawn : fs::directory_iterator(out)) {
        EXPECT_EQ(read_file(drawn.path()), read_file(config_dir / "icons" / drawn.path().filename()))
            << drawn.path().filename() << " differs from the script's drawing";
    }
    fs::remove_all(out);
}

}  // namespace
