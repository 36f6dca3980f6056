// webapi_standin: a local stand-in of the web API for development. It serves HTTPS on
// 127.0.0.1 only, with a certificate issued by its own local CA (made on first use in the
// state directory), and answers the calls a standalone client makes from memory.
//
//   webapi_standin --state-dir DIR [--init-only] [--broker-cert PREFIX]
//   webapi_standin --state-dir DIR [--password PASSWORD] [--email E] [--user-id N] [--alias A]
//                  [--token T] [--port N] [--port-file FILE] [--heartbeat-interval S]
//                  [--page-size N] [--push-port N] [--test-app-token T]...
//                  [--second-email E [--second-user-id N] [--second-alias A]
//                   [--second-password PASSWORD]]
//
// The test user's password comes from --password or, so that it stays out of process lists,
// from the environment variable WEBAPI_STANDIN_PASSWORD; there is no built-in one.
// --second-email adds a second test user (a second host to be matched with the first), whose
// password comes from --second-password or WEBAPI_STANDIN_SECOND_PASSWORD the same way.
//
// --test-app-token names an application token of a test application, with which integration
// tests create test users (repeatable; none: no test users can be made).
//
// --init-only makes (or checks) the CA and prints the path of its certificate. Otherwise the
// server listens until SIGINT or SIGTERM; with --port 0 (the default) the system picks the port,
// which is printed ("listening on https://127.0.0.1:<port>") and written to --port-file.
//
// Push side: --broker-cert PREFIX writes a server certificate of the CA for 127.0.0.1 to
// PREFIX.pem and PREFIX.key, for the demo's local push broker (mosquitto with the push broker
// plugin). --push-port N connects to that broker on 127.0.0.1:N over TLS (verified with the CA)
// and publishes the stand-in's notifications through it.

#include <httplib.h>
#include <mosquitto.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "certificates.h"
#include "tandrel.h"
#include "webapi.h"

namespace {

struct Options {
    std::string stateDir;
    bool initOnly = false;
    int port = 0;
    std::string portFile;
    std::string brokerCert;
    int pushPort = 0;
    WebApiStandin::Settings settings;
};

void Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --state-dir DIR [--init-only]\n"
                 "       %s --state-dir DIR [--password PASSWORD] [--email E] [--user-id N]\n"
                 "          [--alias A] [--token T] [--port N] [--port-file FILE]\n"
                 "          [--heartbeat-interval SECONDS] [--page-size N] [--push-port N]\n"
                 "          [--test-app-token T]...\n"
                 "          [--second-email E [--second-user-id N] [--second-alias A]\n"
                 "           [--second-password PASSWORD]]\n"
                 "       (--init-only may add --broker-cert PREFIX)\n"
                 "  (the passwords may come from WEBAPI_STANDIN_PASSWORD and\n"
                 "   WEBAPI_STANDIN_SECOND_PASSWORD instead)\n",
                 program, program);
}

bool ParseNumber(const char* text, unsigned long long max, unsigned long long* out) {
    if (text == nullptr || *text == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) {
        return false;
    }
    errno = 0;
    unsigned long long value = std::strtoull(text, nullptr, 10);
    if (errno != 0 || value > max) return false;
    *out = value;
    return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    WebApiStandin::TestUser& user = options->settings.user;
    user.id = 1000000000000001ULL;
    user.alias = "demo_user";
    user.email = "demo@example.test";
    WebApiStandin::TestUser second;
    second.id = user.id + 1000;
    second.alias = "demo_user_2";
    bool havePassword = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--init-only") {
            options->initOnly = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        unsigned long long number = 0;
        if (name == "--state-dir") {
            options->stateDir = value;
        } else if (name == "--port") {
            if (!ParseNumber(value, 65535, &number)) return false;
            options->port = static_cast<int>(number);
        } else if (name == "--broker-cert") {
            options->brokerCert = value;
        } else if (name == "--push-port") {
            if (!ParseNumber(value, 65535, &number) || number == 0) return false;
            options->pushPort = static_cast<int>(number);
        } else if (name == "--port-file") {
            options->portFile = value;
        } else if (name == "--email") {
            user.email = value;
        } else if (name == "--password") {
            user.password = value;
            havePassword = true;
        } else if (name == "--user-id") {
            if (!ParseNumber(value, UINT64_MAX, &number) || number == 0) return false;
            user.id = number;
        } else if (name == "--alias") {
            user.alias = value;
        } else if (name == "--test-app-token") {
            options->settings.testAppTokens.insert(value);
        } else if (name == "--second-email") {
            second.email = value;
        } else if (name == "--second-password") {
            second.password = value;
        } else if (name == "--second-user-id") {
            if (!ParseNumber(value, UINT64_MAX, &number) || number == 0) return false;
            second.id = number;
        } else if (name == "--second-alias") {
            second.alias = value;
        } else if (name == "--token") {
            options->settings.userToken = value;
        } else if (name == "--page-size") {
            if (!ParseNumber(value, 1000, &number) || number == 0) return false;
            options->settings.pageSize = static_cast<size_t>(number);
        } else if (name == "--heartbeat-interval") {
            if (!ParseNumber(value, 86400, &number)) return false;
            options->settings.heartbeatIntervalSeconds = static_cast<int>(number);
        } else {
            return false;
        }
    }
    if (options->stateDir.empty()) return false;
    if (!havePassword) {
        const char* fromEnvironment = std::getenv("WEBAPI_STANDIN_PASSWORD");
        if (fromEnvironment != nullptr) {
            user.password = fromEnvironment;
            havePassword = true;
        }
    }
    if (!second.email.empty()) {
        const char* fromEnvironment = std::getenv("WEBAPI_STANDIN_SECOND_PASSWORD");
        if (second.password.empty() && fromEnvironment != nullptr)
            second.password = fromEnvironment;
        if (second.password.empty() || second.id == user.id || second.email == user.email) {
            return false;
        }
        options->settings.otherUsers.push_back(second);
    }
    // A password is part of the test user; there is no built-in one.
    return options->initOnly || (havePassword && !user.password.empty());
}

WebApiStandin::Call ToCall(const httplib::Request& req, int port) {
    WebApiStandin::Call call;
    call.baseUrl = "https://127.0.0.1:" + std::to_string(port);
    call.method = req.method;
    call.path = req.path;
    for (const auto& p : req.params) call.query.emplace(p.first, p.second);
    for (const auto& f : req.files) call.form.emplace(f.first, f.second.content);
    const std::string authorization = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (authorization.compare(0, prefix.size(), prefix) == 0) {
        call.bearer = authorization.substr(prefix.size());
    }
    return call;
}

// Publishes the stand-in's notifications to the local push broker, which hands each to the
// device its token names. The connection is kept by libmosquitto's own thread.
class PushPublisher {
public:
    PushPublisher(const std::string& caPath, int port) {
        mosquitto_lib_init();
        client_ = mosquitto_new("webapi-standin-push", true, nullptr);
        if (client_ == nullptr) throw std::runtime_error("cannot make the push publisher");
        if (mosquitto_tls_set(client_, caPath.c_str(), nullptr, nullptr, nullptr, nullptr) != 0 ||
            mosquitto_tls_opts_set(client_, 1, "tlsv1.2", nullptr) != 0 ||
            mosquitto_connect_async(client_, "127.0.0.1", port, 30) != 0 ||
            mosquitto_loop_start(client_) != 0) {
            throw std::runtime_error("cannot reach the push broker on 127.0.0.1:" +
                                     std::to_string(port));
        }
    }
    ~PushPublisher() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
        mosquitto_lib_cleanup();
    }
    void Publish(const std::string& token, const std::string& envelope) {
        const std::string topic = "zvns_deliver/" + token;
        const int rc =
            mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(envelope.size()),
                              envelope.data(), 1, false);
        std::fprintf(stderr, "webapi_standin: notification %s\n",
                     rc == 0 ? "published" : mosquitto_strerror(rc));
    }

private:
    struct mosquitto* client_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        Usage(argv[0]);
        return 2;
    }

    WebApiStandin::CertificateAndKey ca;
    try {
        bool created = false;
        ca = WebApiStandin::LoadOrCreateCa(options.stateDir, &created);
        std::fprintf(stderr, "webapi_standin: %s CA %s\n", created ? "made" : "using",
                     WebApiStandin::CaCertificatePath(options.stateDir).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webapi_standin: %s\n", e.what());
        return 1;
    }
    if (!options.brokerCert.empty()) {
        try {
            WebApiStandin::WriteServerCertificate(ca, options.brokerCert);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "webapi_standin: %s\n", e.what());
            return 1;
        }
    }
    if (options.initOnly) {
        std::printf("%s\n", WebApiStandin::CaCertificatePath(options.stateDir).c_str());
        return 0;
    }

    WebApiStandin::CertificateAndKey serverCert;
    try {
        serverCert = WebApiStandin::IssueServerCertificate(ca);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webapi_standin: %s\n", e.what());
        return 1;
    }

    // SIGINT and SIGTERM are taken by a thread of their own (below), not by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    X509* cert = serverCert.cert.get();
    EVP_PKEY* key = serverCert.key.get();
    httplib::SSLServer server([cert, key](SSL_CTX& ctx) {
        if (SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1) return false;
        if (SSL_CTX_use_certificate(&ctx, cert) != 1) return false;
        if (SSL_CTX_use_PrivateKey(&ctx, key) != 1) return false;
        return SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!server.is_valid()) {
        std::fprintf(stderr, "webapi_standin: TLS set-up failed\n");
        return 1;
    }

    WebApiStandin::WebApi api(options.settings);
    // What a casting (or live-video) session sent, once it ends.
    api.Rtc().SetSessionEndedHandler([](const WebApiStandin::Tandrel::SessionInfo& info) {
        if (info.videoFrames == 0) return;
        std::printf("casting: the media service received %llu video frames of %dx%d\n",
                    static_cast<unsigned long long>(info.videoFrames), info.videoWidth,
                    info.videoHeight);
        std::fflush(stdout);
    });
    std::unique_ptr<PushPublisher> push;
    if (options.pushPort != 0) {
        try {
            push = std::make_unique<PushPublisher>(
                WebApiStandin::CaCertificatePath(options.stateDir), options.pushPort);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "webapi_standin: %s\n", e.what());
            return 1;
        }
        PushPublisher* publisher = push.get();
        api.SetPushSender([publisher](const std::string& token, const std::string& envelope) {
            publisher->Publish(token, envelope);
        });
    }
    int port = options.port;
    auto handle = [&api, &port](const httplib::Request& req, httplib::Response& res) {
        WebApiStandin::Reply reply;
        try {
            reply = api.Handle(ToCall(req, port));
        } catch (const std::exception& e) {
            reply.status = 500;
            reply.body = "{\"error\":{\"message\":\"internal error\",\"code\":1}}";
        }
        res.status = reply.status;
        res.set_content(reply.body, "application/json");
        // Tokens and passwords travel in headers and bodies only; the line shows neither.
        std::fprintf(stderr, "webapi_standin: %s %s -> %d\n", req.method.c_str(), req.path.c_str(),
                     reply.status);
    };
    server.set_keep_alive_timeout(1);
    // A reply's head and body are written separately: with Nagle's algorithm on, each call
    // would wait for the client's delayed acknowledgement (about 40 ms).
    server.set_tcp_nodelay(true);
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Delete(".*", handle);

    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "webapi_standin: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    if (!options.portFile.empty()) {
        const std::string temp = options.portFile + ".tmp";
        {
            std::ofstream out(temp);
            out << port << "\n";
        }
        std::rename(temp.c_str(), options.portFile.c_str());
    }
    std::printf("listening on https://127.0.0.1:%d\n", port);
    std::fflush(stdout);

    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const bool listened = server.listen_after_bind();
    // A failure of the listener itself: wake the stopper so it can be joined.
    if (!listened) kill(getpid(), SIGTERM);
    stopper.join();
    std::fprintf(stderr, "webapi_standin: stopped after %zu heartbeats\n", api.HeartbeatCount());
    return listened ? 0 : 1;
}
