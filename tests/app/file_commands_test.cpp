// The rename, preview and reveal commands on files made at test time. Opening and showing are
// driven against a stand-in default application (a desktop entry and a mime list in a temporary
// XDG data folder) and, for the file manager, a stand-in FileManager1 service on a private bus.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gio/gio.h>

#include "app/commands/file_commands.h"
#include "support/command_context.h"
#include "support/media_fixtures.h"
#include "support/recording_responder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_text_file;
using test::write_text_file;

// GLib reads the XDG folders once per process, so the stand-in desktop is put in place before
// any test runs and stays for the whole process.
class StandInDesktop : public ::testing::Environment {
public:
    // Runs during static initialization, through `desktop` below, so the variables are set before
    // main starts and before any test can make GLib look for its folders. Removing the two bus
    // variables leaves no session bus for a test to find unless it sets an address itself.
    StandInDesktop() {
        char pattern[] = "/tmp/orvane-desktop-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal. No test is running yet that could report a failure, so the
        // process stops instead.
        if (!::mkdtemp(pattern)) std::abort();
        root_ = pattern;
        const fs::path applications = root_ / "data" / "applications";
        fs::create_directories(applications);
        fs::create_directories(root_ / "config");
        script_ = root_ / "stand-in-player";
        // The script appends each argument as a line of its own. A path with blanks that arrives
        // as one argument is therefore one line in the log, while a path split on its way here
        // would show up as several.
        write_text_file(script_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " +
                                     test::shell_quote(log().string()) + "; done\n");
        // The script was written as an ordinary file; owner_all adds the execute bit that the
        // desktop entry's Exec line needs.
        fs::permissions(script_, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        // %f passes a single local path. inode/directory is listed so that opening a folder, which
        // is how a reveal ends without a file manager service, reaches the same script and the
        // same log.
        write_text_file(applications / "orvane-stand-in.desktop",
                        "[Desktop Entry]\nType=Application\nName=Stand-in player\nExec=" + script_.string() +
                            " %f\nMimeType=video/mp4;video/x-matroska;inode/directory;\nNoDisplay=true\n");
        write_text_file(applications / "mimeapps.list",
                        "[Default Applications]\nvideo/mp4=orvane-stand-in.desktop\n"
                        "video/x-matroska=orvane-stand-in.desktop\ninode/directory=orvane-stand-in.desktop\n");
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    // Called by GoogleTest after the last test; until then the script and the log must stay in
    // place for every test of the process.
    void TearDown() override { fs::remove_all(root_); }

    fs::path log() const { return root_ / "launched.txt"; }

    // The lines the stand-in player has logged, once `count` of them are there (or after 10 s).
    std::vector<std::string> launched(std::size_t count) const {
        // A launched script writes on its own time, so the log is polled: 200 rounds of 50 ms make
        // the 10 s. A count of 0 is satisfied by the first look and returns at once. The result
        // can hold more lines than asked for, and fewer after a timeout, so callers compare the
        // whole list.
        std::vector<std::string> lines;
        for (int wait = 0; wait < 200; ++wait) {
            // Each round reads the whole log again, so lines from the round before must go or they
            // would be counted twice.
            lines.clear();
            if (fs::exists(log())) {
                std::string text = read_text_file(log()), line;
                for (char c : text) {
                    // Only a line ended by its newline counts; a path the script is still writing
                    // is left for the next round.
                    if (c == '\n') {
                        lines.push_back(line);
                        line.clear();
                    } else {
                        line += c;
                    }
                }
            }
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }
    // Removing a log that was never made is not an error, so this can run before the first launch.
    void forget_launches() const { fs::remove(log()); }

private:
    fs::path root_;
    fs::path script_;
};

// The initializer registers the environment before main. GoogleTest takes ownership and deletes
// it, so this pointer is only for access and must not be deleted here.
StandInDesktop* const desktop = [] {
    auto* environment = new StandInDesktop();
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

// The commands, called as the dispatcher calls them with the program's context (its desktop calls
// reach the stand-in desktop), each giving the record it answered.
Json answered(CommandBody command, const char* name, const Json& args) {
    // A command can be rejected, or it can answer a record whose `success` is false. Only a
    // rejection counts as a test failure here; the record goes back to the caller to be compared.
    auto answer = command(*testing::program_context(), PageCall{name, args, nullptr});
    if (!answer) ADD_FAILURE() << "rejected: " << answer.error();
    return answer.value_or(Json());
}

// The record writes an absent path or name as JSON null, which becomes nullopt so that whole
// results can be compared with ==.
std::optional<std::string> optional_text(const Json& value) {
    return value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
}

// The views are copied into strings with their full length, so a path holding a NUL byte reaches
// the command uncut.
RenameMediaFileResult run_rename(std::string_view path, std::string_view new_stem) {
    const Json record = answered(&rename_media_file_command, "rename_media_file_cmd",
                                 Json{{"path", std::string(path)}, {"newStem", std::string(new_stem)}});
    return RenameMediaFileResult{record.at("success").get<bool>(), record.at("message").get<std::string>(),
                                 optional_text(record.at("new_path")), optional_text(record.at("new_name"))};
}

// Preview and reveal take the same single argument and answer the same two fields, so both go
// through here.
ActionResult action(CommandBody command, const char* name, std::string_view path) {
    const Json record = answered(command, name, Json{{"path", std::string(path)}});
    return ActionResult{record.at("success").get<bool>(), record.at("message").get<std::string>()};
}

ActionResult run_preview(std::string_view path) {
    return action(&open_output_preview_command, "open_output_preview_cmd", path);
}

ActionResult run_reveal(std::string_view path) {
    return action(&reveal_file_in_folder_command, "reveal_file_in_folder_cmd", path);
}

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The commands answer with canonical paths. If the temporary folder were itself reached
        // through a link, expectations built on the plain path would not match.
        root_ = fs::canonical(temp_.path());
        // The log is shared by the whole process, so launches of the previous test are dropped
        // before this one counts its own.
        desktop->forget_launches();
    }
    // Creates the missing parent folders as well, and returns the absolute path as the text a page
    // would send.
    std::string file(const std::string& relative, std::string_view bytes = "not really a video") const {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        write_text_file(path, bytes);
        return path.string();
    }

    test::TempDir temp_;
    fs::path root_;
};

TEST_F(FileCommands, EveryCommandFirstChecksForAnExistingFile) {
    fs::create_directories(root_ / "folder");
    // The blank check covers the wide blank U+3000 as well as ASCII blanks. The last path is built
    // with an explicit length of 7 so that its NUL byte is kept; without the length the text would
    // stop at the slash and simply name the folder.
    const std::pair<std::string, std::string> cases[] = {
        {"", "路径为空"},
        {" \t\u3000\n", "路径为空"},
        {(root_ / "missing.mp4").string(), "文件不存在或不可访问: No such file or directory (os error 2)"},
        {(root_ / "folder").string(), "目标不是文件"},
        {(root_ / "folder").string() + std::string("/\0x.mp4", 7), "文件不存在或不可访问: Invalid argument (os error 22)"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(message);
        // The same message is expected from the check itself and from all three commands, so a
        // change to its wording or order shows up in each of them.
        EXPECT_EQ(validate_existing_file(path), std::unexpected(message));
        EXPECT_EQ(run_rename(path, "new"), (RenameMediaFileResult{false, message, std::nullopt, std::nullopt}));
        EXPECT_EQ(run_preview(path), (ActionResult{false, message}));
        EXPECT_EQ(run_reveal(path), (ActionResult{false, message}));
    }
    const std::string clip = file("a.mp4");
    // On success the check gives the canonical path: outer blanks are trimmed, links are followed,
    // `..` is resolved, and a relative path is taken from the working directory.
    EXPECT_EQ(validate_existing_file("  " + clip + "\n"), clip);
    fs::create_symlink(clip, root_ / "link.mp4");
    EXPECT_EQ(validate_existing_file((root_ / "folder/../link.mp4").string()), clip);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow. The check in between is an EXPECT, which lets the test go on to that step even when
    // it fails.
    const fs::path before = fs::current_path();
    fs::current_path(root_);
    EXPECT_EQ(validate_existing_file("./a.mp4"), clip);
    fs::current_path(before);
}

TEST_F(FileCommands, RenameTable) {
    // A refused rename leaves the optional fields of `expected` empty, and `remaining` then names
    // the untouched source file.
    struct Case {
        const char* name;
        std::string file;  // below the test's folder
        std::string new_stem;
        RenameMediaFileResult expected;  // paths relative to the test's folder
        std::string remaining;           // the file that holds the original bytes afterwards
    };
    // The stem is trimmed first and loses its trailing dots afterwards: "  take two .. " becomes
    // "take two ..", then "take two ", and the blank now at its end stays, giving "take two .mp4".
    // Forbidden characters become one underscore per character, not per byte: U+0090 takes two
    // bytes in UTF-8 but yields a single underscore. Only the last extension is carried over, so
    // "a.tar.gz" renamed to "b" is "b.gz".
    const Case cases[] = {
        {"blank", "a.mp4", " \t\u3000 ", {false, "文件名不能为空"}, "a.mp4"},
        {"dots only", "a.mp4", "...", {false, "文件名非法"}, "a.mp4"},
        {"dots and blanks", "a.mp4", " .. \u3000", {false, "文件名非法"}, "a.mp4"},
        // Left with a blank after its last dot, which would give the hidden file ". .mp4".
        {"dots, a blank, dots", "a.mp4", ". ..", {false, "文件名非法"}, "a.mp4"},
        {"dots around wide blanks", "a.mp4", ".\u3000.\u3000.", {false, "文件名非法"}, "a.mp4"},
        {"a leading dot with a letter", "a.mp4", ". a", {true, "ok", ". a.mp4", ". a"}, ". a.mp4"},
        {"forbidden only", "a.mp4", "\t", {false, "文件名不能为空"}, "a.mp4"},
        {"forbidden characters", "a.mp4", "a:b?c*d\"e<f>g|h\\i/j\tk\x7f" "l\u0090m\x01n",
         {true, "ok", "a_b_c_d_e_f_g_h_i_j_k_l_m_n.mp4", "a_b_c_d_e_f_g_h_i_j_k_l_m_n"},
         "a_b_c_d_e_f_g_h_i_j_k_l_m_n.mp4"},
        {"trimmed, then trailing dots", "a.mp4", "  take two .. ", {true, "ok", "take two .mp4", "take two "},
         "take two .mp4"},
        {"unchanged", "clip.mp4", " clip ", {true, "文件名未变化", "clip.mp4", "clip"}, "clip.mp4"},
        {"letter case differs", "clip.mp4", "Clip", {true, "ok", "Clip.mp4", "Clip"}, "Clip.mp4"},
        {"extension case kept", "clip.MKV", "new", {true, "ok", "new.MKV", "new"}, "new.MKV"},
        {"no extension", "README", "notes", {true, "ok", "notes", "notes"}, "notes"},
        {"two extensions", "a.tar.gz", "b", {true, "ok", "b.gz", "b"}, "b.gz"},
        {"empty extension", "clip.", "new", {true, "ok", "new", "new"}, "new"},
        {"leading dot only", ".hidden", "shown", {true, "ok", "shown", "shown"}, "shown"},
        {"extension not UTF-8", "clip.\xff", "new", {true, "ok", "new", "new"}, "new"},
        {"Chinese stem", "a.mov", "视频 一", {true, "ok", "视频 一.mov", "视频 一"}, "视频 一.mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps the entry count below exact and stops one case's
        // result from blocking another's target.
        test::TempDir dir;
        const fs::path folder = fs::canonical(dir.path());
        // The case's own name serves as the file's bytes, so reading it back under `remaining`
        // shows that this very file was moved or left alone.
        write_text_file(folder / c.file, c.name);
        RenameMediaFileResult expected = c.expected;
        // The table cannot know the temporary folder, so the relative name is made absolute here,
        // on a copy of the constant case.
        if (expected.new_path) expected.new_path = (folder / *expected.new_path).string();
        if (!expected.success) expected.new_name.reset();
        EXPECT_EQ(run_rename((folder / c.file).string(), c.new_stem), expected);
        EXPECT_EQ(read_text_file(folder / c.remaining), c.name);
        // A single entry means that neither the old name nor any helper file was left beside the
        // result.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

TEST_F(FileCommands, RenameNeverReplacesAnything) {
    const std::string source = file("a.mp4", "source");
    file("b.mp4", "existing");
    // The source's extension is added to the stem, so "b" aims at the existing b.mp4.
    EXPECT_EQ(run_rename(source, "b"), (RenameMediaFileResult{false, "目标文件已存在", std::nullopt, std::nullopt}));
    // A dangling link at the target passes the existence test (links are followed) but the
    // no-replace rename still refuses to put the file in its place.
    fs::create_symlink(root_ / "nowhere", root_ / "c.mp4");
    EXPECT_EQ(run_rename(source, "c"), (RenameMediaFileResult{false, "目标文件已存在", std::nullopt, std::nullopt}));
    EXPECT_TRUE(fs::is_symlink(root_ / "c.mp4"));
    EXPECT_EQ(read_text_file(source), "source");
    EXPECT_EQ(read_text_file(root_ / "b.mp4"), "existing");
}

TEST_F(FileCommands, RenameWorksOnTheCanonicalPath) {
    const std::string real = file("real/clip.mp4", "bytes");
    fs::create_symlink(real, root_ / "link.mp4");
    const auto result = run_rename((root_ / "link.mp4").string(), "renamed");
    // The link is resolved before the new path is formed, so the file is renamed inside `real`,
    // where it lies, and not beside the link.
    EXPECT_EQ(result, (RenameMediaFileResult{true, "ok", (root_ / "real/renamed.mp4").string(), "renamed"}));
    EXPECT_EQ(read_text_file(root_ / "real/renamed.mp4"), "bytes");
    // The link now points to a name that is gone. is_symlink looks at the link itself, whereas an
    // existence test would follow it and report nothing there.
    EXPECT_TRUE(fs::is_symlink(root_ / "link.mp4"));
}

TEST_F(FileCommands, RenameRefusesANewPathThatIsNotUtf8) {
    // The bad byte is in the folder's name, which the new path has to keep. An extension that is
    // not UTF-8 is simply dropped, as the rename table shows, but a folder cannot be, so the
    // rename is refused and the file stays.
    const std::string source = file("bad\xff/a.mp4", "bytes");
    EXPECT_EQ(run_rename(source, "b"),
              (RenameMediaFileResult{false, "新文件路径不是有效的 UTF-8 文本，无法重命名", std::nullopt, std::nullopt}));
    EXPECT_EQ(read_text_file(source), "bytes");
}

TEST_F(FileCommands, PreviewAllowsOnlyVideoExtensions) {
    // The message shows the extension in lower case, for ASCII letters only: "MP3" becomes "mp3"
    // while "ÄVI" becomes "Ävi". A name without an extension, with an empty one, with only a
    // leading dot or with one that is not UTF-8 is reported as a bare dot.
    const std::pair<std::string, std::string> refused[] = {
        {"notes.txt", "不允许预览该文件类型: .txt"},
        {"noextension", "不允许预览该文件类型: ."},
        {"clip.", "不允许预览该文件类型: ."},
        {".mp4", "不允许预览该文件类型: ."},
        {"clip.mp4.bak", "不允许预览该文件类型: .bak"},
        {"clip.MP3", "不允许预览该文件类型: .mp3"},
        {"clip.\xff", "不允许预览该文件类型: ."},
        {"clip.ÄVI", "不允许预览该文件类型: .Ävi"},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run_preview(file(name)), (ActionResult{false, message}));
    }
    EXPECT_TRUE(desktop->launched(0).empty());
}

TEST_F(FileCommands, PreviewOpensTheDefaultApplicationWithoutAShell) {
    // A shell would split this path at its blanks, treat & as an operator and expand $(x). One log
    // line equal to the path shows that it arrived as a single, unchanged argument.
    const std::string clip = file("clips & takes/my clip $(x).MKV");
    const std::string other = file("clips & takes/it's 'one'.mp4");
    EXPECT_EQ(run_preview("  " + clip + " "), (ActionResult{true, "ok"}));
    EXPECT_EQ(desktop->launched(1), (std::vector<std::string>{clip}));
    EXPECT_EQ(run_preview(other), (ActionResult{true, "ok"}));
    // The log grows within a test, so the second preview is awaited as two lines, with the first
    // still at the front.
    EXPECT_EQ(desktop->launched(2), (std::vector<std::string>{clip, other}));
}

TEST_F(FileCommands, PreviewReportsWhenNoApplicationCanOpenTheFile) {
    // The stand-in takes only MP4, Matroska and folders; a bare test machine has nothing for WebM.
    const auto result = run_preview(file("clip.webm"));
    // Only the user's own XDG folders are replaced, so applications installed for the whole system
    // can still be found. The refusal can then not be observed, and the test is skipped.
    if (result.success) {
        desktop->launched(1);  // let the launch land before the next test looks
        GTEST_SKIP() << "this machine has a default application for .webm";
    }
    EXPECT_TRUE(result.message.starts_with("系统打开失败: ")) << result.message;
    // The text after the prefix comes from the system and may differ between machines, so only its
    // presence is required.
    EXPECT_GT(result.message.size(), std::string("系统打开失败: ").size());
}

TEST_F(FileCommands, RevealWithoutAFileManagerServiceOpensTheFolder) {
    const std::string clip = file("clips & takes/my clip.mp4");
    EXPECT_EQ(run_reveal(clip), (ActionResult{true, "ok"}));
    // With no bus to ask, the command opens the folder that holds the clip, not the clip, using
    // the default application for inode/directory.
    EXPECT_EQ(desktop->launched(1), (std::vector<std::string>{(root_ / "clips & takes").string()}));
}

// A private session bus with a stand-in FileManager1 that records the items it is asked to show.
class StandInFileManager {
public:
    StandInFileManager() {
        // The daemon puts itself in the background and prints its address, then its process id.
        // The id has to be read from this output because the forked daemon is not the process
        // popen started.
        FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!daemon) throw std::runtime_error("dbus-daemon could not be started");
        char line[512];
        // fgets keeps the newline, which would spoil the address, so the last character is cut
        // off.
        if (std::fgets(line, sizeof line, daemon)) address_ = std::string(line).substr(0, std::strlen(line) - 1);
        if (std::fgets(line, sizeof line, daemon)) pid_ = std::atoi(line);
        ::pclose(daemon);
        if (address_.empty() || pid_ <= 0) throw std::runtime_error("dbus-daemon gave no address");

        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) throw std::runtime_error(error->message);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&StandInFileManager::on_call, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so whoever finds the name on the
        // bus also finds something to answer there. `this` is handed back to on_call as its last
        // argument.
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            &error);
        if (!reply) throw std::runtime_error(error->message);
        g_variant_unref(reply);
        // A context belongs to one thread at a time: it must be released here before the new
        // thread can make it its own default.
        g_main_context_pop_thread_default(context_);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~StandInFileManager() {
        // The order matters: once the loop has quit and the thread is joined, no call can touch
        // the members any more. Only then are the connection, loop and context let go, and the
        // daemon is ended last, after its client has closed.
        g_main_loop_quit(loop_);
        thread_.join();
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        ::kill(pid_, SIGTERM);
    }
    const std::string& address() const { return address_; }

    // Lets the name go, as if the file manager had quit.
    void release_name() {
        // The bus and this connection stay up and only the name loses its owner, so the next
        // reveal reaches a bus on which nobody offers the service.
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ReleaseName",
                                                      g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

    std::vector<std::string> shown() {
        // on_call fills the list on the loop's thread while the test reads it from its own, so a
        // copy is taken under the lock.
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<StandInFileManager*>(self);
        if (std::string_view(method) == "ShowItems") {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            // The iterator is newly allocated and must be freed below, while the `&s` text points
            // into `parameters` and is valid only as long as they are.
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            std::lock_guard lock(manager->mutex_);
            while (g_variant_iter_loop(uris, "&s", &uri)) manager->shown_.push_back(uri);
            // The prefix marks the startup id apart from the URIs and makes an empty one visible,
            // as the entry "startup:".
            manager->shown_.push_back(std::string("startup:") + startup);
            g_variant_iter_free(uris);
        }
        // Every call must be answered or its caller waits until its timeout. The answer goes out
        // after the items are recorded, so a caller that has its reply finds them in shown().
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::string address_;
    // Stays -1 if the daemon prints no second line, which the constructor's check then catches.
    int pid_ = -1;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> shown_;
};

TEST_F(FileCommands, RevealAsksTheFileManagerOverDBusAndFallsBackWhenItIsGone) {
    // The '#' would start a fragment in a URI if it were left as it is, so the name shows that the
    // path is properly escaped before it is sent.
    const std::string clip = file("clips & takes/my clip #1.mp4");
    StandInFileManager manager;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", manager.address().c_str(), 1);
    gchar* uri = g_filename_to_uri(clip.c_str(), nullptr, nullptr);
    const std::string expected_uri = uri;
    g_free(uri);

    EXPECT_EQ(run_reveal(clip), (ActionResult{true, "ok"}));
    // One URI followed by an empty startup id: exactly one request with one item. The empty launch
    // log then shows that the folder was not opened as well.
    EXPECT_EQ(manager.shown(), (std::vector<std::string>{expected_uri, "startup:"}));
    EXPECT_TRUE(desktop->launched(0).empty());

    manager.release_name();
    EXPECT_EQ(run_reveal(clip), (ActionResult{true, "ok"}));
    EXPECT_EQ(desktop->launched(1), (std::vector<std::string>{(root_ / "clips & takes").string()}));
    // The program's shared bus connection ends the process when its bus goes away; this bus is
    // the test's own and goes away with the stand-in.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        // g_bus_get_sync returns the process-wide connection with an extra reference, so the
        // setting applies to the object the program uses and the reference is given back. It has
        // to happen before `manager` is destroyed at the end of this test.
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(FileCommands, ArgumentsAreReadInOrderBeforeThePathIsExamined) {
    // Starts empty and is set by make_call for each call, so every comparison below expects
    // exactly one answer.
    std::shared_ptr<testing::RecordingResponder> responder;
    // The flag tells a rejected call from an answered one, and an answer may still carry success
    // false. A wrong type for `path` is reported although `newStem` is missing too; a missing
    // `newStem` is reported before the file is looked for; an extra key is ignored.
    const std::pair<Json, testing::RecordedAnswer> cases[] = {
        {Json{{"path", 5}},
         {false, "invalid args `path` for command `rename_media_file_cmd`: expected a string, found the integer 5"}},
        {Json{{"path", "/no/such/file.mp4"}},
         {false, "invalid args `newStem` for command `rename_media_file_cmd`: command rename_media_file_cmd missing "
                 "required key newStem"}},
        {Json{{"path", "/no/such/file.mp4"}, {"newStem", "x"}, {"extra", true}},
         {true, R"json({"success":false,"message":"文件不存在或不可访问: No such file or directory (os error 2)","new_path":null,"new_name":null})json"}},
    };
    for (const auto& [args, answer] : cases) {
        SCOPED_TRACE(args.dump());
        ASSERT_TRUE(dispatch_command(testing::program_context(), testing::make_call("rename_media_file_cmd", args, responder)));
        EXPECT_EQ(responder->answers(), (std::vector<testing::RecordedAnswer>{answer}));
    }
    for (const char* command : {"open_output_preview_cmd", "reveal_file_in_folder_cmd"}) {
        ASSERT_TRUE(dispatch_command(testing::program_context(), testing::make_call(command, Json{{"path", "  "}}, responder)));
        EXPECT_EQ(responder->answers(),
                  (std::vector<testing::RecordedAnswer>{{true, R"({"success":false,"message":"路径为空"})"}}));
        // Keys are matched with their letter case, so "Path" counts as a missing `path`.
        ASSERT_TRUE(dispatch_command(testing::program_context(), testing::make_call(command, Json{{"Path", "x"}}, responder)));
        EXPECT_EQ(responder->answers(),
                  (std::vector<testing::RecordedAnswer>{
                      {false, std::string("invalid args `path` for command `") + command + "`: command " + command +
                                  " missing required key path"}}));
    }
}

TEST_F(FileCommands, OpeningAndShowingGoThroughTheContextsDesktopCalls) {
    // Declared ahead of the context that is given it, so it is destroyed after that context.
    platform::TaskRunner runner;
    std::vector<std::string> opened, shown;
    // One call fails and the other succeeds, so both ways of turning a desktop result into a
    // record are covered. The lambdas hold references to `opened` and `shown`, which must outlive
    // every use of the context.
    DesktopCalls fake{
        .open_with_default_application = [&](const std::string& path) -> std::expected<void, std::string> {
            opened.push_back(path);
            return std::unexpected(std::string("no player"));
        },
        .show_in_file_manager = [&](const std::string& path) -> std::expected<void, std::string> {
            shown.push_back(path);
            return {};
        },
    };
    const auto context = testing::context_with(runner, AppHandle{"com.pelmora.orvane-tool"}, ProvisioningSettings{}, fake);
    const std::string clip = file("a.mp4");
    const auto previewed = open_output_preview_command(*context, PageCall{"open_output_preview_cmd", Json{{"path", clip}}, nullptr});
    ASSERT_TRUE(previewed.has_value());
    // The reason given by the desktop call is appended to the fixed prefix, and the command still
    // answers a record instead of rejecting the call.
    EXPECT_EQ(platform::compact_json(*previewed), R"({"success":false,"message":"系统打开失败: no player"})");
    const auto revealed = reveal_file_in_folder_command(*context, PageCall{"reveal_file_in_folder_cmd", Json{{"path", clip}}, nullptr});
    ASSERT_TRUE(revealed.has_value());
    EXPECT_EQ(platform::compact_json(*revealed), R"({"success":true,"message":"ok"})");
    EXPECT_EQ(opened, std::vector<std::string>{clip});
    EXPECT_EQ(shown, std::vector<std::string>{clip});
    EXPECT_FALSE(fs::exists(desktop->log()));  // the real desktop was never asked
}

}  // namespace
}  // namespace orvane
