// The local web-API stand-in, run as its own process, answers the library's standalone
// start-ups with replies the library reads: the demo's path end to end, over HTTPS verified
// against the certificate authority the stand-in made.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/curlglobal.h"
#include "models/appstatus.h"
#include "qvn_Context.h"
#include "qvn_Standalone.h"
#include "runtime/context.h"
#include "support/runtimefakes.h"
#include "support/webapistub.h"

using namespace QVN::Platform;

namespace {

constexpr const char* kEmail = "tester@example.test";
constexpr const char* kPassword = "standin-test-password";
constexpr const char* kUserToken = "standin-test-user-token";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stand-in as a child process with a state directory of its own; stopped (SIGTERM, then
// waited for) when the object goes.
class StandinProcess {
public:
    StandinProcess() {
        char pattern[] = "/tmp/qvn_standin_XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (dir == nullptr) throw std::runtime_error("mkdtemp");
        stateDir_ = std::string(dir) + "/state";
        portFile_ = std::string(dir) + "/port";
        root_ = dir;
    }

    ~StandinProcess() {
        Stop();
        std::system(("rm -rf '" + root_ + "'").c_str());
    }

    // Runs the program with `args` after the state directory and waits for its exit status.
    int RunToEnd(const std::vector<std::string>& args) {
        pid_t pid = Spawn(args);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts the server; false when it did not report a port within 10 seconds.
    bool Start() {
        pid_ = Spawn({"--port", "0", "--port-file", portFile_, "--email", kEmail, "--user-id",
                      "1000000000000042", "--alias", "standin_tester", "--token", kUserToken});
        for (int i = 0; i < 1000; ++i) {
            std::string text = ReadFile(portFile_);
            if (!text.empty()) {
                port_ = std::stoi(text);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The exit status after SIGTERM; -1 when it did not end by itself.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string CaPath() const { return stateDir_ + "/ca.pem"; }
    const std::string& StateDir() const { return stateDir_; }

private:
    pid_t Spawn(const std::vector<std::string>& args) {
        std::vector<std::string> all{WEBAPI_STANDIN_PROGRAM, "--state-dir", stateDir_};
        all.insert(all.end(), args.begin(), args.end());
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            setenv("WEBAPI_STANDIN_PASSWORD", kPassword, 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    std::string root_;
    std::string stateDir_;
    std::string portFile_;
    pid_t pid_ = -1;
    int port_ = 0;
};

qvnPlatformInitializeResult SignIn(const std::string& baseUrl, const char* password) {
    qvnStandaloneInitParams params{};
    params.version = QVN_STANDALONE_INIT_PARAMS_VERSION;
    params.email = kEmail;
    params.password = password;
    params.appId = 1234;
    params.apiBaseUrlOverride = baseUrl.c_str();
    std::unique_ptr<qvnMessage> message =
        StandaloneTest::WaitForMessage(qvn_Platform_InitializeStandaloneQuiven(&params));
    if (message == nullptr || message->IsError()) return qvnPlatformInitializeResult_Uninitialized;
    return message->GetPlatformInitialize()->result_;
}

}  // namespace

TEST(WebApiStandin, ServesTheStandaloneStartUps) {
    StandinProcess standin;
    // The certificate authority is made once and kept; the key is for the owner only.
    ASSERT_EQ(standin.RunToEnd({"--init-only"}), 0);
    const std::string caPem = ReadFile(standin.CaPath());
    ASSERT_NE(caPem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    struct stat keyStat;
    ASSERT_EQ(stat((standin.StateDir() + "/ca.key").c_str(), &keyStat), 0);
    EXPECT_EQ(keyStat.st_mode & 0777, 0600u);
    ASSERT_EQ(standin.RunToEnd({"--init-only"}), 0);
    EXPECT_EQ(ReadFile(standin.CaPath()), caPem);

    // As in the demo build, where the authority is built in as the operator certificate.
    ASSERT_EQ(CurlGlobal::Get().AddTrustedRootsForTesting(caPem), 1u);
    ASSERT_TRUE(standin.Start());

    {
        GlobalContextScope scope;
        EXPECT_EQ(SignIn(standin.BaseUrl(), "wrong password"),
                  qvnPlatformInitializeResult_InvalidCredentials);
    }
    {
        GlobalContextScope scope;
        EXPECT_EQ(SignIn(standin.BaseUrl(), kPassword), qvnPlatformInitializeResult_Success);
        EXPECT_EQ(qvn_GetLoggedInUserID(), 1000000000000042u);
    }
    {
        // The synchronous start-up reads the whole user.
        GlobalContextScope scope;
        EXPECT_EQ(qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(
                      standin.BaseUrl().c_str(), kUserToken),
                  qvnPlatformInitializeResult_Success);
        EXPECT_EQ(qvn_GetLoggedInUserID(), 1000000000000042u);
    }
    {
        // An unknown token is refused, and the synchronous start-up goes on for user 0.
        GlobalContextScope scope;
        EXPECT_EQ(qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(
                      standin.BaseUrl().c_str(), "not-a-token"),
                  qvnPlatformInitializeResult_Success);
        EXPECT_EQ(qvn_GetLoggedInUserID(), 0u);
    }
    EXPECT_EQ(standin.Stop(), 0);
}

TEST(WebApiStandin, RefusesToStartWithoutAPassword) {
    // There is no built-in password: without one in the environment the server does not start.
    StandinProcess standin;
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("WEBAPI_STANDIN_PASSWORD");
        execl(WEBAPI_STANDIN_PROGRAM, WEBAPI_STANDIN_PROGRAM, "--state-dir",
              standin.StateDir().c_str(), "--port", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
