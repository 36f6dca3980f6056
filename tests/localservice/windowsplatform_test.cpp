// The local-service back end's start-up facts, settings and event logging against the stand-in
// service.

#include "localservice/windowsplatform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "localservice/localservicefixture.h"
#include "localservice/localservicesettings.h"
#include "standalonesettings_values.h"

using namespace QVNTest;
using QVN::Platform::WindowsPlatform;

namespace {

// Exercises WindowsPlatform against a scripted service and a settings file. A typical test scripts
// the replies, builds a platform, calls it, then checks both what came back and the request the
// service recorded, compared as compact JSON text. Start-up facts wait for their reply, while log
// events and stored credentials are sent without waiting, so those tests poll before they look.
// Settings come from a file that the tests rewrite, with the environment taking precedence over
// it.
std::string Compact(const Json::Value& value) {
    return QVN::Platform::WriteJsonCompact(value);
}

}  // namespace

class LocalServicePlatform : public LocalServiceTest {};

// Each getter has its own way of saying that there is no service: a null user id, an error result
// with code 1, a false flag, or credentials that are none. None of them throws.
TEST_F(LocalServicePlatform, WithoutTheServiceStartUpFactsFallBackAndTheFirstRequestConnects) {
    DiagnosticCapture diagnostics;
    WindowsPlatform platform(kAppId, "Native");
    EXPECT_EQ(platform.GetUserID(), nullptr);
    EXPECT_TRUE(diagnostics.Contains("GetUserID failed: Wex not connected"));
    QVN::Platform::Result<std::string> token = platform.GetAccessToken();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error->code, 1);
    EXPECT_EQ(token.error->message, "Wex not connected");
    EXPECT_FALSE(platform.GetLanguageTag().ok());
    EXPECT_FALSE(platform.GetVGValue("quiven_enable_p2p_dtx"));
    EXPECT_TRUE(platform.GetZvnsCredentials().IsNone());
    EXPECT_TRUE(
        diagnostics.Contains("Failed to fetch ZVNS credentials from WEX: Wex not connected"));

    // The service comes up later: the next request reaches it.
    StartService(Script().Answer("/library/auth/get_app_viewer_id", Parsed(R"({"value": "99"})")));
    // This is the same object that failed above, so neither the failed connection nor the null
    // user id may be remembered as final.
    ASSERT_NE(platform.GetUserID(), nullptr);
    EXPECT_STREQ(platform.GetUserID(), "99");
}

TEST_F(LocalServicePlatform, IdentityTokenAndFixedFacts) {
    StartService(
        Script()
            .Answer("/library/auth/get_scoped_token", Parsed(R"({"value": "tok-1"})"))
            .Answer("/library/auth/get_app_viewer_id", Parsed(R"({"value": "4242"})"))
            .Answer("/localization/get_language_tag", Parsed(R"({"languageTag": "de_DE"})")));
    WindowsPlatform platform(kAppId, "Native");
    EXPECT_EQ(platform.GetUserAgent(),
              "QVNPlatform/1.42.0.0 [ZVAN/1234;PLATFORM/WINDOWS;ENGINE/Native;]");
    EXPECT_EQ(*platform.GetAccessToken().value, "tok-1");
    // The app id travels as a JSON string, not as a number.
    EXPECT_EQ(Compact(OnlyData("/library/auth/get_scoped_token")), R"({"app_id":"1234"})");
    EXPECT_STREQ(platform.GetUserID(), "4242");
    EXPECT_EQ(*platform.GetLanguageTag().value, "de_DE");
    EXPECT_EQ(Compact(OnlyData("/localization/get_language_tag")), "{}");
    // From here to the cloud storage check the script holds no replies for these facts; the
    // platform answers them by itself.
    EXPECT_STREQ(platform.GetPackageName(), QVN_SETTING_PACKAGE_NAME);
    EXPECT_FALSE(platform.IsPartyChatSupported());
    EXPECT_FALSE(platform.GetInitialAudioFlag());
    EXPECT_EQ(platform.GetLaunchDetails(), nullptr);
    EXPECT_NE(platform.GetCloudStoragePlatform(), nullptr);
    // A second id and engine name show that both parts of the string come from the constructor's
    // arguments.
    EXPECT_EQ(WindowsPlatform("5", "Unreal").GetUserAgent(),
              "QVNPlatform/1.42.0.0 [ZVAN/5;PLATFORM/WINDOWS;ENGINE/Unreal;]");
}

// A reply that arrives but holds a number where text belongs is not converted to "5"; it gives an
// error with the same code as a missing connection, so only the message tells the two apart.
TEST_F(LocalServicePlatform, LanguageTagOfAnotherTypeIsAnError) {
    StartService(
        Script().Answer("/localization/get_language_tag", Parsed(R"({"languageTag": 5})")));
    WindowsPlatform platform(kAppId, "Native");
    QVN::Platform::Result<std::string> tag = platform.GetLanguageTag();
    ASSERT_FALSE(tag.ok());
    EXPECT_EQ(tag.error->code, 1);
    EXPECT_EQ(tag.error->message, "Invalid return value for get_language_tag");
}

TEST_F(LocalServicePlatform, ApiBaseUrlIsAskedForOnce) {
    const std::string defaultUrl = QVN_SETTING_DEFAULT_API_BASE_URL;
    const size_t dot = defaultUrl.find('.');
    struct Case {
        const char* sandbox;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", defaultUrl},
        {"sandbox7.", defaultUrl.substr(0, dot + 1) + "sandbox7." + defaultUrl.substr(dot + 1)},
        // A name that would move the host elsewhere is not used.
        {"evil.example/", defaultUrl},
        {"x@evil.example#", defaultUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sandbox);
        Json::Value value(Json::objectValue);
        value["value"] = c.sandbox;
        StartService(Script().Answer("/sandbox/get", value));
        WindowsPlatform platform(kAppId, "Native");
        EXPECT_EQ(std::string(platform.GetApiBaseUrl()), c.expected);
        EXPECT_EQ(std::string(platform.GetApiBaseUrl()), c.expected);
        // Two calls and one request: the platform keeps its first answer. A new platform per row
        // is therefore needed for the next sandbox name to be asked for.
        EXPECT_EQ(Received("/sandbox/get").size(), 1u);
    }
    // An error reply gives the default too.
    StartService(Script().On("/sandbox/get", {ErrorResponse(2, "no sandbox")}));
    EXPECT_EQ(std::string(WindowsPlatform(kAppId, "Native").GetApiBaseUrl()), defaultUrl);
}

TEST_F(LocalServicePlatform, FeatureFlags) {
    struct Case {
        const char* reply;
        bool expected;
        // True where "projects" is not an array. An empty array is a valid reply meaning no, and
        // must not be logged as an error.
        bool wrongType;
    };
    // A flag is on for the boolean true or the exact lower-case text "true"; "TRUE" counts as off.
    // A malformed reply is also off, so a caller cannot tell it from a real no except through the
    // log.
    const std::vector<Case> cases = {
        {R"({"projects": [{"isPassing": true}]})", true, false},
        {R"({"projects": [{"isPassing": "true"}]})", true, false},
        {R"({"projects": []})", false, false},
        {R"({"projects": [{"isPassing": "TRUE"}]})", false, false},
        {R"({"projects": [{"isPassing": false}]})", false, false},
        {R"({"projects": {}})", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        StartService(Script().Answer("/features/check", Parsed(c.reply)));
        // A fresh capture per row keeps a message logged for one reply from satisfying the check
        // for another.
        DiagnosticCapture diagnostics;
        WindowsPlatform platform(kAppId, "Native");
        EXPECT_EQ(platform.GetVGValue("quiven_enable_p2p_dtx"), c.expected);
        EXPECT_EQ(Compact(OnlyData("/features/check")),
                  R"({"projects":["quiven_enable_p2p_dtx"]})");
        // Comparing with wrongType checks both directions: the message must appear for the
        // malformed reply and must be absent for the others.
        EXPECT_EQ(diagnostics.Contains(
                      "WEX response error [WindowsPlatform::GetVGValue]: incorrect payload type"),
                  c.wrongType);
    }
    StartService(Script().On("/features/check", {ErrorResponse(1, "down")}));
    DiagnosticCapture diagnostics;
    // An error reply reads as false, and the service's own text, "down", ends up in the log.
    EXPECT_FALSE(WindowsPlatform(kAppId, "Native").GetVGValue("f"));
    EXPECT_TRUE(diagnostics.Contains("WEX response error [WindowsPlatform::GetVGValue]: down"));
}

TEST_F(LocalServicePlatform, PushCredentials) {
    struct Case {
        const char* reply;
        bool present;
        int64_t key;
    };
    // The key must be JSON text that starts with a number. Leading blanks are skipped and reading
    // stops at the first character that is no digit, so " -12tail" gives -12. The bare number 123
    // is refused for its type, and 99999999999999999999 because it is above the int64_t maximum of
    // 9223372036854775807. A missing secret makes the whole set none, even with a good key.
    const std::vector<Case> cases = {
        {R"({"connection_key": "123", "connection_secret": "s", "device_id": "d"})", true, 123},
        {R"({"connection_key": " -12tail", "connection_secret": "s", "device_id": "d"})", true,
         -12},
        {R"({"connection_key": 123, "connection_secret": "s", "device_id": "d"})", false, 0},
        {R"({"connection_key": "123", "device_id": "d"})", false, 0},
        // Not a number, or out of range: not set, no exception.
        {R"({"connection_key": "abc", "connection_secret": "s", "device_id": "d"})", false, 0},
        {R"({"connection_key": "99999999999999999999", "connection_secret": "s",
             "device_id": "d"})",
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        StartService(Script().Answer("/library/get_zvns_credentials", Parsed(c.reply)));
        DiagnosticCapture diagnostics;
        WindowsPlatform platform(kAppId, "Native");
        QVN::ZVNS::Credentials credentials = platform.GetZvnsCredentials();
        EXPECT_EQ(!credentials.IsNone(), c.present);
        if (c.present) {
            EXPECT_EQ(credentials, QVN::ZVNS::Credentials(c.key, "s", "d"));
        } else {
            // The same message covers a missing field, a wrong type and an unreadable key, so it
            // does not say which of them was at fault.
            EXPECT_TRUE(diagnostics.Contains("ZVNS credentials not set or invalid format"));
        }
        EXPECT_EQ(Compact(OnlyData("/library/get_zvns_credentials")), R"({"app_id":"1234"})");
    }
}

TEST_F(LocalServicePlatform, StoringPushCredentialsIsSentWithoutWaiting) {
    StartService(Script().On("/library/set_zvns_credentials", {ErrorResponse(1, "refused")}));
    DiagnosticCapture diagnostics;
    WindowsPlatform platform(kAppId, "Native");
    // The call gives no result to check. A refusal by the service shows up later and only as a
    // diagnostic, which is why the test polls for it.
    platform.SetZvnsCredentials(QVN::ZVNS::Credentials(-7, "sec", "dev"));
    ASSERT_TRUE(QVNTest::WaitUntil(
        [&] { return diagnostics.Contains("Failed to set ZVNS credentials: refused"); }));
    // The key -7 is sent as the text "-7", the same form that GetZvnsCredentials requires when it
    // reads a key back.
    EXPECT_EQ(
        Compact(OnlyData("/library/set_zvns_credentials")),
        R"({"app_id":"1234","connection_key":"-7","connection_secret":"sec","device_id":"dev"})");
}

TEST_F(LocalServicePlatform, LoggingSwitchesFromTheSettingsFile) {
    struct Case {
        const char* settings;
        int32_t level;
    };
    // The results fit keeping the two lowest bits of the number: 4 is binary 100 and gives 0, 7 is
    // binary 111 and gives 3. A missing setting and one that is no number both give level 1.
    // Blanks around the equals sign, comment lines and hexadecimal are accepted.
    const std::vector<Case> cases = {
        {"", 1},
        {"PlatformWEXLoggingEnabled=4\n", 0},
        {"# comment\nPlatformWEXLoggingEnabled = 7\n", 3},
        {"PlatformWEXLoggingEnabled=0x2\n", 2},
        {"PlatformWEXLoggingEnabled=yes\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        EXPECT_EQ(WindowsPlatform(kAppId, "Native").GetWexLogLevel(), c.level);
    }
    // The environment overrides the file.
    setenv("QVN_PlatformWEXLoggingEnabled", "3", 1);
    // The file still holds "yes" from the last row, which gives 1, so a 3 can only come from the
    // environment.
    EXPECT_EQ(WindowsPlatform(kAppId, "Native").GetWexLogLevel(), 3);
    // Must be removed before the next check, or the variable would go on answering 3 whatever
    // happens to the file.
    unsetenv("QVN_PlatformWEXLoggingEnabled");

    // No settings file: level 1, and the failed open is said.
    setenv("QVN_LOCALSERVICE_SETTINGS_FILE", (dir_.path() + "/missing.conf").c_str(), 1);
    DiagnosticCapture diagnostics;
    EXPECT_EQ(WindowsPlatform(kAppId, "Native").GetWexLogLevel(), 1);
    EXPECT_TRUE(diagnostics.Contains("Failed to open root registry key"));
}

// One platform lives through both rewrites, so a value kept from construction or from an earlier
// call would fail here. Without the setting the answer is off.
TEST_F(LocalServicePlatform, WebRtcLoggingIsReadAtEveryCall) {
    WindowsPlatform platform(kAppId, "Native");
    EXPECT_FALSE(platform.IsWebRtcLoggingEnabled());
    WriteSettings("PlatformWebrtcLoggingEnabled=1\n");
    EXPECT_TRUE(platform.IsWebRtcLoggingEnabled());
    WriteSettings("PlatformWebrtcLoggingEnabled=0\n");
    EXPECT_FALSE(platform.IsWebRtcLoggingEnabled());
}

TEST_F(LocalServicePlatform, ConsoleLinesFollowTheLevel) {
    StartService(Script());
    struct Case {
        const char* settings;
        bool sent;
        bool logToConsole;
        bool consoleOnly;
    };
    // At level 1, the default, a line is sent with both console flags set. Level 2 clears both and
    // level 3 sets only log_to_console. The value 4 gives level 0, where nothing is sent and the
    // line goes to the local diagnostics instead.
    const std::vector<Case> cases = {
        {"", true, true, true},
        {"PlatformWEXLoggingEnabled=2", true, false, false},
        {"PlatformWEXLoggingEnabled=3", true, true, false},
        {"PlatformWEXLoggingEnabled=4", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        DiagnosticCapture diagnostics;
        // One service runs through all the rows and its record keeps growing, so each row counts
        // from where the one before left off.
        const size_t before = Received("/logging/logevent").size();
        {
            WindowsPlatform platform(kAppId, "Native");
            platform.LogToConsole("[tag] hello");
            if (c.sent) {
                ASSERT_TRUE(QVNTest::WaitUntil(
                    [&] { return Received("/logging/logevent").size() == before + 1; }));
                const Json::Value event = Received("/logging/logevent").back()["requestData"];
                // The order in which members are added does not matter: a Json::Value object keeps
                // its keys sorted, so equal contents give equal text.
                Json::Value expected(Json::objectValue);
                expected["console_only"] = c.consoleOnly;
                expected["event_type"] = "wex_console";
                expected["log_channel"] = "QuivenApps";
                expected["log_level"] = "Info";
                expected["log_to_console"] = c.logToConsole;
                expected["message"] = "[tag] hello";
                expected["name"] = "quiven_platform_event";
                expected["source_app_id"] = "1234";
                EXPECT_EQ(Compact(event), Compact(expected));
            } else {
                EXPECT_TRUE(diagnostics.Contains("[tag] hello"));
            }
        }
        if (!c.sent) {
            // Counted after the platform has been destroyed, when it can no longer send a line
            // that was still pending.
            EXPECT_EQ(Received("/logging/logevent").size(), before);
        }
    }
}

TEST_F(LocalServicePlatform, ConsoleLinesNeverWaitForAServiceThatStoppedAnswering) {
    StartService(Script());
    WriteSettings("");  // level 1: console lines go to the service
    DiagnosticCapture diagnostics;
    auto platform = std::make_unique<WindowsPlatform>(kAppId, "Native");
    platform->LogToConsole("first");
    // Waiting for this line makes sure that the connection works before the service is stopped;
    // otherwise the test might only exercise a failed connection.
    ASSERT_TRUE(QVNTest::WaitUntil([&] { return Received("/logging/logevent").size() == 1; }));

    // Runs `work` on another thread while the service is stopped (alive, answering nothing);
    // true when it came back without the service.
    auto returnsWhileStopped = [&](const std::function<void()>& work) {
        // A stopped process keeps its sockets open, so a sender gets no error as it would from a
        // dead one; a call that waits for the service would simply hang.
        kill(service_->pid(), SIGSTOP);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done.store(true);
        });
        // Has to be read before the service is resumed, since a blocked call could then finish and
        // look as if it had never waited.
        const bool returned = QVNTest::WaitUntil([&] { return done.load(); });
        // Comes before the join: if the work really is blocked on the service, only a running
        // service lets the worker end, and the join would otherwise hang the test.
        kill(service_->pid(), SIGCONT);
        worker.join();
        return returned;
    };

    // More lines than the queue holds: the thread that logs goes on; what does not fit is
    // dropped and counted.
    constexpr int kLines = 3000;
    EXPECT_TRUE(returnsWhileStopped([&] {
        for (int i = 0; i < kLines; ++i)
            platform->LogToConsole(("line " + std::to_string(i)).c_str());
    })) << "a thread that logs waited for the service";
    uint64_t dropped = 0;
    // Counts only the numbered lines. The earlier "first" and the "Dropped" reports arrive at the
    // same endpoint and would spoil the sum.
    auto delivered = [&] {
        size_t lines = 0;
        for (const auto& request : Received("/logging/logevent")) {
            if (request["requestData"]["message"].asString().rfind("line ", 0) == 0) ++lines;
        }
        return lines;
    };
    ASSERT_TRUE(QVNTest::WaitUntil(
        [&] {
            // Each report counts the lines dropped since the one before; the queue may have
            // made room (and reported) while the logging thread was still at it.
            dropped = 0;
            // The captured texts are read from the start at each poll, so the sum has to begin at
            // zero each time or earlier reports would be counted again.
            for (const auto& line : diagnostics.Texts()) {
                unsigned long long n = 0;
                if (std::sscanf(line.c_str(), "Dropped %llu console lines", &n) == 1) dropped += n;
            }
            // Every line must be accounted for exactly once: 2000 delivered, for example, needs
            // 1000 reported as dropped. Requiring a drop also proves that the queue really
            // overflowed.
            return dropped > 0 && delivered() + dropped == kLines;
        },
        60000))
        << "delivered " << delivered() << ", dropped " << dropped;
    // The gap is said to the service as well, in order, before the lines after it.
    bool gapSent = false;
    for (const auto& request : Received("/logging/logevent")) {
        if (request["requestData"]["message"].asString().rfind("Dropped ", 0) == 0) gapSent = true;
    }
    EXPECT_TRUE(gapSent);

    // Nor does the teardown wait for a stopped service.
    EXPECT_TRUE(returnsWhileStopped([&] {
        // Gives the platform something to send just before it is destroyed. The reset happens on
        // the worker thread, so a destructor that waits shows up as a false result instead of
        // hanging the test.
        platform->LogToConsole("last");
        platform.reset();
    })) << "the teardown waited for the service";
}

TEST_F(LocalServicePlatform, EventsCarryTheirPairsWithoutSecrets) {
    StartService(Script());
    DiagnosticCapture diagnostics;
    WindowsPlatform platform(kAppId, "Native");
    // The pairs cover the merging rules. An empty or null key is left out, a null value becomes
    // empty text, and the later of two equal keys wins, so "a" ends as "2". An "event_type" pair
    // replaces the name passed to the call, whereas a "name" pair loses to the fixed event name.
    const qvnLogItem items[] = {{"event_type", "custom"},
                                {"", "left out"},
                                {nullptr, "left out"},
                                {"a", "1"},
                                {"a", "2"},
                                {"access_token", "secret-token"},
                                {"name", "overwritten"},
                                {"empty", nullptr}};
    platform.LogAppEvent("my_event", items, sizeof(items) / sizeof(items[0]));
    // Passes just the single pair "a" = "1". With no "event_type" among the pairs, the call's
    // first argument becomes the event type.
    platform.LogPlatformEvent("platform_type", items + 3, 1);
    // A null array is reported and sends nothing, even with a count of 3, which is why exactly two
    // requests are awaited below.
    platform.LogAppEvent("nothing", nullptr, 3);
    ASSERT_TRUE(QVNTest::WaitUntil([&] { return Received("/logging/logevent").size() == 2; }));
    EXPECT_TRUE(diagnostics.Contains("Trying to log an event with a null value array"));
    std::vector<Json::Value> events = Received("/logging/logevent");
    // The two sends may arrive in either order.
    if (events[0]["requestData"]["name"].asString() != "quiven_app_event") {
        // Puts the app event first, so that the checks below can rely on fixed positions.
        std::swap(events[0], events[1]);
    }
    const Json::Value app = events[0]["requestData"];
    EXPECT_EQ(app["event_type"].asString(), "custom");
    EXPECT_EQ(app["a"].asString(), "2");
    EXPECT_EQ(app["name"].asString(), "quiven_app_event");
    EXPECT_EQ(app["empty"].asString(), "");
    EXPECT_FALSE(app.isMember(""));
    // The key may stay in the event, but its value must not be the original one.
    EXPECT_NE(app["access_token"].asString(), "secret-token");
    // App events ask for no console output, unlike the lines from LogToConsole at the default
    // level.
    EXPECT_FALSE(app["log_to_console"].asBool());
    EXPECT_FALSE(app["console_only"].asBool());
    const Json::Value platformEvent = events[1]["requestData"];
    EXPECT_EQ(platformEvent["event_type"].asString(), "platform_type");
    EXPECT_EQ(platformEvent["name"].asString(), "quiven_platform_event");
}

TEST_F(LocalServicePlatform, SettingsReaderRejectsWhatIsNoNumber) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // The whole text after the equals sign has to be one unsigned 32-bit number, decimal or 0x
    // hexadecimal. 4294967295 is the largest accepted, and one more is refused, not wrapped; so is
    // -1. "1 2" fails because of what follows the first number. Names must match in full, so "V2"
    // does not answer for "V", and the setting may stand on a later line.
    const std::vector<Case> cases = {
        {"V=12", true, 12},         {"V=0xff", true, 255},     {"V=4294967295", true, 4294967295u},
        {"V=4294967296", false, 0}, {"V=-1", false, 0},        {"V=", false, 0},
        {"V=1 2", false, 0},        {"W=1\nV=0x10", true, 16}, {"V2=3", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteSettings(c.text);
        uint32_t value = 0;
        EXPECT_EQ(QVN::Platform::ReadSettingDword("V", value, nullptr), c.ok);
        // The value is compared only after a successful read; what a failed read leaves in it is
        // not part of the check.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}
