#include "support/twoprocess.h"

#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "push/mqtt/clientimpl.h"
#include "support/httpsserver.h"
#include "support/mosquittobroker.h"
#include "support/querytext.h"
#include "support/testca.h"

extern char** environ;

namespace QVNTest {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef QVN_TEST_PEER_PROGRAM
const char kPeerProgram[] = QVN_TEST_PEER_PROGRAM;
#else
const char kPeerProgram[] = "";
#endif
#ifdef QVN_TEST_PUSH_BROKER_PLUGIN
const char kBrokerPlugin[] = QVN_TEST_PUSH_BROKER_PLUGIN;
#else
const char kBrokerPlugin[] = "";
#endif

// Random lower-case letters, for passwords and tokens made for one run.
std::string RandomLetters(size_t count) {
    std::random_device random;
    std::string out;
    for (size_t i = 0; i < count; ++i) out += static_cast<char>('a' + random() % 26);
    return out;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("two-process fixture: cannot write " + path);
}

// Waits for `pid` to end, at most `timeout`; true when it did (its status in `status`).
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        // An error other than an interruption, such as no such child, counts as ended: no later
        // poll could do better. The status of -1 tells Stop that there is no exit code. An
        // interrupted call goes on to the deadline check and is tried again.
        if (r < 0 && errno != EINTR) {
            *status = -1;
            return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size check comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// ---- PeerProcess ----------------------------------------------------------------------------

PeerProcess::PeerProcess(uint64_t userId, const std::string& program,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment)
    : userId_(userId) {
    // `in` becomes the child's standard input and `out` its standard output. Close-on-exec matters
    // with two peers: otherwise the second would inherit the write end of the first one's input,
    // and closing it here would no longer give the first peer an end of file. The copies that dup2
    // makes on 0 and 1 stay open in the child.
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("two-process fixture: pipe");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("two-process fixture: pipe");
    }
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // The pointers lead into argStrings, which must not grow or go away before the spawn; envp
    // depends on envStrings in the same way.
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // Merging through a map leaves one entry per name, with the given value replacing the
    // inherited one: an inherited A=1 and a given A=2 yield just A=2.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& entry : environment) merged[entry.first] = entry.second;
    std::vector<std::string> envStrings;
    for (const auto& entry : merged) envStrings.push_back(entry.first + "=" + entry.second);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here. If out[1] stayed open in this process, read would not
    // report end of file when the peer exits, and the reader thread could not be joined.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        pid_ = -1;
        throw std::runtime_error("two-process fixture: cannot start " + program);
    }
    input_ = in[1];
    output_ = out[0];
    // A peer that is gone must not end the test with SIGPIPE when it is sent a command.
    signal(SIGPIPE, SIG_IGN);
    // Started last, since ReadOutput uses output_ from its first step.
    reader_ = std::thread([this] { ReadOutput(); });
}

// The order matters: the end of the process brings the end of file that lets the reader finish,
// and output_ may be closed only when no thread reads from it.
PeerProcess::~PeerProcess() {
    Stop();
    if (reader_.joinable()) reader_.join();
    if (output_ >= 0) close(output_);
}

// Reads can split lines anywhere, so the unfinished rest waits in `pending`. Reading "rea" and
// then "dy 7\nx" stores "ready 7" and keeps "x". Text still without a newline at end of file is
// not stored.
void PeerProcess::ReadOutput() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t newline;
        std::lock_guard<std::mutex> lock(mutex_);
        while ((newline = pending.find('\n')) != std::string::npos) {
            lines_.push_back(pending.substr(0, newline));
            // lines_ and taken_ grow together under the mutex, so that an index means the same
            // line in both.
            taken_.push_back(false);
            pending.erase(0, newline + 1);
        }
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes waiters that would otherwise sit out their timeout for a line that can no longer come.
    ended_ = true;
    changed_.notify_all();
}

bool PeerProcess::Command(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    // A pipe may accept part of the text, so writing continues from `done`. With SIGPIPE ignored,
    // a peer that has gone shows up as a failed write and a false result.
    while (done < text.size()) {
        const ssize_t wrote = write(input_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

std::string PeerProcess::Expect(const std::string& prefix, std::chrono::milliseconds timeout) {
    return ExpectMatching(
        prefix, [](const std::string&) { return true; }, timeout);
}

// Hands out the first untaken line that fits and marks it, so a later call cannot get it again;
// lines passed over remain for other calls. `match` runs with mutex_ held and must not call
// methods of this object that lock it, such as Saw or Lines.
std::string PeerProcess::ExpectMatching(const std::string& prefix,
                                        const std::function<bool(const std::string&)>& match,
                                        std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = Clock::now() + timeout;
    size_t from = 0;
    for (;;) {
        for (size_t i = from; i < lines_.size(); ++i) {
            if (!taken_[i] && lines_[i].compare(0, prefix.size(), prefix) == 0 &&
                match(lines_[i])) {
                taken_[i] = true;
                return lines_[i];
            }
        }
        // Lines up to here have been examined, so the next round looks only at newer ones.
        from = lines_.size();
        // Checked after the scan, so that lines the peer wrote just before it ended are still
        // found.
        if (ended_) return std::string();
        // A timeout gives up only if nothing changed in the meantime; lines that arrived right at
        // the deadline get one more scan.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            lines_.size() == from && !ended_) {
            return std::string();
        }
    }
}

std::vector<std::string> PeerProcess::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// Looks at lines already taken by Expect too, and takes none itself.
bool PeerProcess::Saw(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

std::string PeerProcess::Transcript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
}

// Tells whether Stop or Kill has yet to clear pid_; it does not ask the system about the process.
bool PeerProcess::Running() const {
    return pid_ > 0;
}

// Ends the peer without notice, as in a crash. input_ stays open until Stop closes it, and a later
// Stop returns the -1 stored here.
void PeerProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    WaitForExit(pid_, std::chrono::seconds(10), &status);
    pid_ = -1;
    exitStatus_ = -1;
}

int PeerProcess::Stop(std::chrono::milliseconds timeout) {
    // End of file on its standard input is the peer's signal to finish; it has `timeout` to do so
    // before Kill. Repeated calls are harmless and return the stored status.
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    if (pid_ <= 0) return exitStatus_;
    int status = 0;
    if (WaitForExit(pid_, timeout, &status)) {
        // A normal exit with code 3 gives 3; death by a signal or a failed wait gives -1.
        exitStatus_ = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return exitStatus_;
    }
    Kill();
    return -1;
}

// ---- TwoProcessFixture ----------------------------------------------------------------------

// Publishes what the stand-in sends to the push service, as the stand-in's own client of the
// broker (the plugin takes deliveries from that client id only), which hands each notification
// to the device its token names.
class TwoProcessFixture::Publisher {
public:
    explicit Publisher(int port) {
        client_.GetConfiguration().SetServer("127.0.0.1", port).SetClientId("webapi-standin-push");
        // Set before Start, so that the first connection cannot be reported before there is a
        // callback to note it.
        client_.SetConnectCallback([this](QVN::MQTT::Status status, const char*) {
            if (status == QVN::MQTT::Status::Connected) connected_ = true;
        });
        client_.Start();
    }
    bool WaitConnected(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        // connected_ is not cleared again, so this answers whether a connection was ever made, not
        // whether it still stands.
        while (!connected_ && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return connected_;
    }
    void Publish(const std::string& token, const std::string& envelope) {
        client_.Publish("zvns_deliver/" + token, 1, envelope);
    }

private:
    QVN::MQTT::ClientImpl client_;
    std::atomic<bool> connected_{false};
};

TwoProcessFixture::TwoProcessFixture(TwoProcessOptions options) : options_(std::move(options)) {
    const TestCa& ca = TestCa::Get();
    char pattern[] = "/tmp/qvn-twoprocess-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("two-process fixture: mkdtemp");
    dir_ = pattern;
    WriteFile(dir_ + "/ca.pem", ca.ca.certPem);

    if (kBrokerPlugin[0] == '\0') {
        throw std::runtime_error("two-process fixture: the push broker plugin is not built");
    }
    broker_ = std::make_unique<MosquittoBroker>(MosquittoBroker::Options(), kBrokerPlugin);
    publisher_ = std::make_unique<Publisher>(broker_->plainPort());
    if (!publisher_->WaitConnected(std::chrono::seconds(10))) {
        throw std::runtime_error("two-process fixture: the stand-in's push client did not connect");
    }

    WebApiStandin::Settings settings;
    settings.user = {kFirstUser, "first_peer", "first@peers.test", RandomLetters(16)};
    WebApiStandin::TestUser second{kSecondUser, "second_peer", "second@peers.test",
                                   RandomLetters(16)};
    settings.otherUsers.push_back(second);
    settings.userToken = "peer-token-" + RandomLetters(24);
    tokens_[0] = settings.userToken;
    // Runs after the defaults are filled in. tokens_[0] and `second` are copies made earlier, so
    // the first user's token and the second user's sign-in data must keep matching them.
    if (options_.configure) options_.configure(settings);
    api_ = std::make_unique<WebApiStandin::WebApi>(settings);
    api_->SetPushSender([this](const std::string& token, const std::string& envelope) {
        publisher_->Publish(token, envelope);
    });

    // The second user signs in as a second host would; its token is kept for its process.
    WebApiStandin::Call login;
    login.method = "POST";
    login.path = "/login";
    login.bearer = "an application's token";  // any will do for the stand-in
    login.form["email"] = second.email;
    login.form["password"] = second.password;
    Json::Value reply;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string body = api_->Handle(login).body;
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &reply, &errors) ||
        !reply["access_token"].isString()) {
        throw std::runtime_error("two-process fixture: the second user did not sign in");
    }
    // Both tokens are in place before the server gets its handler, which reads them through
    // CallerOf without a lock.
    tokens_[1] = reply["access_token"].asString();

    server_ = std::make_unique<HttpsServer>(ca.server);
    server_->SetHandler([this](const RecordedRequest& request) {
        TimedCall timed;
        timed.at = Clock::now();
        WebApiStandin::Call& call = timed.call;
        call.method = request.method;
        call.path = request.path;
        call.query = QueryOf(request.query);
        for (const auto& part : request.parts) call.form[part.name] = part.content;
        const std::string authorization = request.Header("Authorization");
        // "Bearer " has 7 characters, so "Bearer abc" gives "abc". With another scheme or no
        // header the bearer stays empty and the caller is 0.
        if (authorization.rfind("Bearer ", 0) == 0) call.bearer = authorization.substr(7);
        call.baseUrl = server_->Url("");
        timed.caller = CallerOf(call.bearer);
        {
            // The lock covers the log but not the handling, so CallsTo need not wait for a slow
            // answer. A call is logged before it is handled and may still be in progress when a
            // test sees it.
            std::lock_guard<std::mutex> lock(callsMutex_);
            calls_.push_back(timed);
        }
        WebApiStandin::Reply answer = api_->Handle(call);
        HttpReply out;
        out.status = answer.status;
        out.body = answer.body;
        return out;
    });
}

TwoProcessFixture::~TwoProcessFixture() {
    // The peers first (each closes its connections and its push client), then the servers.
    for (auto& peer : peers_) {
        if (peer) peer->Stop();
    }
    for (auto& peer : peers_) peer.reset();
    // Teardown follows the references backwards: the server's handler uses api_, the push sender
    // of api_ uses publisher_, and publisher_ is a client of broker_.
    server_.reset();
    api_.reset();
    publisher_.reset();
    broker_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string TwoProcessFixture::BaseUrl() const {
    return server_->Url("");
}

uint64_t TwoProcessFixture::CallerOf(const std::string& bearer) const {
    if (bearer.empty()) return 0;
    if (bearer == tokens_[0]) return kFirstUser;
    if (bearer == tokens_[1]) return kSecondUser;
    return 0;
}

// Returns copies in the order of arrival, so the result stays valid while new calls come in.
std::vector<TwoProcessFixture::TimedCall> TwoProcessFixture::CallsTo(
    const std::string& tail) const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    std::vector<TimedCall> out;
    for (const TimedCall& call : calls_) {
        if (EndsWith(call.call.path, tail)) out.push_back(call);
    }
    return out;
}

// An empty result means success; otherwise the text says what went wrong, for a test to print.
std::string TwoProcessFixture::StartPeer(int which, std::chrono::milliseconds timeout) {
    if (which != 0 && which != 1) return "no such peer";
    const std::string program = !options_.program.empty() ? options_.program : kPeerProgram;
    if (program.empty()) return "the test peer program is not built";
    std::map<std::string, std::string> environment = {
        {"QVN_TEST_PEER_BASE_URL", server_->Url("")},
        {"QVN_TEST_PEER_TOKEN", tokens_[which]},
        {"QVN_TEST_PEER_CA_FILE", dir_ + "/ca.pem"},
        {"QVN_PUSH_HOST", "127.0.0.1"},
        {"QVN_PUSH_PORT", std::to_string(broker_->tlsPort())},
        {"QVN_STUN_HOST", "127.0.0.1"},
        {"QVNP2P_LOCAL_ADDRESSES", "127.0.0.1"},
    };
    // The test's own entries replace the defaults above, and PeerProcess then lays the result over
    // the inherited environment.
    for (const auto& entry : options_.environment) environment[entry.first] = entry.second;
    std::vector<std::string> args = options_.peerArgs;
    const std::vector<std::string>& own = which == 0 ? options_.firstArgs : options_.secondArgs;
    args.insert(args.end(), own.begin(), own.end());
    const uint64_t userId = which == 0 ? kFirstUser : kSecondUser;
    try {
        // The new process starts before the assignment destroys an earlier peer in this slot. A
        // test that restarts a peer without overlap must stop or kill the old one first.
        peers_[which] = std::make_unique<PeerProcess>(userId, program, args, environment);
    } catch (const std::exception& e) {
        return e.what();
    }
    const std::string name = which == 0 ? "the first peer" : "the second peer";
    // Taken before the wait for the ready line, so both waits share one timeout: of 10 seconds, a
    // peer that is ready after 4 has 6 left to register.
    const auto deadline = Clock::now() + timeout;
    const std::string ready = peers_[which]->Expect("ready ", timeout);
    // The whole line is compared, so a peer that signed in as another user fails here as well.
    if (ready != "ready " + std::to_string(userId)) {
        return name + " did not get ready (" + (ready.empty() ? "nothing" : ready) + ")";
    }
    // Its notifications (signals among them) reach it only once its push device registered.
    while (Clock::now() < deadline) {
        for (const TimedCall& call : CallsTo("push_token_register")) {
            if (call.caller == userId) return std::string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return name + " registered no push device";
}

std::string TwoProcessFixture::Start(std::chrono::milliseconds timeout) {
    // One after the other, each with the full timeout, so this can take twice that long. If the
    // first peer fails, the second is not started.
    for (int which = 0; which < 2; ++which) {
        const std::string error = StartPeer(which, timeout);
        if (!error.empty()) return error;
    }
    return std::string();
}

}  // namespace QVNTest
