// Test Contexts: the built-in test identities, per-user Contexts side by side, the base test
// Context, the reset and teardown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "messages/unitymode.h"
#include "models/testuser.h"
#include "qvn_Context.h"
#include "qvn_Message.h"
#include "qvn_Unity.h"
#include "standalone/teststandaloneplatform.h"
#include "support/logcapture.h"
#include "support/testplatformfixture.h"
#include "testidentities_values.h"
#include "testsupport/integrationtestutils.h"

using namespace QVN::Platform;

namespace {

// Compared as a whole string, both for user Contexts without a current Context and for a missing
// base test Context.
constexpr const char* kNotInitialized = "Context::Get: Called before context was initialized";

// Returns the text of whatever standard exception `f` throws. Platform exceptions and plain
// runtime errors are both caught here, so a test that cares about the exact type needs its own
// handlers.
template <class F>
std::string ThrownText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace

using TestContexts = TestPlatformFixture;

TEST_F(TestContexts, InitTestPlatformBuildsTheIdentitysContextAndMakesItTheBase) {
    struct IdentityCase {
        int32_t sdkType;
        uint64_t applicationId;
        const char* token;
    };
    const IdentityCase cases[] = {
        {0, QVN_SETTING_TEST_APP_ID_0, QVN_SETTING_TEST_APP_TOKEN_0},
        {1, QVN_SETTING_TEST_APP_ID_1, QVN_SETTING_TEST_APP_TOKEN_1},
    };
    for (const IdentityCase& c : cases) {
        // The fixture's records grow with each back end built, so they are emptied for the size
        // checks to hold in both passes.
        made.clear();
        userAgents.clear();
        InitTestPlatform(c.sdkType);

        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].applicationId, c.applicationId);
        EXPECT_EQ(made[0].tokenText, c.token);
        EXPECT_FALSE(made[0].partyChat);
        ASSERT_EQ(userAgents.size(), 1u);
        // The expected agent contains the application id, which ties the HTTP client to this
        // identity's back end and not to the one of the previous pass.
        EXPECT_EQ(userAgents[0], "test-agent/" + std::to_string(c.applicationId))
            << "the HTTP client sends the back end's user agent";

        Context* context = Context::GetPublished();
        ASSERT_NE(context, nullptr);
        EXPECT_TRUE(context->IsInitialized());
        EXPECT_EQ(GetBaseTestContext(), context);
        EXPECT_EQ(context->GetUserId(), 0u);
        EXPECT_EQ(context->GetNetworking(), nullptr);
        EXPECT_EQ(context->GetNotificationHandler(), nullptr);
        EXPECT_TRUE(context->GetAudioManager()->GetFirstFlag()) << "from GetInitialAudioFlag";
        EXPECT_TRUE(context->GetAudioManager()->IsHeadsetMounted());

        // The reset must come before the next identity: while a Context is published,
        // InitTestPlatform keeps it, and the second pass would examine the first identity's
        // Context.
        ResetTestPlatform();
        EXPECT_EQ(Context::GetPublished(), nullptr);
        EXPECT_EQ(GetBaseTestContext(), nullptr);
    }
}

TEST_F(TestContexts, UnknownSdkTypeBuildsNothing) {
    // The values on either side of the valid types 0 and 1.
    for (int32_t type : {2, -1}) {
        try {
            InitTestPlatform(type);
            ADD_FAILURE() << "no exception for type " << type;
        } catch (const QVNPlatformException&) {
            ADD_FAILURE() << "a plain runtime error is expected";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown SdkType");
        }
    }
    // The type is rejected before a back end is built or anything is published.
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(Context::GetPublished(), nullptr);
    EXPECT_EQ(GetBaseTestContext(), nullptr);
}

// Both identities end up with the Context already current (the creation keeps the published
// one); it must stay registered once and be destroyed once.
TEST_F(TestContexts, RepeatedInitKeepsOneRegisteredContext) {
    InitTestPlatform(0);
    Context* first = Context::GetPublished();
    InitTestPlatform(0);
    InitTestPlatform(1);
    EXPECT_EQ(Context::GetPublished(), first);
    EXPECT_EQ(GetBaseTestContext(), first);
    EXPECT_TRUE(first->IsInitialized());
    ResetTestPlatform();  // ASan reports a second destruction
    EXPECT_EQ(Context::GetPublished(), nullptr);
}

TEST_F(TestContexts, TeardownAfterInitTestPlatformDestroysTheContextOnce) {
    InitTestPlatform(0);
    ASSERT_NE(GetBaseTestContext(), nullptr);
    // The teardown export's path, without its 3-second wait.
    Context::TeardownGlobal(std::chrono::milliseconds(0));
    EXPECT_EQ(Context::GetPublished(), nullptr);
    // The teardown does not go through ResetTestPlatform, yet the base pointer must be cleared
    // with it.
    EXPECT_EQ(GetBaseTestContext(), nullptr) << "no pointer to the destroyed Context is left";
    ResetTestPlatform();  // the registry no longer owns it: nothing is destroyed twice

    InitTestPlatform(0);  // and the identity can be set up again
    EXPECT_TRUE(Context::GetPublished()->IsInitialized());
}

TEST_F(TestContexts, UserContextsAreBuiltOnceAndLiveSideBySide) {
    InitTestPlatform(0);
    Context* base = Context::GetPublished();
    // Drops the base Context's record, so that index 0 is alice and index 1 is bob.
    made.clear();

    const std::string alice = "alice-token";
    const std::string bob = "bob-token";
    // The first argument becomes the back end's application id and the last its party chat flag,
    // as the records below show. Creating a user's Context must switch the current one for a
    // while, so the published Context is compared after each call.
    Context* aliceContext = GetTestContextForUser(0, alice.c_str(), false);
    EXPECT_EQ(Context::GetPublished(), base) << "the caller's Context stays current";
    EXPECT_EQ(GetTestContextForUser(0, alice.c_str(), false), aliceContext);
    EXPECT_EQ(Context::GetPublished(), base);
    Context* bobContext = GetTestContextForUser(5, bob.c_str(), true);
    EXPECT_EQ(Context::GetPublished(), base);

    ASSERT_EQ(made.size(), 2u) << "alice's Context is built once";
    EXPECT_EQ(made[0].applicationId, 0u);
    EXPECT_EQ(made[0].token, alice.c_str());
    EXPECT_FALSE(made[0].partyChat);
    EXPECT_EQ(made[1].applicationId, 5u);
    EXPECT_TRUE(made[1].partyChat);
    // Three calls but two waits: the repeated lookup for alice returns the registered Context
    // without waiting again.
    EXPECT_EQ(pushWaits, (std::vector<int>{10, 10})) << "each new Context waits for its token";

    ASSERT_NE(aliceContext, bobContext);
    ASSERT_NE(aliceContext, base);
    for (Context* c : {aliceContext, bobContext}) {
        EXPECT_TRUE(c->IsInitialized());
        // Both users report the same id here, so the Contexts are told apart by their pointers.
        EXPECT_EQ(c->GetUserId(), 77u);
    }
    // Each runs its own requests into its own queue.
    for (Context* c : {aliceContext, bobContext}) {
        c->ProcessRequest(std::make_unique<LambdaRequest>([](Context* context, qvnRequest id) {
            context->PostMessage(MessageWithEmptyPayload::Create(qvnMessage_Room_Join, id));
        }));
        // The fixture's processor runs a request only when told to, so the reply is in the queue
        // once RunNext returns. The cast relies on the fixture supplying this processor type.
        ASSERT_TRUE(static_cast<ManualRequestProcessor*>(c->GetRequestProcessor())->RunNext());
    }
    // Both requests have run before either queue is read. A reply posted to the wrong Context
    // would leave one queue with two messages and the other with none.
    for (Context* c : {aliceContext, bobContext}) {
        std::unique_ptr<qvnMessage> message = c->GetMessageQueue().Pop();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(c->GetMessageQueue().Pop(), nullptr);
    }

    // Switching to a user's Context and back leaves every Context alive.
    MakeCurrent(bobContext);
    // A lookup of a registered user does not make that user's Context current, whichever one is
    // current at the time.
    EXPECT_EQ(GetTestContextForUser(0, alice.c_str(), false), aliceContext);
    EXPECT_EQ(Context::GetPublished(), bobContext);
    MakeCurrent(base);
}

TEST_F(TestContexts, UserContextNeedsACurrentContext) {
    const std::string token = "carol-token";
    // Creation has to remember the current Context to restore it later. With none published it
    // throws before building a back end.
    EXPECT_EQ(ThrownText([&] { GetTestContextForUser(0, token.c_str(), false); }), kNotInitialized);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(Context::GetPublished(), nullptr);
}

TEST_F(TestContexts, FailedUserStartupLeavesNothingBehind) {
    Context* host = PublishHostContext();
    const std::string token = "dave-token";
    // Makes the fixture's start-up step throw after the back end has been built, so there is a
    // half-built Context to clean up.
    startupFails = true;
    EXPECT_EQ(ThrownText([&] { GetTestContextForUser(0, token.c_str(), false); }),
              "sign-in refused");
    EXPECT_EQ(Context::GetPublished(), host) << "the remembered Context is current again";
    // The Context owns its request processor, so the processor's destruction shows that the
    // Context went too, without touching freed memory.
    EXPECT_TRUE(lastProcessorDestroyed.load()) << "the half-built Context was destroyed";

    startupFails = false;
    Context* context = GetTestContextForUser(0, token.c_str(), false);
    // One back end comes from the failed attempt and one from the retry. Had the failed Context
    // been registered, the retry would have returned it and the count would be 1.
    EXPECT_EQ(made.size(), 2u) << "the failure registered nothing";
    EXPECT_NE(context, host);
    EXPECT_EQ(Context::GetPublished(), host);
}

TEST_F(TestContexts, PushTokenTimeOutIsOnlyLogged) {
    PublishHostContext();
    // The push wait now reports a time-out, which must not stop the Context from being returned.
    pushRegistered = false;
    const std::string token = "erin-token";
    LogCapture log;
    Context* context = GetTestContextForUser(0, token.c_str(), false);
    EXPECT_NE(context, nullptr);
    bool found = false;
    for (const auto& line : log.Lines()) {
        if (line.text == "Timed out waiting for a push token") {
            found = true;
            EXPECT_EQ(line.tag, "integrationtestutils");
        }
    }
    // Needed because the tag check inside the loop passes silently when no such line was logged.
    EXPECT_TRUE(found);

    log.Clear();
    pushRegistered = true;
    // A new token is required: erin's Context is registered already, and looking it up would not
    // wait for a push token at all.
    const std::string other = "frank-token";
    GetTestContextForUser(0, other.c_str(), false);
    EXPECT_FALSE(log.Contains("Timed out waiting for a push token"));
}

TEST_F(TestContexts, BaseTestContextServesRequestsAndTheCurrentOneComesBack) {
    InitTestPlatform(0);
    Context* base = Context::GetPublished();
    const std::string token = "gina-token";
    Context* user = GetTestContextForUser(0, token.c_str(), false);
    // With the user's Context current, both the switch to the base and the switch back can be
    // observed.
    MakeCurrent(user);

    std::unique_ptr<qvnMessage> reply;
    RunWithBaseTestContext([&](Context* context) {
        EXPECT_EQ(context, base);
        EXPECT_EQ(Context::Get(), base);
        const qvnRequest id = context->ProcessRequest(
            std::make_unique<LambdaRequest>([](Context* c, qvnRequest requestId) {
                c->PostMessage(MessageWithEmptyPayload::Create(qvnMessage_Room_Join, requestId));
            }));
        // The wait belongs inside the callback, since it pops from the current Context's queue and
        // the base is current only until the callback returns.
        reply.reset(GetMessageSyncByRequestId(id, 5000));
    });
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(Context::GetPublished(), user);

    // The previous Context must come back when the callback throws as well, and the exception must
    // reach the caller unchanged.
    EXPECT_EQ(ThrownText([] {
                  RunWithBaseTestContext([](Context*) { throw QVNPlatformException("boom"); });
              }),
              "boom");
    EXPECT_EQ(Context::GetPublished(), user);
}

// The path of the test-user creation after a reset: the base test Context is gone, and so is
// every pointer to it.
TEST_F(TestContexts, AfterTheResetTheBaseTestContextIsGone) {
    InitTestPlatform(0);
    ResetTestPlatform();
    EXPECT_EQ(GetBaseTestContext(), nullptr);

    // A current Context exists but no base test Context, so the call has to fail without running
    // the callback and without displacing the host's Context.
    Context* host = PublishHostContext();
    bool ran = false;
    EXPECT_EQ(ThrownText([&] { RunWithBaseTestContext([&](Context*) { ran = true; }); }),
              kNotInitialized);
    EXPECT_FALSE(ran);
    EXPECT_EQ(Context::GetPublished(), host);

    // Without any current Context nothing is switched at all.
    ResetTestPlatform();
    EXPECT_EQ(ThrownText([&] { RunWithBaseTestContext([&](Context*) { ran = true; }); }),
              kNotInitialized);
    EXPECT_EQ(Context::GetPublished(), nullptr);
}

TEST_F(TestContexts, ResetDestroysTheCurrentContextRegisteredOrNot) {
    InitTestPlatform(0);
    const std::string token = "hank-token";
    Context* user = GetTestContextForUser(0, token.c_str(), false);
    MakeCurrent(user);  // a registered Context is current
    // Two users are kept so that the count shows the reset emptying the whole store.
    KeepTestUser(std::make_unique<TestUser>());
    KeepTestUser(std::make_unique<TestUser>());
    EXPECT_EQ(TestUserCount(), 2u);
    // The current Context is also in the registry here, so the reset meets it twice and must
    // destroy it once.
    ResetTestPlatform();
    EXPECT_EQ(Context::GetPublished(), nullptr);
    EXPECT_EQ(TestUserCount(), 0u);

    PublishHostContext();  // an unregistered current Context
    ResetTestPlatform();
    EXPECT_EQ(Context::GetPublished(), nullptr);

    // A Context that is not initialized yet stays.
    Context* pending =
        Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
    // CreateGlobal published this Context without initializing it, unlike the two cases above, so
    // the reset passes it over and the pointer stays valid for the check.
    ResetTestPlatform();
    EXPECT_EQ(Context::GetPublished(), pending);
}

namespace {

// Atomic, so the count stays right when lines are logged from several threads.
std::atomic<int> g_hostSinkLines{0};
void HostSink(const char*, const char*) {
    ++g_hostSinkLines;
}
// Serves only as an address that differs from HostSink and the default sink.
void OtherSink(const char*, const char*) {}

}  // namespace

TEST_F(TestContexts, ExportsInitAndReset) {
    // A sink other than the default is installed first; otherwise keeping it and resetting it
    // would look the same.
    SetLogFunction(&OtherSink);
    qvn_UnityInitTestPlatform(nullptr);
    EXPECT_TRUE(unityMode.load());
    EXPECT_TRUE(qvn_IsPlatformInitialized());
    EXPECT_EQ(GetLogFunction(), &OtherSink) << "a null log function keeps the sink";
    KeepTestUser(std::make_unique<TestUser>());

    qvn_UnityResetTestPlatform();
    EXPECT_FALSE(qvn_IsPlatformInitialized());
    EXPECT_EQ(TestUserCount(), 0u);
    EXPECT_EQ(GetLogFunction(), &DefaultLogSink) << "the reset puts the default sink back";
    EXPECT_TRUE(unityMode.load()) << "the reset leaves the plug-in mode on";

    qvn_UnityInitTestPlatform(&HostSink);
    EXPECT_EQ(GetLogFunction(), &HostSink);
    EXPECT_TRUE(qvn_IsPlatformInitialized());
    // Sampled after the export has run, so that lines logged during the set-up do not count as
    // proof.
    const int before = g_hostSinkLines.load();
    InitTestPlatform(0);  // logs that the Context exists already
    EXPECT_GT(g_hostSinkLines.load(), before);
    qvn_UnityResetTestPlatform();
}

TEST_F(TestContexts, ExportInitBuildsTheTestBackEnd) {
    // Replaces the fixture's recording seams, so this test covers the back end that the others
    // swap out.
    SetTestPlatformSeams(DefaultTestPlatformSeams());  // the library's own test back end
    // Nothing listens there: the test back end's calls never leave the machine.
    setenv("TEST_SKEIN_PREFIX", "https://127.0.0.1:1", 1);
    qvn_UnityInitTestPlatform(nullptr);
    // The back end has taken the address by now: the check below still finds it after the variable
    // is gone, and later tests do not inherit it.
    unsetenv("TEST_SKEIN_PREFIX");
    ASSERT_TRUE(qvn_IsPlatformInitialized());
    // The cast gives null for any other kind of back end, which makes it the check that the right
    // one was built.
    auto* platform = dynamic_cast<TestStandalonePlatform*>(Context::Get()->GetPlatform());
    ASSERT_NE(platform, nullptr);
    EXPECT_STREQ(platform->GetApiBaseUrl(), "https://127.0.0.1:1");
    EXPECT_EQ(platform->GetUserAgent(), MakeStandaloneUserAgent(QVN_SETTING_TEST_APP_ID_0, "Test"));
    Result<std::string> token = platform->GetAccessToken();
    // Must stop the test on an error, because the next line dereferences the value.
    ASSERT_FALSE(token.error);
    EXPECT_EQ(*token.value, QVN_SETTING_TEST_APP_TOKEN_0);
    EXPECT_EQ(GetBaseTestContext(), Context::Get());
}
