/*
 * Runs a Context over a scripted FakePlatform and checks both directions of the wiring: the
 * questions that initialization asks, and the log lines, events and token requests that reach the
 * back end afterwards. Answers are scripted on the fake before InitializeWith takes it over, since
 * initialization already consumes some of them. Tests that inspect recorded calls keep a raw
 * pointer from before the move. A GlobalContextScope is the first local in each test, so it is
 * destroyed after everything else the test set up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audiomanager.h"
#include "base/log.h"
#include "base/requeststopwatch.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "support/fakeplatform.h"
#include "support/runtimefakes.h"
#include "webapi/skeinapiaccess.h"

using QVN::Platform::Context;
using QVN::Platform::Error;
using QVN::Platform::ThreadPoolRequestProcessors;

namespace {

// Replaces the service factory in the prepared components with MakeContextServices, so that the
// token and base URL tests go through those services to the fake. Ownership of the fake passes to
// the components; moving a unique_ptr does not move the object, so a raw pointer taken earlier
// still refers to it.
Context* InitializeWith(std::unique_ptr<FakePlatform> fake) {
    QVN::Platform::ContextComponents components = BackendComponents(3, std::move(fake));
    components.makeServices = &QVN::Platform::MakeContextServices;
    return Context::CreateAndInitialize(std::make_unique<ThreadPoolRequestProcessors>(1, 1),
                                        std::move(components));
}

// Puts the default sink back for the test and the previous one afterwards.
class DefaultSinkScope {
public:
    // The member initializer runs before the body, so the current sink is saved before the reset
    // replaces it.
    DefaultSinkScope() : previous_(QVN::Platform::GetLogFunction()) {
        QVN::Platform::ResetLogFunction();
    }
    ~DefaultSinkScope() { QVN::Platform::SetLogFunction(previous_); }

private:
    qvnLogFunction previous_;
};

}  // namespace

// Initialization asks the back end in a fixed order and keeps its language tag.
TEST(BackendWiring, InitializationQuestionsAndLanguageTag) {
    GlobalContextScope scope;
    auto fake = std::make_unique<FakePlatform>();
    FakePlatform* platform = fake.get();
    fake->SetResultAnswer("GetLanguageTag", FakePlatform::ResultAnswer::Text("en-US-u-rg-uszzzz"));
    Context* context = InitializeWith(std::move(fake));
    EXPECT_EQ(context->GetLanguageTag(), "en-US-u-rg-uszzzz");

    std::vector<std::string> asked;
    for (const auto& call : platform->Calls()) asked.push_back(call.operation);
    const std::vector<std::string> expected = {"IsWebRtcLoggingEnabled", "GetVGValue",
                                               "CreateAudioRecord", "IsPartyChatSupported",
                                               "GetLanguageTag"};
    // Comparing the whole vector makes an extra, missing or reordered question fail, not only a
    // wrong one.
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(platform->CallsOf("GetVGValue").at(0).args,
              std::vector<std::string>{"quiven_enable_p2p_dtx"});
}

TEST(BackendWiring, FailedLanguageTagLeavesItEmpty) {
    GlobalContextScope scope;
    auto fake = std::make_unique<FakePlatform>();
    fake->SetResultAnswer("GetLanguageTag",
                          FakePlatform::ResultAnswer::Fail(QVN::Platform::NotSupportedError()));
    Context* context = InitializeWith(std::move(fake));
    // A failed tag answer is not fatal: the Context still counts as initialized and the tag reads
    // as empty text.
    EXPECT_TRUE(context->IsInitialized());
    EXPECT_EQ(context->GetLanguageTag(), "");
}

// With an initialized Context the default sink hands "[tag] text" to the back end, and
// timing events reach its event log; without one the lines go elsewhere.
TEST(BackendWiring, LogLinesAndEventsReachTheBackEnd) {
    GlobalContextScope scope;
    // Declared after the Context scope and therefore destroyed first, so the previous sink is back
    // before that scope ends.
    DefaultSinkScope sink;
    auto fake = std::make_unique<FakePlatform>();
    FakePlatform* platform = fake.get();
    InitializeWith(std::move(fake));

    // The tag is the file name without directory and extension, so this call becomes "[somefile]
    // hello 5".
    QVN::Platform::Log("src/core/somefile.cpp", "hello %d", 5);
    { RequestStopwatch stopwatch("SomeRequest", 0, "request_stopwatch", {}); }

    // Searched rather than compared as a whole, because other lines may have been logged as well.
    const auto lines = platform->ConsoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[somefile] hello 5"), lines.end());
    bool sawEvent = false;
    for (const auto& event : platform->PlatformEvents()) {
        if (event.type != "request_stopwatch") continue;
        sawEvent = true;
        std::map<std::string, std::string> items(event.items.begin(), event.items.end());
        // Indexing a map inserts an empty value for an absent key, so a missing name fails the
        // comparison. The elapsed time varies from run to run, so only its presence is checked.
        EXPECT_EQ(items["request_name"], "SomeRequest");
        EXPECT_EQ(items.count("stopwatch_time"), 1u);
    }
    EXPECT_TRUE(sawEvent);
}

// The web-API access object: the back end's base URL as it is, the token or an empty text.
TEST(BackendWiring, SkeinApiAccess) {
    GlobalContextScope scope;
    auto fake = std::make_unique<FakePlatform>();
    FakePlatform* platform = fake.get();
    fake->settings.apiBaseUrl = "https://graph.example.test";
    fake->SetResultAnswer("GetAccessToken",
                          FakePlatform::ResultAnswer::Fail(Error(1, "no token", -1, "")));
    Context* context = InitializeWith(std::move(fake));
    QVN::Platform::SkeinApiAccessInterface& access = *context->GetSkeinApiAccess();

    EXPECT_EQ(access.GetBaseUrl(), "https://graph.example.test");
    EXPECT_EQ(access.GetAccessToken(), "");
    EXPECT_EQ(access.GetAccessToken(), "");
    EXPECT_EQ(platform->CallCount("GetAccessToken"), 2u);  // failures are not cached

    platform->SetResultAnswer("GetAccessToken", FakePlatform::ResultAnswer::Text("tok"));
    EXPECT_EQ(access.GetAccessToken(), "tok");
    // The back end would still answer "tok", so reading "other" shows that a token set on the
    // Context takes precedence.
    context->SetAccessToken("other");
    EXPECT_EQ(access.GetAccessToken(), "other");
}
