#pragma once

// Integration-test support: test Contexts for several signed-in test users side by side in one
// process, built on the test back end against the web API without the local runtime service.
//
// Process-wide test state (empty at load, cleared by ResetTestPlatform, the rest destroyed at
// process exit):
//   - the test-context registry: Contexts owned by the test support, each under the identity
//     (the address, not the content) of a token text: the application token of a built-in test
//     identity, or the access token held by a test user of the test-user list. A Context is
//     registered under one key at most.
//   - the base test Context: the Context InitTestPlatform built last (registered), through
//     which test users are created. Cleared whenever that Context is destroyed.
//   - the test-user list: the test users created so far; their access tokens are registry keys.
//
// The process-wide Context pointer is only exchanged under Context::InitializationLock. The
// state is meant for the one thread that drives the test exports; its own lock only keeps it
// consistent when a teardown runs on another thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/audiomanager.h"
#include "http/httpclient.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Types.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/notificationhandler.h"
#include "runtime/platformintegration.h"
#include "runtime/requestprocessor.h"

struct qvnMessage;

namespace QVN {
namespace Platform {
class HttpRequest;
}  // namespace Platform
}  // namespace QVN

namespace QVN {
namespace Platform {

struct TestUser;

// The components of a test Context with its request processor and options, handed to
// Context::CreateAndInitialize by Build. Any of them may be empty; destroying the builder
// destroys what it still holds.
struct ContextBuilder : ContextComponents {
    std::unique_ptr<RequestProcessor> requestProcessor;
    const qvnKeyValuePair* options = nullptr;
    size_t optionCount = 0;

    // Replaces the audio manager by a new one (first flag: the back end's
    // GetInitialAudioFlag, false without a back end; headset mounted) and the services maker by
    // the library's, then moves every component into Context::CreateAndInitialize. Returns the
    // process-wide Context.
    Context* Build();
};

// What the test support needs of the standalone back end, replaceable for tests.
struct TestPlatformSeams {
    // The test back end of an application id and a token, answering IsPartyChatSupported with
    // `partyChat`.
    std::function<std::unique_ptr<PlatformIntegration>(uint64_t applicationId, const char* token,
                                                       bool partyChat)>
        makeTestPlatform;
    // The HTTP client of a test Context, sending `userAgent`.
    std::function<std::unique_ptr<HttpClient>(const std::string& userAgent)> makeHttpClient;
    // The synchronous standalone start-up with `platform`: creates and initializes the
    // process-wide Context (throws when no initialized Context results).
    std::function<void(std::unique_ptr<PlatformIntegration> platform)> startStandalone;
    // The clock of the message waits (GetMessageSyncByType, GetMessageSyncByRequestId): its
    // time, and a sleep of one poll period. Either left empty is the steady clock's.
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds period)> sleep;
};

// The seams in use; DefaultTestPlatformSeams() gives the library's own.
TestPlatformSeams DefaultTestPlatformSeams();
void SetTestPlatformSeams(TestPlatformSeams seams);

// Builds the test Context of built-in test identity `sdkType` (0 or 1): its test back end, an
// HTTP client with the back end's user agent, request processors with 8 general workers and 1
// serial worker, no networking object and no notification handler; makes the resulting
// process-wide Context the base test Context and registers it under the identity's application
// token. Throws std::runtime_error "Unknown SdkType" for any other type (nothing is built), and
// QVNPlatformException "Context::Get: Called before context was initialized" when no
// initialized Context results.
void InitTestPlatform(int32_t sdkType);

// The Context of the test user whose access-token text is `accessToken` (keyed by address),
// built on first use: the current Context is put aside, the standalone start-up runs with a new
// test back end, the push-token registration is awaited, the new Context is registered and the
// one put aside is current again on every way out. Throws "Context::Get: Called before context
// was initialized" without a current initialized Context (nothing built). A failed start-up
// changes no registry entry and destroys what it had built.
Context* GetTestContextForUser(uint64_t applicationId, const char* accessToken, bool partyChat);

// Waits up to 10 seconds for the current Context's push-token registration; logs "Timed out
// waiting for a push token" when it does not come. Throws without an initialized Context.
void WaitForPushToken();

// The first message of the current Context's queue with this type (or request id): pops one
// message every 16 milliseconds, freeing those that do not match, and throws
// QVNPlatformException "Message not found" once `timeoutMs` has passed. The caller owns the
// message returned.
qvnMessage* GetMessageSyncByType(int32_t type, int64_t timeoutMs);
qvnMessage* GetMessageSyncByRequestId(qvnRequest requestId, int64_t timeoutMs);

// Makes the base test Context current while `body` runs with it, then puts the Context that was
// current back (on every way out). Throws "Context::Get: Called before context was initialized"
// without a current initialized Context, or without an initialized base test Context.
void RunWithBaseTestContext(const std::function<void(Context* base)>& body);

// The base test Context; null before InitTestPlatform and after it was destroyed.
Context* GetBaseTestContext();

// Keeps `user` in the test-user list and returns it; it lives until the test reset.
TestUser* KeepTestUser(std::unique_ptr<TestUser> user);
size_t TestUserCount();

// Runs a test-user creation request on the base test Context and waits up to 30 seconds for its
// reply (RunWithBaseTestContext and GetMessageSyncByRequestId: the base test Context is current
// meanwhile and messages of other requests popped from its queue are freed). Returns the test
// user, kept in the test-user list. Throws "Context::Get: Called before context was
// initialized", "Message not found", or "Failed to create test user" for an error reply or a
// reply that is not a test user.
TestUser* CreateTestUserAsAdmin(std::unique_ptr<HttpRequest> request);

// The test user of a test-user creation reply, kept in the test-user list; null (after a log
// line "<code> <HTTP status> <message> <displayable message>" for an error reply) when the
// message is an error or its text is not a test user.
TestUser* ParseTestUserReply(qvnMessage* message);

// The Context of a test user (GetTestContextForUser with application id 0 and party chat off,
// keyed by the token text the test user holds), or of the friend made with it. Throws
// QVNPlatformException "The test user has no friend" for a user made without one.
Context* GetTestContextForTestUser(TestUser* user);
Context* GetTestContextForTestUserFriend(TestUser* user);

// Makes `context` the process-wide Context when it is a Context of the test-context registry;
// the previous one stays alive. Anything else (a null pointer, a Context the test support does
// not hold, one destroyed by a reset) changes nothing and answers false.
bool SetCurrentTestContext(Context* context);

// When an initialized Context is current: makes none current and destroys it, through its
// registry entry when it has one (no wait before the destruction). Otherwise nothing.
void DestroyGlobalContext();

// The test reset after the log sink: when an initialized Context is current, makes none current
// and destroys it (through its registry entry when it has one); then destroys every registered
// Context and every test user. A current Context that is not initialized stays.
void ResetTestPlatform();

// Called by teardown for the Context it is about to destroy: drops the registry's ownership of
// it and the base test Context pointer when it is that Context, so that it is destroyed once.
void UnregisterTestContext(Context* context);

}  // namespace Platform
}  // namespace QVN
