// The store of authorized output folders on a temporary XDG configuration folder: loading with
// its normalisation, the exact file written, strict reading, failures that keep the old file,
// concurrent use, and the check a render runs before it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/dispatcher.h"
#include "app/output_authorization.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_identity.h"
#include "support/media_fixtures.h"
#include "support/command_context.h"
#include "support/recording_responder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_text_file;
using test::write_text_file;

// Compared word for word with the error of ensure_output_authorized, so a change to the program's
// wording has to be made here too. The cases expect it for an output folder that exists but lies
// neither in the video's folder nor in an authorized one.
constexpr const char* kNotAuthorized = "输出目录未授权。请在设置中通过“浏览”重新选择该目录。";

// Dumping a Json string adds the quotes and the escapes, so a path can be joined straight into
// JSON text: a"b becomes "a\"b".
std::string json_string(const std::string& text) { return Json(text).dump(); }

// The file as the program writes it.
std::string store_bytes(const std::vector<std::string>& folders, const std::optional<std::string>& last) {
    // Built by hand instead of with the program's own writer, so a change in layout makes the
    // tests fail. The folder /a with no last selection gives an opening brace, the key with "[",
    // "/a" indented by four spaces, "  ]," and then the null selection.
    std::string text = "{\n  \"authorized_directories\": ";
    if (folders.empty()) {
        text += "[]";
    } else {
        text += "[\n";
        for (std::size_t i = 0; i < folders.size(); ++i)
            text += "    " + json_string(folders[i]) + (i + 1 < folders.size() ? ",\n" : "\n");
        text += "  ]";
    }
    // A missing selection is written as null and the key is never left out. Nothing follows the
    // closing brace, not even a newline.
    text += ",\n  \"last_selected_directory\": " + (last ? json_string(*last) : std::string("null")) + "\n}";
    return text;
}

// Moves the configuration folder into a temporary root through XDG_CONFIG_HOME, so the user's own
// store is not touched. The variable belongs to the whole process, which is why SetUp saves it and
// TearDown puts it back.
class OutputAuthorization : public ::testing::Test {
protected:
    void SetUp() override {
        // The store keeps canonical paths. If the temporary folder were reached through a link,
        // the texts made from root_ would not equal what the program stores.
        root_ = fs::canonical(temp_.path());
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid once the variable changes.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // Only the path is built here. The folder is left unmade, since one test checks that
        // reading the store creates it.
        store_file_ = root_ / "config" / "com.pelmora.orvane-tool" / "output_authorization.json";
    }
    void TearDown() override {
        // An empty optional means the variable was not set, so it is removed again. A variable
        // that was set but empty comes back as empty.
        old_config_ ? ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    }

    // A folder below the test's root, made with its parents; its canonical text.
    std::string folder(const std::string& name) const {
        // A folder that already exists is no error, so a test can ask for the same name again, as
        // the loops do with "v" and "b". The result is canonical only while the name holds no dots
        // or links.
        fs::create_directories(root_ / name);
        return (root_ / name).string();
    }
    void write_store(std::string_view text) const {
        // The test may not have called the program yet, so the configuration folder may still be
        // missing.
        fs::create_directories(store_file_.parent_path());
        write_text_file(store_file_, text);
    }
    std::string stored() const { return read_text_file(store_file_); }

    // A file that is not a store reads as an empty one (a folder it names is not authorized) and
    // stays as it is.
    void expect_an_empty_store_left_as_it_is(const std::string& text, const std::string& named_folder) const {
        write_store(text);
        const auto info = get_output_authorization(app_);
        EXPECT_TRUE(info.success);
        EXPECT_TRUE(info.authorized_directories.empty());
        EXPECT_EQ(info.last_selected_directory, std::nullopt);
        // The video lies in "v", so the answer has to come from the store. The named folder must
        // exist, or the refusal would be about a missing folder and would prove nothing about
        // authorization.
        EXPECT_EQ(ensure_output_authorized(app_, folder("v") + "/in.mp4", named_folder + "/out.mp4"),
                  std::unexpected(std::string(kNotAuthorized)));
        // Compared last, after both a plain read and a check have loaded the file, so a rewrite by
        // either would show.
        EXPECT_EQ(stored(), text);
    }

    test::TempDir temp_;
    fs::path root_;
    fs::path store_file_;
    std::optional<std::string> old_config_;
    AppHandle app_ = testing::program_context()->app;
};

TEST_F(OutputAuthorization, NoFileYetIsAnEmptyStoreAndNothingIsWritten) {
    // Also fixes the key order of the answer, and that no store_warning key appears when there is
    // nothing to warn about. The call must come first, because the next check looks at the folder
    // it makes.
    EXPECT_EQ(platform::compact_json(to_json(get_output_authorization(app_))),
              R"({"success":true,"message":"ok","authorized_directories":[],"last_selected_directory":null})");
    EXPECT_TRUE(fs::is_directory(store_file_.parent_path()));  // the configuration folder is made
    EXPECT_FALSE(fs::exists(store_file_));
    EXPECT_EQ(auth_store_path(app_), store_file_.string());
}

TEST_F(OutputAuthorization, AuthorizingWritesTheExactFile) {
    const std::string clips = folder("clips");
    // Holds characters JSON must escape (backslash and quotes) beside ones that should stay as
    // they are (Chinese, a space and an ampersand).
    const std::string odd = folder("视频 \\ \"quoted\" & more");
    const auto first = authorize_output_directory(app_, clips);
    EXPECT_EQ(platform::compact_json(to_json(first)),
              R"({"success":true,"message":"目录已授权并持久化","authorized_path":)" + json_string(clips) + "}");
    EXPECT_EQ(stored(), store_bytes({clips}, clips));

    EXPECT_TRUE(authorize_output_directory(app_, odd).success);
    EXPECT_EQ(stored(), store_bytes({clips, odd}, odd));
    EXPECT_NE(stored().find("\\\\ \\\"quoted\\\" & more"), std::string::npos);  // escaped as JSON, Chinese kept
    EXPECT_NE(stored().find("视频"), std::string::npos);
    EXPECT_EQ(stored().back(), '}');

    // The same folder again: listed once, selected last, and the file written again.
    write_store(R"({"authorized_directories":[)" + json_string(clips) + "," + json_string(odd) +
                R"(],"last_selected_directory":)" + json_string(odd) + "}");
    // Spaces, tabs, newlines and the ideographic space U+3000 around the path are dropped, and so
    // is the trailing slash. The store just above was written on one line, so the indented text
    // expected below can only come from this call.
    const auto again = authorize_output_directory(app_, "  \u3000" + clips + "/ \t\n");
    EXPECT_EQ(again.authorized_path, clips);
    EXPECT_EQ(stored(), store_bytes({clips, odd}, clips));

    const auto info = get_output_authorization(app_);
    EXPECT_EQ(info.authorized_directories, (std::vector<std::string>{clips, odd}));
    EXPECT_EQ(info.last_selected_directory, clips);
}

TEST_F(OutputAuthorization, AuthorizeRefusesWhatIsNotAnExistingFolder) {
    write_text_file(root_ / "file.txt", "x");
    // The folder really exists, so its refusal below can only be due to the byte 0xff, which is
    // never valid in UTF-8.
    fs::create_directories(root_ / std::string("bad\xff" "name"));
    // Each path fails at a different step: blank after trimming, missing, a plain file, a path
    // that runs through a plain file, a NUL byte, and a name that is not UTF-8. The length 4 keeps
    // the NUL and the b after it; without it the string would end at "/a".
    const std::pair<std::string, std::string> cases[] = {
        {"", "目录为空"},
        {" \t\u3000\n", "目录为空"},
        {(root_ / "missing").string(), "目录不存在或不可访问: No such file or directory (os error 2)"},
        {(root_ / "file.txt").string(), "目标不是目录"},
        {(root_ / "file.txt/x").string(), "目录不存在或不可访问: Not a directory (os error 20)"},
        {root_.string() + std::string("/a\0b", 4), "目录不存在或不可访问: Invalid argument (os error 22)"},
        {(root_ / std::string("bad\xff" "name")).string(), "目录路径不是有效的 UTF-8 文本，无法授权"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(authorize_output_directory(app_, path), (AuthorizeDirectoryResult{false, message, std::nullopt}));
    }
    // None of the refusals may leave a store behind, not even an empty one.
    EXPECT_FALSE(fs::exists(store_file_));
}

TEST_F(OutputAuthorization, RelativeFolderResolvesAgainstTheCurrentFolder) {
    const std::string sub = folder("work/sub");
    // The current folder is shared by the whole process, so it is put back right after the call
    // and before the result is checked. From work, "./sub/../sub" resolves to work/sub.
    const fs::path before = fs::current_path();
    fs::current_path(root_ / "work");
    const auto result = authorize_output_directory(app_, "./sub/../sub");
    fs::current_path(before);
    EXPECT_EQ(result.authorized_path, sub);
}

TEST_F(OutputAuthorization, LoadingNormalisesAndRewritesOnlyWhenSomethingChanged) {
    const std::string a = folder("a"), b = folder("b"), c = folder("c");
    fs::create_directory_symlink(root_ / "a", root_ / "link-to-a");
    write_text_file(root_ / "plain-file", "x");
    fs::create_directories(root_ / std::string("bad\xfe"));
    // The link's own name is plain ASCII, so the store can name it in valid JSON. Its target is
    // not UTF-8, so the canonical path cannot be kept as text and the entry has to be dropped.
    fs::create_directory_symlink(root_ / std::string("bad\xfe"), root_ / "link-to-bad");
    const std::string r = root_.string();
    // file is what lies on disk before loading; folders and last are what loading must give. With
    // rewritten set, the file must then equal store_bytes of those values, otherwise it must keep
    // its bytes.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> folders;
        std::optional<std::string> last;
        bool rewritten;
    };
    // In the second case link-to-a, b, a becomes a, b: the link resolves to a, the first mention
    // keeps its place and the later one goes. A missing "last_selected_directory" loads as no
    // selection and is no reason to rewrite, as the last case shows with a file that lacks it.
    const Case cases[] = {
        {"not canonical", R"({"authorized_directories":[")" + r + R"(/b/../a/./"],"last_selected_directory":null})", {a},
         std::nullopt, true},
        {"same folder directly and through a link",
         R"({"authorized_directories":[")" + r + R"(/link-to-a",")" + b + R"(",")" + a + R"("]})", {a, b}, std::nullopt,
         true},
        {"missing folder, plain file and unfaithful text dropped",
         R"({"authorized_directories":[")" + r + R"(/gone",")" + r + R"(/plain-file",")" + r + R"(/link-to-bad",")" + b +
             R"(",""],"last_selected_directory":")" + r + R"(/gone"})",
         {b}, std::nullopt, true},
        {"valid last selection appended", R"({"authorized_directories":[")" + a + R"("],"last_selected_directory":")" + c +
                                               R"("})",
         {a, c}, c, true},
        {"last selection through a link", R"({"authorized_directories":[")" + a + R"("],"last_selected_directory":")" + r +
                                                R"(/link-to-a"})",
         {a}, a, true},
        {"extra key dropped when rewriting",
         R"({"x":1,"authorized_directories":[")" + r + R"(/a/"],"last_selected_directory":null})", {a}, std::nullopt,
         true},
        {"extra key kept when nothing else changed",
         R"({"authorized_directories":[")" + a + R"("],"last_selected_directory":")" + a + R"(","x":{"y":[1]}})", {a}, a,
         false},
        {"an extra key's value is skipped whatever it holds, a key twice inside it included",
         R"({"authorized_directories":[")" + a + R"("],"x":{"k":1,"k":[{"k":2,"k":3}]}})", {a}, std::nullopt, false},
        {"formatting alone is no reason", "\r\n\t {  \"authorized_directories\" : [ \"" + a + "\" , \"" + b +
                                               "\" ] }  \n",
         {a, b}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_store(c.file);
        auto store = load_output_auth_store(app_);
        ASSERT_TRUE(store.has_value()) << store.error();
        EXPECT_EQ(store->authorized_directories, c.folders);
        EXPECT_EQ(store->last_selected_directory, c.last);
        // A rewrite puts the whole file into the program's own layout, which is how an unknown key
        // gets lost. Without one, even the carriage return and odd spacing of the last case must
        // survive.
        EXPECT_EQ(stored(), c.rewritten ? store_bytes(c.folders, c.last) : c.file);
    }
}

TEST_F(OutputAuthorization, AFileThatIsNotAStoreCountsAsEmptyAndStaysUntilTheNextAuthorization) {
    const std::string a = folder("a");
    // Put in braces alone, this would be a valid store that authorizes a. Each text below that
    // contains it is therefore turned down for its one addition, and the check on a shows that
    // nothing was salvaged.
    const std::string list = R"("authorized_directories":[")" + a + R"("])";
    // A known key given twice spoils the file, though a key repeated inside an unknown value does
    // not. Key names are case-sensitive, the list is required, and the last selection may be
    // absent or null but no other type than text.
    const std::string unreadable[] = {
        "",
        "   ",
        "\xEF\xBB\xBF{" + list + "}",
        "{" + list + "," + list + "}",
        "{" + list + ",\"last_selected_directory\":null,\"last_selected_directory\":null}",
        "{" + list + "} x",
        "{" + list + "}{}",
        "{" + list + ",}",
        "{" + list + "/* note */}",
        "[" + std::string("\"") + a + "\"]",
        "{\"authorized_directories\":\"" + a + "\"}",
        "{\"authorized_directories\":[1]}",
        "{\"authorized_directories\":null}",
        "{\"Authorized_directories\":[]}",
        "{\"last_selected_directory\":\"" + a + "\"}",
        "{" + list + ",\"last_selected_directory\":5}",
        "{" + list + ",\"last_selected_directory\":[]}",
    };
    for (const auto& text : unreadable) {
        SCOPED_TRACE(text);
        expect_an_empty_store_left_as_it_is(text, a);
    }
    const std::string b = folder("b");
    // The new store lists b alone: the folder named in the file that could not be used is not
    // carried over.
    EXPECT_TRUE(authorize_output_directory(app_, b).success);
    EXPECT_EQ(stored(), store_bytes({b}, b));
}

TEST_F(OutputAuthorization, ADeeplyNestedStoreIsAnEmptyStoreAndStaysUntilTheNextAuthorization) {
    const std::string a = folder("a");
    const std::string list = R"("authorized_directories":[")" + a + R"("])";
    // A depth of 2 gives [[]], a well-formed value, so only the depth can be the reason for
    // refusing it.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Within the reader's depth, a value the store does not know is skipped whatever it holds.
    write_store("{\"x\":" + nested(127) + "," + list + "}");
    // The 127 arrays sit inside the store's own object, which makes 128 levels in all. One array
    // more, the first depth in the loop below, is already too many.
    EXPECT_EQ(get_output_authorization(app_).authorized_directories, (std::vector<std::string>{a}));
    // 128 is the first depth refused. 100000 guards against a reader that recurses without a
    // limit, which could run out of stack.
    for (const std::size_t depth : {std::size_t{128}, std::size_t{100000}}) {
        SCOPED_TRACE(depth);
        const std::string text = "{\"x\":" + nested(depth) + "," + list + "}";
        expect_an_empty_store_left_as_it_is(text, a);
    }
    const std::string b = folder("b");
    EXPECT_TRUE(authorize_output_directory(app_, b).success);
    EXPECT_EQ(stored(), store_bytes({b}, b));
}

// Two instances of the program on one home, each authorizing its own folders at the same time:
// every authorization answered as stored is in the file.
TEST_F(OutputAuthorization, TwoProcessesAuthorizingAtOnceLoseNothing) {
    constexpr int per_process = 20;
    std::vector<std::string> folders;
    // Made before the fork, so the children do nothing but authorize and their calls overlap as
    // much as possible.
    for (int i = 0; i < 2 * per_process; ++i) folders.push_back(folder("out" + std::to_string(i)));
    // Used only as a starting gate. Nothing is ever written to it: both children block in read
    // until the last write end is closed.
    int start_pipe[2];
    ASSERT_EQ(::pipe(start_pipe), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start_pipe[1]);
            // The child must have closed its own copy of the write end before this read, or end of
            // file would never come and it would wait for ever.
            char go = 0;
            (void)!::read(start_pipe[0], &go, 1);  // both start together
            // A failed expectation in a child would not reach the parent's test result, so
            // failures are counted and passed on as the exit code. Leaving through _exit skips the
            // destructors, so a child does not delete the temporary folder the others still use.
            int failures = 0;
            for (int i = 0; i < per_process; ++i) {
                // The children take separate halves of the list: child 1 at i = 3 authorizes
                // folder 23.
                const auto result = authorize_output_directory(app_, folders[p * per_process + i]);
                if (!result.success || result.message != "目录已授权并持久化") ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(start_pipe[0]);
    ::close(start_pipe[1]);  // end of file: go
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an authorization failed";
    }
    auto store = load_output_auth_store(app_);
    ASSERT_TRUE(store.has_value());
    auto listed = store->authorized_directories;
    // The order in the file depends on how the two processes took turns, so only the set of
    // folders can be compared. Both sides are sorted because as text out10 comes before out2.
    std::sort(listed.begin(), listed.end());
    auto expected = folders;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.size(), 40u);
}

TEST_F(OutputAuthorization, AStoreThatCannotBeReadIsReported) {
    // Bytes that are not UTF-8 are an error, unlike text that is UTF-8 but no store, which reads
    // as empty. So the authorization below is refused too, and the file is not moved aside.
    write_store(std::string("{\"authorized_directories\":[\"\xff\"]}"));
    const std::string message = "读取授权配置失败: the file is not valid UTF-8 text";
    EXPECT_EQ(get_output_authorization(app_), (OutputAuthorizationInfo{false, message, {}, std::nullopt}));
    EXPECT_EQ(authorize_output_directory(app_, folder("a")), (AuthorizeDirectoryResult{false, message, std::nullopt}));
    EXPECT_EQ(stored(), std::string("{\"authorized_directories\":[\"\xff\"]}"));

    // A folder in the file's place makes the read itself fail, and the system's own reason has to
    // reach the message.
    fs::remove(store_file_);
    fs::create_directory(store_file_);
    EXPECT_EQ(get_output_authorization(app_).message, "读取授权配置失败: Is a directory (os error 21)");
    EXPECT_EQ(ensure_output_authorized(app_, folder("v") + "/in.mp4", folder("a") + "/out.mp4"),
              std::unexpected(std::string("读取授权配置失败: Is a directory (os error 21)")));
}

// A store file that holds no store reads as empty, and the answer says so, naming why and where
// the file will be kept; the file stays until the next authorization moves it aside (never over
// one kept before) and writes the new store.
TEST_F(OutputAuthorization, AFileThatIsNotAStoreIsReportedAndKeptAsideBeforeANewStore) {
    const std::string a = folder("a");
    const std::string list = R"("authorized_directories":[")" + a + R"("])";
    const std::string path = store_file_.string();
    // The reason is quoted inside the warning, so its wording is part of what is checked. The
    // second case has one good folder beside a number, and the good one is not kept either.
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"{" + list + ",\"last_selected_directory\":5}", "\"last_selected_directory\" is neither a text nor null"},
        {"{\"authorized_directories\":[\"" + a + "\",1]}", "\"authorized_directories\" is not a list of texts"},
        {"{\"last_selected_directory\":\"" + a + "\"}", "\"authorized_directories\" is missing"},
        {"{" + list + "} x", "the text is not one JSON object"},
        {"\xEF\xBB\xBF{" + list + "}", "the text starts with a byte-order mark"},
    };
    // Counts the files moved aside so far, which decides the next name.
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_store(c.text);
        // With none kept the name ends in ".unreadable"; with one kept it ends in ".2.unreadable",
        // so the fifth case ends at ".5.unreadable".
        const std::string aside = kept == 0 ? path + ".unreadable" : path + "." + std::to_string(kept + 1) + ".unreadable";
        const std::string warning = path + " 不是有效的授权配置（" + c.reason +
                                    "），其中的目录均未读取；该文件原样保留，下次授权时改名为 " + aside + " 保留";
        // Read twice, because the warning must not be used up by the first read, nor the file
        // moved by it.
        for (int read = 0; read < 2; ++read)
            EXPECT_EQ(get_output_authorization(app_), (OutputAuthorizationInfo{true, "ok", {}, std::nullopt, warning}));
        EXPECT_EQ(stored(), c.text);

        std::shared_ptr<testing::RecordingResponder> responder;
        ASSERT_TRUE(dispatch_command(testing::program_context(),
                                     testing::make_call("get_output_authorization_cmd", Json::object(), responder)));
        EXPECT_EQ(responder->answers(),
                  (std::vector<testing::RecordedAnswer>{
                      {true, R"({"success":true,"message":"ok","authorized_directories":[],"last_selected_directory":null,"store_warning":)" +
                                 json_string(warning) + "}"}}));

        const std::string b = folder("b");
        ASSERT_TRUE(authorize_output_directory(app_, b).success);
        EXPECT_EQ(stored(), store_bytes({b}, b));
        EXPECT_EQ(read_text_file(aside), c.text);
        ++kept;
        // Once the new store is written the warning is gone, and only b is listed.
        EXPECT_EQ(get_output_authorization(app_), (OutputAuthorizationInfo{true, "ok", {b}, b}));
    }
    // Every file kept before is still there as it was.
    EXPECT_EQ(read_text_file(path + ".unreadable"), cases[0].text);
    EXPECT_EQ(read_text_file(path + ".5.unreadable"), cases[4].text);
}

// The page's calls are answered on the thread that delivers them, so a store file that a read
// would wait on, or that takes long to read, must be refused at once: the call is answered, and a
// trivial call after it too, with the store's error, and nothing is written over the file.
TEST_F(OutputAuthorization, AStoreThatWouldStallTheCallingThreadIsRefusedAtOnce) {
    const std::string a = folder("a");
    // make puts the obstacle at the store's path, and reason is the text expected after the common
    // prefix of the message.
    const struct {
        std::string name;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"FIFO",
         [&] {
             // Nothing has made the configuration folder when this first case runs, and mkfifo
             // does not create parents. A plain open of a FIFO for reading blocks until someone
             // opens it for writing, which is the stall being tested.
             fs::create_directories(store_file_.parent_path());
             ASSERT_EQ(::mkfifo(store_file_.c_str(), 0600), 0);
         },
         "the file is not a regular file but a FIFO, socket or device"},
        {"50 MB",
         [&] {
             // A well-formed store, only far larger than any the program writes.
             std::string text = "{\"authorized_directories\":[";
             // Repeated until the text passes 50 × 1048576 = 52428800 bytes, fifty times the
             // limit. The final entry is added without a comma so that the JSON stays valid and
             // size is the only fault.
             const std::string entry = json_string(a) + ",";
             while (text.size() < (50u << 20)) text += entry;
             text += json_string(a) + "]}";
             write_store(text);
         },
         "the file is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. In the first round there is nothing to remove, which
        // is not an error.
        fs::remove(store_file_);
        c.make();
        const auto before = fs::symlink_status(store_file_).type();
        // A FIFO has no file size to ask for, and file_size would throw, so 0 stands in and the
        // size is compared only for a regular file.
        const auto size = before == fs::file_type::regular ? fs::file_size(store_file_) : 0;
        const std::string message = "读取授权配置失败: " + c.reason;

        // The page's thread: the store's command, then a trivial one, in that order.
        std::shared_ptr<testing::RecordingResponder> store_answer, trivial_answer;
        PageCall store_call = testing::make_call("get_output_authorization_cmd", Json::object(), store_answer);
        PageCall trivial_call = testing::make_call("log_error", Json{{"message", "still here"}}, trivial_answer);
        auto context = testing::program_context();
        const auto started = std::chrono::steady_clock::now();
        // Runs on a thread of its own so that a stalled read fails the wait below and does not
        // hang the whole test program.
        std::thread page_thread([&] {
            dispatch_command(context, std::move(store_call));
            ::testing::internal::CaptureStderr();
            dispatch_command(context, std::move(trivial_call));
            (void)::testing::internal::GetCapturedStderr();
        });
        // The trivial call's answer comes only once the store's call is done.
        const auto trivial = trivial_answer->wait_for_answer(std::chrono::seconds(1));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        RecordProperty(c.name + " seconds", fmt::format("{:.3f}", seconds));
        if (!trivial) {
            // Lets a reader stuck in open() go, so the thread can be joined.
            if (const int fd = ::open(store_file_.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
        }
        // Must come before the assertion: a failed ASSERT returns from the test, and destroying a
        // thread that was not joined ends the program.
        page_thread.join();
        ASSERT_TRUE(trivial.has_value()) << "no answer within 1 s";
        EXPECT_EQ(*trivial, (testing::RecordedAnswer{true, "null"}));
        EXPECT_EQ(store_answer->answers(),
                  (std::vector<testing::RecordedAnswer>{
                      {true, R"({"success":false,"message":)" + json_string(message) +
                                 R"(,"authorized_directories":[],"last_selected_directory":null})"}}));

        // Authorizing must not treat the file as empty either, or it would write a new store over
        // it.
        EXPECT_EQ(authorize_output_directory(app_, a), (AuthorizeDirectoryResult{false, message, std::nullopt}));
        EXPECT_EQ(ensure_output_authorized(app_, folder("v") + "/in.mp4", a + "/out.mp4"), std::unexpected(message));
        EXPECT_EQ(fs::symlink_status(store_file_).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(store_file_), size);
        }
    }
}

TEST_F(OutputAuthorization, AConfigurationFolderThatCannotBeMadeIsReported) {
    // A plain file stands where the configuration folder's parent should be, so creating a folder
    // below it fails with "Not a directory".
    write_text_file(root_ / "config", "not a folder");
    const std::string message = "创建配置目录失败: Not a directory (os error 20)";
    EXPECT_EQ(get_output_authorization(app_), (OutputAuthorizationInfo{false, message, {}, std::nullopt}));
    EXPECT_EQ(authorize_output_directory(app_, root_.string()), (AuthorizeDirectoryResult{false, message, std::nullopt}));
    EXPECT_EQ(ensure_output_authorized(app_, folder("v") + "/in.mp4", folder("a") + "/out.mp4"),
              std::unexpected(message));
    EXPECT_EQ(read_text_file(root_ / "config"), "not a folder");
}

TEST_F(OutputAuthorization, AWriteThatFailsLeavesTheOldFileWhole) {
    const std::string a = folder("a"), b = folder("b");
    ASSERT_TRUE(authorize_output_directory(app_, a).success);
    // The file with a alone is the state that must outlast both failed writes below.
    const std::string before = stored();
    // Nothing can be written at the temporary sibling's name.
    fs::create_directory(platform::temporary_sibling(store_file_.string()));
    EXPECT_EQ(authorize_output_directory(app_, b),
              (AuthorizeDirectoryResult{false, "写入授权配置失败: Is a directory (os error 21)", std::nullopt}));
    EXPECT_EQ(stored(), before);
    // A rewrite after normalisation that fails is ignored: the normalised store is still used.
    fs::remove(a);
    // With a deleted, loading drops it from the list and from the selection and tries to save
    // that. The blocked sibling makes the save fail, so the caller sees an empty store while the
    // file still names a.
    auto store = load_output_auth_store(app_);
    ASSERT_TRUE(store.has_value());
    EXPECT_TRUE(store->authorized_directories.empty());
    EXPECT_EQ(stored(), before);
    fs::remove(platform::temporary_sibling(store_file_.string()));
    // With the name free again, the same load can now save what it could not before.
    ASSERT_TRUE(load_output_auth_store(app_).has_value());
    EXPECT_EQ(stored(), store_bytes({}, std::nullopt));
    // Only the store and its lock file are left in the folder: no temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(store_file_.parent_path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"output_authorization.json", "output_authorization.json.lock"}));
}

TEST_F(OutputAuthorization, ConcurrentAuthorizationsAndChecksLoseNothing) {
    const std::string video_folder = folder("video");
    std::vector<std::string> folders;
    for (int i = 0; i < 8; ++i) folders.push_back(folder("out" + std::to_string(i)));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it while the thread runs. The references
        // are sound because all threads are joined before the test returns.
        threads.emplace_back([&, i] {
            if (!authorize_output_directory(app_, folders[i]).success) ++failures;
        });
        // The answers are ignored, since a folder may be checked before its own thread has
        // authorized it. In round 3, thread 6 checks folder (6 + 3) % 8 = 1.
        threads.emplace_back([&, i] {
            // Outside the video's folder, so each check loads (and may rewrite) the store.
            for (int round = 0; round < 20; ++round)
                (void)ensure_output_authorized(app_, video_folder + "/v.mp4", folders[(i + round) % 8] + "/o.mp4");
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    auto store = load_output_auth_store(app_);
    ASSERT_TRUE(store.has_value());
    auto listed = store->authorized_directories;
    std::sort(listed.begin(), listed.end());
    // folders needs no sorting here: out0 to out7 have one digit each and are already in text
    // order.
    EXPECT_EQ(listed, folders);
    // The order and the last selection depend on which thread came when, so the expected text is
    // built from the loaded store. This still proves that the file is whole and in the program's
    // layout.
    EXPECT_EQ(stored(), store_bytes(store->authorized_directories, store->last_selected_directory));
    for (const auto& f : folders) EXPECT_TRUE(ensure_output_authorized(app_, video_folder + "/v.mp4", f + "/o.mp4"));
}

TEST_F(OutputAuthorization, EnsureOutputAuthorized) {
    // clips2 shares its first letters with clips, so comparing paths as plain text would wrongly
    // take it for a folder inside. The link escape lies in clips but leads out of it, and via-link
    // lies outside but leads to the authorized folder.
    const std::string clips = folder("x/clips");
    folder("x/clips/out");
    folder("x/clips2");
    folder("x/elsewhere");
    folder("x/authorized/deep");
    fs::create_directory_symlink(root_ / "x/elsewhere", root_ / "x/clips/escape");
    fs::create_directory_symlink(root_ / "x/authorized", root_ / "x/via-link");
    ASSERT_TRUE(authorize_output_directory(app_, (root_ / "x/authorized").string()).success);
    const std::string x = (root_ / "x").string();
    const std::string video = clips + "/a.mp4";  // the video itself need not exist
    // Each case pairs a video and an output with the expected error, or nullopt when the output is
    // allowed. Links and dots are resolved before judging, so clips/escape is refused as elsewhere
    // and via-link/deep passes as authorized/deep. A bare "b.mp4" counts as a folder that does not
    // exist, whereas "/" has no parent at all.
    const std::pair<std::pair<std::string, std::string>, std::optional<std::string>> cases[] = {
        {{video, clips + "/b.mp4"}, std::nullopt},
        {{video, clips + "/out/b.mp4"}, std::nullopt},
        {{video, x + "/clips/../clips/out/b.mp4"}, std::nullopt},
        {{video, x + "/clips2/b.mp4"}, kNotAuthorized},
        {{video, x + "/elsewhere/b.mp4"}, kNotAuthorized},
        {{video, clips + "/escape/b.mp4"}, kNotAuthorized},
        {{video, x + "/authorized/b.mp4"}, std::nullopt},
        {{video, x + "/authorized/deep/b.mp4"}, std::nullopt},
        {{video, x + "/via-link/deep/b.mp4"}, std::nullopt},
        {{video, clips + "/missing/b.mp4"}, "输出目录不存在，请先选择已存在目录"},
        {{video, "b.mp4"}, "输出目录不存在，请先选择已存在目录"},
        {{video, "/"}, "输出路径缺少父目录"},
        {{video, ""}, "输出路径缺少父目录"},
        {{"", clips + "/b.mp4"}, "视频路径缺少父目录"},
        {{"/", clips + "/b.mp4"}, "视频路径缺少父目录"},
        {{"a.mp4", clips + "/b.mp4"}, "视频父目录不可访问: No such file or directory (os error 2)"},
        {{x + "/gone/a.mp4", clips + "/b.mp4"}, "视频父目录不可访问: No such file or directory (os error 2)"},
    };
    for (const auto& [paths, expected] : cases) {
        SCOPED_TRACE(paths.first + " -> " + paths.second);
        const auto result = ensure_output_authorized(app_, paths.first, paths.second);
        if (expected) {
            EXPECT_EQ(result, std::unexpected(*expected));
        } else {
            // Stops here on an error, because the next check reads the value of the result.
            ASSERT_TRUE(result.has_value()) << result.error();
            // The folder that was judged, which the render then holds to.
            EXPECT_EQ(std::optional(*result), platform::file_identity(fs::path(paths.second).parent_path().string()));
        }
    }
}

TEST_F(OutputAuthorization, OutputInsideTheVideosFolderNeverReadsTheStore) {
    const std::string clips = folder("clips");
    folder("clips/out");
    fs::create_directories(store_file_);  // any read of the store would fail
    EXPECT_TRUE(ensure_output_authorized(app_, clips + "/a.mp4", clips + "/out/b.mp4"));
    // The other way round is not covered: clips is the parent of the video's folder clips/out, so
    // the store is needed, and reading it fails.
    EXPECT_FALSE(ensure_output_authorized(app_, clips + "/out/a.mp4", clips + "/b.mp4"));
}

TEST_F(OutputAuthorization, TheLastSelectionCountsThroughTheList) {
    const std::string chosen = folder("chosen");
    // The list is empty and only the selection names the folder. Loading appends it to the list,
    // which is what lets the check pass and why the file is rewritten with the folder in both
    // places.
    write_store(R"({"authorized_directories":[],"last_selected_directory":")" + chosen + "\"}");
    EXPECT_TRUE(ensure_output_authorized(app_, folder("v") + "/a.mp4", chosen + "/b.mp4"));
    EXPECT_EQ(stored(), store_bytes({chosen}, chosen));
}

TEST_F(OutputAuthorization, CommandsAnswerThroughTheDispatcher) {
    const std::string a = folder("a");
    std::shared_ptr<testing::RecordingResponder> responder;
    ASSERT_TRUE(dispatch_command(testing::program_context(), testing::make_call("authorize_output_directory_cmd", Json{{"path", a}}, responder)));
    EXPECT_EQ(responder->answers(),
              (std::vector<testing::RecordedAnswer>{
                  {true, R"({"success":true,"message":"目录已授权并持久化","authorized_path":)" + json_string(a) + "}"}}));
    ASSERT_TRUE(dispatch_command(testing::program_context(), testing::make_call("get_output_authorization_cmd", Json::object(), responder)));
    EXPECT_EQ(responder->answers(),
              (std::vector<testing::RecordedAnswer>{
                  {true, R"({"success":true,"message":"ok","authorized_directories":[)" + json_string(a) +
                             R"(],"last_selected_directory":)" + json_string(a) + "}"}}));
    // An argument of the wrong type is still answered, so dispatch_command returns true. The
    // answer is marked as failed and carries a plain text, unlike a refused folder, which comes
    // back as a result with success false.
    ASSERT_TRUE(dispatch_command(testing::program_context(), testing::make_call("authorize_output_directory_cmd", Json{{"path", 1}}, responder)));
    EXPECT_EQ(responder->answers(),
              (std::vector<testing::RecordedAnswer>{
                  {false, "invalid args `path` for command `authorize_output_directory_cmd`: expected a string, found "
                          "the integer 1"}}));
}

}  // namespace
}  // namespace orvane
