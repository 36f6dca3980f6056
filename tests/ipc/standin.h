#pragma once

// The local-service stand-in as a second process, and a private socket directory for it.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipcpipe.h"

extern char** environ;

namespace QVNTest {

// A fresh 0700 directory used as the sockets' directory (through the library's setting) for
// the lifetime of the object.
class IpcDirectory {
public:
    IpcDirectory() {
        char pattern[] = "/tmp/qvn_ipc_test_XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (dir == nullptr) throw std::runtime_error("mkdtemp");
        path_ = dir;
        setenv(IPC::kIpcDirectoryVariable, path_.c_str(), 1);
    }
    ~IpcDirectory() {
        unsetenv(IPC::kIpcDirectoryVariable);
        std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The address of the socket at `path`.
inline sockaddr_un UnixAddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Connects to the listener at `path` until its queue is full, each connection landing in the
// queue at once; the sockets are added to `sockets`, for the caller to close.
inline void FillListenQueue(const std::string& path, std::vector<int>* sockets) {
    const sockaddr_un address = UnixAddressOf(path);
    for (;;) {
        const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) return;
        if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            close(s);
            return;
        }
        sockets->push_back(s);
    }
}

inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The stand-in run with a script; killed (and waited for) at the latest when the object goes.
class StandinService {
public:
    StandinService(const IpcDirectory& dir, const std::string& script) : dir_(dir.path()) {
        scriptPath_ = dir_ + "/script-" + std::to_string(counter()++) + ".json";
        recordPath_ = scriptPath_ + ".requests";
        std::ofstream(scriptPath_) << script;
    }
    ~StandinService() { Kill(); }

    // Runs the program as under a sandbox that refuses to watch other processes.
    void RefuseProcessWatches() { extraArgs_ = {"--no-process-watch", "1"}; }

    // Starts the program and waits (at most 10 s) until it listens.
    bool Start() {
        Kill();
        const std::string ready = scriptPath_ + ".ready";
        unlink(ready.c_str());
        std::vector<std::string> args = {LOCALSERVICE_STANDIN_PROGRAM,
                                         "--script",
                                         scriptPath_,
                                         "--dir",
                                         dir_,
                                         "--ready-file",
                                         ready,
                                         "--record",
                                         recordPath_};
        args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return false;
        }
        const bool up = WaitUntil([&] {
            std::ifstream in(ready);
            std::string line;
            return static_cast<bool>(std::getline(in, line)) && !line.empty();
        });
        if (!up) Kill();
        return up;
    }

    // Ends the process at once and waits for it.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    // Waits (at most 10 s) for the process to end by itself; its exit status, or -1.
    int WaitForExit() {
        if (pid_ <= 0) return -1;
        int status = 0;
        const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) {
            Kill();
            return -1;
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return pid_; }

    // Every request the service received so far, as compact JSON texts, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream in(recordPath_);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string dir_;
    std::string scriptPath_;
    std::string recordPath_;
    std::vector<std::string> extraArgs_;
    pid_t pid_ = 0;
};

}  // namespace QVNTest
