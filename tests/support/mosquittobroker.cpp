/*
 * Runs a real broker as a child process for tests. Construction fills a fresh temporary directory
 * with keys, certificates and, if a user is set, a password file, then picks three ports, writes
 * the configuration and calls Start, repeating those steps with new ports when the start fails.
 * Start and Stop share pid_, which is positive only while a child is owned, so calling either
 * twice in a row does nothing the second time. Configuration, ports and log outlive Stop, which
 * lets a later Start bring the broker back at the same addresses.
 */
#include "support/mosquittobroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "devcerts/devcerts.h"
#include "support/testca.h"

extern char** environ;

namespace QVNTest {

namespace {

const char kMosquitto[] = "/usr/sbin/mosquitto";
const char kMosquittoPasswd[] = "/usr/bin/mosquitto_passwd";

// Replaces whatever the file held, so each start attempt can rewrite mosquitto.conf. A failed open
// leaves the stream in an error state, which the check after the write also catches.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("mosquitto fixture: cannot write " + path);
}

// Returns a child the caller must wait for. args[0] has to be a path, since posix_spawn does not
// search PATH.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logFile) {
    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the spawn call; the cast only satisfies the
    // signature.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Append mode keeps the lines of earlier starts, which Start relies on when it compares
    // counts. File actions run in the order added, so descriptor 1 is already the log when it is
    // copied to 2.
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) throw std::runtime_error("mosquitto fixture: cannot start " + args[0]);
    return pid;
}

// How many times the broker's log says it is running (once per start).
size_t CountRunningLines(const std::string& path) {
    // A log that does not exist yet cannot be opened and counts as 0, the normal case before the
    // first start.
    std::ifstream in(path);
    size_t count = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("mosquitto version") != std::string::npos &&
            line.find(" running") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Waits for the process to end, at most `timeout`; true when it did.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // waitpid gives 0 while the child still runs. A negative result, such as for a child
        // already reaped, also counts as ended. The exit status is dropped, so true says nothing
        // about success.
        if (r == pid || r < 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// The kernel completes the handshake for a listening socket, so true does not show that the
// process behind the port has called accept.
bool MosquittoBroker::PortAccepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

bool MosquittoBroker::ListensOn(pid_t pid, int port) {
    // The socket's inode from the kernel's table of TCP sockets (state 0A: listening), then
    // whether one of the process's descriptors is that socket.
    char local[32];
    std::snprintf(local, sizeof(local), "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::string inode;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits, uid,
            timeouts, socketInode;
        // The queue pair and the timer pair are each one word joined by a colon, which makes the
        // inode the tenth field.
        fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >>
            retransmits >> uid >> timeouts >> socketInode;
        if (localAddress == local && state == "0A") {
            inode = socketInode;
            break;
        }
    }
    if (inode.empty()) return false;
    const std::string wanted = "socket:[" + inode + "]";
    std::error_code error;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    // If the process is gone or its descriptors cannot be listed, the iterator starts at its end
    // and the result is false.
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        // A descriptor may close between listing and reading; its link then comes back empty and
        // matches nothing.
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string() == wanted) {
            return true;
        }
    }
    return false;
}

int MosquittoBroker::FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("mosquitto fixture: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    // sin_port is still 0 here, which asks the kernel to choose a port; getsockname reads the
    // choice back into `addr`.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        close(fd);
        throw std::runtime_error("mosquitto fixture: no free port");
    }
    // Closing gives the port up so the broker can bind it, and from here on nothing reserves it.
    close(fd);
    return ntohs(addr.sin_port);
}

MosquittoBroker::MosquittoBroker(Options options, const std::string& plugin) {
    // Must be a writable array: mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qvn-mosquitto-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mosquitto fixture: mkdtemp");
    dir_ = pattern;

    const TestCa& ca = TestCa::Get();
    caPem_ = ca.ca.certPem;
    WriteFile(dir_ + "/ca.pem", ca.ca.certPem);
    WriteFile(dir_ + "/server.pem", ca.server.certPem);
    WriteFile(dir_ + "/server.key", QVN::DevCerts::PrivateKeyToPem(ca.server.key.get()));
    WriteFile(dir_ + "/wronghost.pem", ca.wrongHost.certPem);
    WriteFile(dir_ + "/wronghost.key", QVN::DevCerts::PrivateKeyToPem(ca.wrongHost.key.get()));

    std::string base;
    base += "per_listener_settings false\n";
    base += "persistence false\n";
    // A broker started as root otherwise switches to an unprivileged user, who could not enter the
    // directory mkdtemp made for its owner alone.
    if (getuid() == 0) base += "user root\n";
    if (options.user.empty()) {
        base += "allow_anonymous true\n";
    } else {
        // Without its create option mosquitto_passwd only updates an existing file, so an empty
        // one is put there first.
        WriteFile(dir_ + "/passwd", "");
        pid_t pid =
            Spawn({kMosquittoPasswd, "-b", dir_ + "/passwd", options.user, options.password},
                  dir_ + "/passwd.log");
        // WaitForExit does not report the exit status, so a password file that is still empty is
        // what reveals a failed run.
        if (!WaitForExit(pid, std::chrono::seconds(10)) ||
            std::filesystem::file_size(dir_ + "/passwd") == 0) {
            throw std::runtime_error("mosquitto fixture: mosquitto_passwd failed");
        }
        base += "allow_anonymous false\n";
        base += "password_file " + dir_ + "/passwd\n";
    }
    if (!plugin.empty()) base += "plugin " + plugin + "\n";

    // A port found free may be taken by another process before the broker binds it (suites
    // run side by side): the broker then exits, and the listeners move to other ports.
    for (int attempt = 1;; ++attempt) {
        plainPort_ = FreePort();
        tlsPort_ = FreePort();
        wrongHostTlsPort_ = FreePort();
        std::string config = base;
        // TLS options belong to the listener line above them. The plain listener therefore comes
        // first with none, and each TLS listener is followed by its own certificate and key.
        config += "listener " + std::to_string(plainPort_) + " 127.0.0.1\n";
        config += "listener " + std::to_string(tlsPort_) + " 127.0.0.1\n";
        config += "cafile " + dir_ + "/ca.pem\n";
        config += "certfile " + dir_ + "/server.pem\n";
        config += "keyfile " + dir_ + "/server.key\n";
        config += "listener " + std::to_string(wrongHostTlsPort_) + " 127.0.0.1\n";
        config += "cafile " + dir_ + "/ca.pem\n";
        config += "certfile " + dir_ + "/wronghost.pem\n";
        config += "keyfile " + dir_ + "/wronghost.key\n";
        WriteFile(dir_ + "/mosquitto.conf", config);
        try {
            Start();
            return;
        } catch (const std::runtime_error&) {
            // Attempts 1 to 4 swallow the error and retry with new ports; the fifth passes it on
            // to the caller.
            if (attempt == 5) throw;
        }
    }
}

MosquittoBroker::~MosquittoBroker() {
    // The broker has to end before its files are removed. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void MosquittoBroker::Start() {
    if (pid_ > 0) return;
    // The broker says it runs once all its listeners are bound; another process listening on
    // one of the ports must not pass for it, so the log is read rather than the ports tried.
    const std::string log = dir_ + "/mosquitto.log";
    // Taken before the spawn because the log accumulates: after one successful start it is 1, and
    // a restart waits until it reaches 2.
    const size_t runningBefore = CountRunningLines(log);
    pid_ = Spawn({kMosquitto, "-c", dir_ + "/mosquitto.conf"}, log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its id may be reused; clearing it keeps Stop from
            // signalling an unrelated process.
            pid_ = -1;
            throw std::runtime_error("mosquitto fixture: broker exited, see " + log);
        }
        if (CountRunningLines(log) > runningBefore) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ends the silent child before throwing, so that the next attempt does not find pid_ set and
    // return early.
    Stop();
    throw std::runtime_error("mosquitto fixture: broker did not start listening");
}

void MosquittoBroker::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // SIGTERM gets five seconds for an orderly exit. SIGKILL cannot be caught, and the second wait
    // is there to reap the child.
    if (!WaitForExit(pid_, std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        WaitForExit(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
}

}  // namespace QVNTest
