// Which processes are still alive: what a test checks after a run killed with everything it
// started; and where a child waits.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

// A live process as /proc/{pid}/stat names it.
struct LiveProcess {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
};

// Every live process. A zombie does not count: it holds no pipe, and the one that reaps it may not
// be this program (a killed tool's own child goes to the system's reaper).
inline std::vector<LiveProcess> live_processes() {
    std::vector<LiveProcess> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        // "pid (command) state ppid pgrp ...": the command may hold blanks.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        LiveProcess process{static_cast<pid_t>(std::stoi(name))};
        fields >> state >> process.parent >> process.group;
        if (state != "Z" && state != "X") processes.push_back(process);
    }
    return processes;
}

inline bool group_has_live_members(pid_t group) {
    for (const LiveProcess& process : live_processes())
        if (process.group == group) return true;
    return false;
}

// True once no live member of `group` is left. A member killed with its group dies when it is next
// scheduled, which on a busy machine can come after the run that killed it has answered: the
// group is given a generous while to go, never a fixed pause.
inline bool group_ends(pid_t group, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (group_has_live_members(group)) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The live children of process `parent`.
inline std::vector<pid_t> live_children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const LiveProcess& process : live_processes())
        if (process.parent == parent) children.push_back(process.pid);
    return children;
}

// True once a live child of this process sleeps in the open of a named pipe, waiting for the
// pipe's other end ("wait_for_partner" is the kernel's name for that wait); false when none does
// within `bound`, which is generous: on a busy machine a child may take long to get there.
inline bool child_waits_in_pipe_open(std::chrono::seconds bound = std::chrono::seconds(120)) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    for (;;) {
        for (const pid_t child : live_children_of(::getpid())) {
            std::ifstream wchan("/proc/" + std::to_string(child) + "/wchan");
            std::string waits_in;
            if (std::getline(wchan, waits_in) && waits_in == "wait_for_partner") return true;
        }
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace orvane::test
