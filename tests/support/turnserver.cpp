/*
 * Runs a TURN server as a child process for the lifetime of one object. The constructor makes a
 * private directory and a password, then picks ports until TryStart sees the child itself
 * listening. The destructor stops the child before it deletes the directory holding its files.
 * pid_ is positive only while there is a child to signal and reap.
 */
#include "support/turnserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/mosquittobroker.h"

extern char** environ;

namespace QVNTest {

namespace {

const char kTurnServer[] = "/usr/bin/turnserver";

// Polls every 10 ms without blocking in waitpid. True also means that the child has been reaped,
// or that there is none to wait for, so the caller must not signal this pid again.
bool Exited(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

TurnServer::TurnServer() {
    char pattern[] = "/tmp/qvn-turn-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("turn fixture: mkdtemp");
    dir_ = pattern;
    std::random_device random;
    for (int i = 0; i < 20; ++i) password_ += static_cast<char>('a' + random() % 26);
    // A port found free may be taken by another process before the server binds it (suites
    // run side by side): the server is then started again on another port.
    for (int attempt = 1;; ++attempt) {
        port_ = MosquittoBroker::FreePort();
        if (TryStart()) return;
        // Another port is tried only when TryStart returns false; its exceptions leave at once.
        // With up to 10 seconds of listening wait per attempt, five attempts can take about 50
        // seconds.
        if (attempt == 5) {
            throw std::runtime_error("turn fixture: turnserver did not start listening: " + Log());
        }
    }
}

bool TurnServer::TryStart() {
    // The password reaches the server through its command line, which other local users can
    // read: it is made for this run only and guards nothing beyond it.
    std::vector<std::string> args = {
        kTurnServer,
        "-n",
        "--listening-ip=127.0.0.1",
        "--relay-ip=127.0.0.1",
        "--listening-port=" + std::to_string(port_),
        "--min-port=40000",
        "--max-port=60000",
        "--lt-cred-mech",
        "--user=" + user_ + ":" + password_,
        "--realm=qvn.test",
        "--fingerprint",
        "--no-tls",
        "--no-dtls",
        "--no-cli",
        "--allow-loopback-peers",
        "--no-software-attribute",
        "--db=" + dir_ + "/turndb",
        "--pidfile=" + dir_ + "/turnserver.pid",
        "--log-file=" + dir_ + "/turnserver.log",
        "--simple-log",
        "--verbose",
    };
    // argv holds pointers into the strings of args, so args must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string console = dir_ + "/console.log";
    // Standard output is opened first, because the next action copies it to standard error.
    // O_APPEND keeps the output of earlier attempts in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("turn fixture: cannot start turnserver");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A match here has already reaped the child, so pid_ is cleared before the throw.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("turn fixture: turnserver exited: " + Log());
        }
        // Ours must be the listener: another process's on the same port does not count.
        if (MosquittoBroker::ListensOn(pid_, port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still running but not listening in time: it is killed and reaped here, so that the next
    // attempt can overwrite pid_ without leaving a process behind.
    kill(pid_, SIGKILL);
    Exited(pid_, std::chrono::seconds(5));
    pid_ = -1;
    return false;
}

TurnServer::~TurnServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // SIGTERM lets the server close down by itself; SIGKILL follows if it is still there after
        // 5 seconds.
        if (!Exited(pid_, std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            Exited(pid_, std::chrono::seconds(5));
        }
    }
    // With an error code, a failed removal is ignored rather than thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string TurnServer::Log() const {
    std::stringstream text;
    for (const char* name : {"/turnserver.log", "/console.log"}) {
        std::ifstream in(dir_ + name);
        text << in.rdbuf();
    }
    return text.str();
}

}  // namespace QVNTest
