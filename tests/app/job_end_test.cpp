// The program's end mid-render, seen from outside: killed (SIGKILL) or ended by its window's
// close, with a full re-encode, a smart copy or a HiRes job running. Its FFmpeg children end with
// it; the temporaries of a killed run go at the next start (work folders) and with the next render
// into the folder (siblings of the output), while a running instance's stay; a close removes the
// run's temporaries itself. The program is the stand-in of tests/support/job_child.cpp.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/files/temp_name.h"
#include "support/media_fixtures.h"

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kChildProgram = std::string(ORVANE_BINARY_DIR) + "/bin/orvane-job-child";

struct Proc {
    pid_t pid = 0;
    pid_t ppid = 0;
    std::string comm;
    char state = '?';
};

std::optional<Proc> read_proc(pid_t pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    Proc proc;
    proc.pid = pid;
    proc.comm = text.substr(open + 1, close - open - 1);
    // An FFmpeg run through its own loader (as the tests' FFmpeg 7.1 is) is named by the loader:
    // the program it runs is among its arguments.
    if (proc.comm.starts_with("ld-linux")) {
        std::ifstream cmdline(fmt::format("/proc/{}/cmdline", pid));
        for (std::string argument; std::getline(cmdline, argument, '\0');)
            if (argument.ends_with("/ffmpeg")) proc.comm = "ffmpeg";
    }
    proc.state = text.at(close + 2);
    proc.ppid = static_cast<pid_t>(std::stol(text.substr(close + 4)));
    return proc;
}

std::vector<Proc> children_of(pid_t parent) {
    std::vector<Proc> found;
    DIR* dir = ::opendir("/proc");
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        if (auto proc = read_proc(static_cast<pid_t>(std::stol(entry->d_name))); proc && proc->ppid == parent)
            found.push_back(*proc);
    }
    ::closedir(dir);
    return found;
}

// Whether `pid` has written anything yet (its output file, its progress pipe, its messages):
// /proc/<pid>/io counts the bytes of every write call.
bool has_written(pid_t pid) {
    std::ifstream io(fmt::format("/proc/{}/io", pid));
    for (std::string line; std::getline(io, line);)
        if (line.starts_with("wchar: ")) return std::stoull(line.substr(7)) > 0;
    return false;
}

// Gone, or a zombie waiting for whichever process adopted it.
bool has_ended(pid_t pid) {
    const auto proc = read_proc(pid);
    return !proc || proc->state == 'Z' || proc->state == 'X';
}

// The stand-in program, with its temporary folder and data home set to the test's own.
// Its FFmpeg is the real one reading its inputs at their own pace ("-re"), so each run lasts
// about as long as the source plays.
pid_t start_program(const std::vector<std::string>& args, const fs::path& tmpdir, const fs::path& data_home,
                    const fs::path& tools) {
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("TMPDIR=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("PATH="))
            continue;
        env_texts.emplace_back(entry);
    }
    env_texts.push_back("TMPDIR=" + tmpdir.string());
    env_texts.push_back("XDG_DATA_HOME=" + data_home.string());
    env_texts.push_back("PATH=" + tools.string() + ":" + std::getenv("PATH"));
    env_texts.push_back("JOB_CHILD_REPORT=" + (tmpdir.parent_path() / "closing.pids").string());
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_texts = {kChildProgram};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, kChildProgram.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + kChildProgram);
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The names in `folder` that start with `start`.
std::vector<std::string> names_starting(const fs::path& folder, std::string_view start) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(start)) names.push_back(name);
    }
    return names;
}

bool holds_name_with(const fs::path& folder, std::string_view start, const std::string& part) {
    for (const std::string& name : names_starting(folder, start))
        if (name.find(part) != std::string::npos) return true;
    return false;
}

struct JobCase {
    const char* label;
    const char* kind;
    // What shows the run has reached its FFmpeg work: a name beside the output, and for smart
    // copy its work folder.
    const char* sibling_tag;
    bool work_folder;
};

const JobCase kJobCases[] = {
    {"full re-encode", "reencode", "_cover_output_", false},
    {"smart copy", "smart", "_cover_output_", true},
    {"HiRes", "hires", "_hires_", false},
};

class JobEnd : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmpdir_);
        fs::create_directories(data_home_);
        fs::create_directories(out_);
        test::make_test_image(work_ / "cover.png", 320, 240);
        // Long enough that each FFmpeg run lasts while the test looks.
        test::make_test_clip(work_ / "source.mp4", 8.0, 320, 240, {"-g", "100", "-ar", "96000"});
        test::make_test_clip(work_ / "quick.mp4", 2.0, 64, 48);
        test::make_test_image(work_ / "quick.png", 64, 48);
        fs::create_directories(tools_);
        const std::string real = test::shell_quote(test::tool_on_path("ffmpeg"));
        test::write_fake_tool(tools_, "ffmpeg",
                              "case \"$1\" in -version) exec " + real + " \"$@\";; esac\nexec " + real + " -re \"$@\"");
    }

    pid_t start(const std::vector<std::string>& args) const { return start_program(args, tmpdir_, data_home_, tools_); }

    std::vector<std::string> job_args(const char* how, const JobCase& job) const {
        if (std::string_view(job.kind) == "hires")
            return {how, "hires", (work_ / "source.mp4").string(), (out_ / "中文名字.mkv").string()};
        return {how, job.kind, (work_ / "cover.png").string(), (work_ / "source.mp4").string(),
                (out_ / "中文名字.mp4").string()};
    }

    // Waits until the program's render has its temporaries and an FFmpeg child running; gives
    // every child it has at that moment.
    std::vector<Proc> wait_for_ffmpeg_work(pid_t program, const JobCase& job) const {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::string seen;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto children = children_of(program);
            const bool ffmpeg = std::any_of(children.begin(), children.end(),
                                            [](const Proc& p) { return p.comm == "ffmpeg" && p.state != 'Z'; });
            const bool sibling = holds_name_with(out_, ".", job.sibling_tag);
            const bool folder = !job.work_folder || !names_starting(tmpdir_, "orvane-smart-copy-").empty();
            // Well into the run, an FFmpeg writing: a tool that has started writing to its pipes
            // goes on after they break, and only the end of its program can stop it. (Smart copy's
            // final run, started ahead, writes nothing until its list comes.)
            const bool writing = std::any_of(children.begin(), children.end(), [](const Proc& p) {
                return p.comm == "ffmpeg" && p.state != 'Z' && has_written(p.pid);
            });
            if (ffmpeg && sibling && folder && writing) return children_of(program);
            seen = fmt::format("an FFmpeg child {}, a name beside the output {}, the work folder {}, an FFmpeg writing {}",
                               ffmpeg, sibling, folder, writing);
            std::this_thread::sleep_for(1ms);
        }
        throw std::runtime_error(fmt::format("the {} never reached its FFmpeg work ({})", job.label, seen));
    }

    // Within two seconds: each run would go on for several more.
    static void expect_all_ended(const std::vector<Proc>& children) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        for (const Proc& child : children) {
            while (!has_ended(child.pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(has_ended(child.pid)) << child.comm << " " << child.pid << " still runs";
        }
    }

    test::TempDir temp_;
    fs::path work_ = temp_.path();
    fs::path tmpdir_ = temp_ / "tmp";
    fs::path data_home_ = temp_ / "data";
    fs::path out_ = temp_ / "out";
    fs::path tools_ = temp_ / "tools";
};

TEST_F(JobEnd, KilledProgramLeavesNoChildAndItsTemporariesGoNextTime) {
    for (const JobCase& job : kJobCases) {
        SCOPED_TRACE(job.label);
        const pid_t program = start(job_args("wait", job));
        const std::vector<Proc> children = wait_for_ffmpeg_work(program, job);
        ::kill(program, SIGKILL);
        EXPECT_EQ(wait_exit(program), 128 + SIGKILL);
        expect_all_ended(children);

        // What the killed run left, named after its process.
        const std::string killed = fmt::format("_{}_", program);
        ASSERT_TRUE(holds_name_with(out_, ".", killed));
        if (job.work_folder) {
            ASSERT_FALSE(names_starting(tmpdir_, fmt::format("orvane-smart-copy-{}-", program)).empty());
        }

        // A running instance's temporaries, made after it started.
        std::vector<std::string> running_args = {"/bin/sleep", "30"};
        pid_t sleeper = 0;
        std::vector<char*> sleep_argv = {running_args[0].data(), running_args[1].data(), nullptr};
        ASSERT_EQ(::posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, sleep_argv.data(), environ), 0);
        std::this_thread::sleep_for(20ms);
        const unsigned __int128 now = platform::nanoseconds_since_1970();
        const std::string live_file =
            fs::path(platform::temp_sibling_path_at((out_ / "other.mp4").string(), "cover_output", "mp4",
                                                    static_cast<unsigned long>(sleeper), now))
                .filename()
                .string();
        test::write_text_file(out_ / live_file, "x");
        const std::string live_folder = fmt::format("orvane-smart-copy-{}-{}", sleeper, static_cast<unsigned long long>(now));
        fs::create_directory(tmpdir_ / live_folder);

        // The next start removes the killed run's work folders; the next render into the folder
        // the siblings it left beside its output.
        ASSERT_EQ(wait_exit(start({"startup"})), 0);
        EXPECT_TRUE(names_starting(tmpdir_, fmt::format("orvane-smart-copy-{}-", program)).empty());
        EXPECT_TRUE(names_starting(tmpdir_, fmt::format("orvane-tool-files-{}-", program)).empty());
        const std::vector<std::string> next = {"wait", "reencode", (work_ / "quick.png").string(),
                                               (work_ / "quick.mp4").string(), (out_ / "next.mp4").string()};
        ASSERT_EQ(wait_exit(start(next)), 0);
        EXPECT_TRUE(fs::is_regular_file(out_ / "next.mp4"));
        EXPECT_FALSE(holds_name_with(out_, ".", killed));

        EXPECT_TRUE(fs::exists(out_ / live_file));
        EXPECT_TRUE(fs::is_directory(tmpdir_ / live_folder));
        ::kill(sleeper, SIGKILL);
        (void)wait_exit(sleeper);
        fs::remove(out_ / live_file);
        fs::remove(tmpdir_ / live_folder);
        fs::remove(out_ / "next.mp4");
    }
}

TEST_F(JobEnd, ClosingMidRenderEndsTheChildrenAndRemovesTheRunsTemporaries) {
    for (const JobCase& job : kJobCases) {
        SCOPED_TRACE(job.label);
        fs::remove(work_ / "closing.pids");
        EXPECT_EQ(wait_exit(start(job_args("close", job))), 0);
        // What ran as the program closed, as it reported.
        std::vector<Proc> children;
        std::istringstream report(test::read_text_file(work_ / "closing.pids"));
        for (pid_t pid = 0; report >> pid;) children.push_back(Proc{pid, 0, "ffmpeg", 'R'});
        ASSERT_FALSE(children.empty());
        expect_all_ended(children);
        // Nothing of the run is left, without any later start.
        EXPECT_TRUE(names_starting(out_, ".").empty());
        EXPECT_TRUE(names_starting(tmpdir_, "orvane-").empty());
        EXPECT_FALSE(fs::exists(out_ / "中文名字.mp4"));
        EXPECT_FALSE(fs::exists(out_ / "中文名字.mkv"));
    }
}

}  // namespace
}  // namespace orvane
