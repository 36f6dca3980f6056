/*
 * Starts the process's Context on the local-service back end, either on the caller's thread or on
 * a worker of a Context published beforehand. Both ways build the same components, hand them to
 * the Context and only then tell the back end that the Context is ready, because that call sets
 * off requests whose pushes need a ready Context. The number of teardowns begun is taken before
 * the building starts and travels with the start-up, so a teardown that comes meanwhile can end
 * its waits. The exported functions at the end add the engine name and turn failures into a return
 * value.
 */
#include "localservice/windows_init.h"

#include <utility>

#include "audio/audiomanager.h"
#include "base/barrier.h"
#include "base/error.h"
#include "base/helpers.h"
#include "base/log.h"
#include "base/requeststopwatch.h"
#include "http/curlhttpclient.h"
#include "localservice/windowsplatform.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/appstatus.h"
#include "networking/p2pnetworktransport.h"
#include "qvn_LocalService.h"
#include "qvn_MessageType.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "services/zvnsnotificationhandler.h"

namespace QVN {
namespace Platform {

namespace {

constexpr size_t kGeneralWorkers = 8;
constexpr size_t kSerialWorkers = 1;
constexpr const char kStopwatchEvent[] = "request_stopwatch";
// Both asynchronous exports log and time themselves under this one name.
constexpr const char kAsyncExportName[] = "qvn_PlatformInitializeWindowsAsynchronous";
constexpr const char kNotInitialized[] = "Context::Get: Called before context was initialized";
constexpr const char kReinitialize[] =
    "Attempting to re-initialize the platform context, ignoring.";

std::unique_ptr<RequestProcessor> MakeProcessors() {
    return std::make_unique<ThreadPoolRequestProcessors>(kGeneralWorkers, kSerialWorkers);
}

// Posts the outcome of an asynchronous start-up, read from {"result":"<name>"} like any reply.
void PostPlatformInitialize(Context* context, qvnPlatformInitializeResult result,
                            qvnRequest requestId) {
    const qvnMessageType type = qvnMessage_PlatformInitializeWindowsAsynchronous;
    const std::string json =
        std::string("{\"result\":\"") + qvnPlatformInitializeResult_ToString(result) + "\"}";
    auto payload = std::make_unique<PlatformInitialize>();
    if (DeserializeObjectInner<PlatformInitialize>(json.c_str(), payload.get(), nullptr)) {
        context->PostMessage(
            MessageWithPlatformInitialize::Create(type, std::move(payload), requestId));
        return;
    }
    // Reached when the payload does not read. The request is still answered, with an empty
    // message, since the host waits for one under this id.
    LogDeserializeObjectFailure(json.c_str(), nullptr, PlatformInitialize::TypeName(),
                                qvnMessageType_ToString(type));
    context->PostMessage(MessageWithEmptyPayload::Create(type, requestId));
}

}  // namespace

ContextComponents MakeWindowsComponents(const std::string& appId, const std::string& engine,
                                        uint64_t teardownsBefore) {
    // Built first: the user agent, the audio flag and the user id below are all asked of it.
    auto platform = std::make_unique<WindowsPlatform>(appId, engine, teardownsBefore);
    ContextComponents components;
    components.httpClient = std::make_unique<CurlHttpClient>(platform->GetUserAgent());
    components.audioManager =
        MakeOwned<AudioManager>(platform->GetInitialAudioFlag(), /*headsetMounted=*/true);
    // A request to the service that waits for its answer. The text belongs to the back end; null
    // means no answer and becomes user id 0, while "42" becomes 42.
    const char* userId = platform->GetUserID();
    components.userId = userId != nullptr ? ParseIdOrThrow(userId) : 0;
    // Moved only after its last use, as the local pointer is null from here on.
    components.platform = std::move(platform);
    // The push handler, aimed at the configured push server; the Context starts it.
    components.notificationHandler = std::make_unique<ZVNSNotificationHandler>();
    components.networking = std::make_unique<P2PNetworkTransport>();
    components.makeServices = &MakeContextServices;
    return components;
}

qvnPlatformInitializeResult InitializeWindowsSync(const char* appId, const char* engine) {
    // A teardown from here on ends this start-up.
    const StartUp startUp;
    // A running Context keeps what it has (after the re-initialization line): nothing is built.
    if (Context::ReportRunningForStartUp()) return qvnPlatformInitializeResult_Success;
    ContextComponents components = MakeWindowsComponents(appId, engine, startUp.TeardownsBefore());
    // The components are moved away on the next call, so the address is kept. It is compared with
    // the Context's back end below and used only when the two are the same.
    PlatformIntegration* installed = components.platform.get();
    ContextHold context =
        Context::CreateAndInitialize(startUp, MakeProcessors(), std::move(components));
    if (!context) {
        Log(__FILE__, "a teardown ended this start-up; nothing was initialized");
        return qvnPlatformInitializeResult_Unknown;
    }
    if (!context->IsInitialized()) Context::Get();  // throws the not-initialized exception
    // An initialized Context that came meanwhile keeps its own back end.
    if (context->GetPlatform() == installed) installed->OnContextInitialized(context.get());
    return qvnPlatformInitializeResult_Success;
}

qvnRequest InitializeWindowsAsync(const char* appId, const char* engine) {
    // Made outside the guard, so the time taken by a failed call is measured too.
    RequestStopwatch stopwatch(kAsyncExportName, -1, kStopwatchEvent, {});
    return CallGuarded(__FILE__, kAsyncExportName, qvnRequest{0}, [&]() -> qvnRequest {
        // The request below makes a std::string of this pointer, which is undefined for null. The
        // check also comes before a Context is published, so a refused call leaves nothing behind.
        if (appId == nullptr) {
            Log(__FILE__, "%s: the application id was null; nothing was queued", kAsyncExportName);
            return 0;
        }
        // Published does not mean initialized. Either way no second back end is built; the queued
        // request only answers with success.
        if (Context::GetPublished() != nullptr) {
            Log(__FILE__, "Windows platform already async initialized");
            auto request = std::make_unique<WindowsAlreadyAsyncInitRequest>();
            // A teardown may take the Context away between the check above and this line. The hold
            // is then empty, and the exception ends in the guard as request id 0.
            ContextHold context = Context::Hold();
            if (!context) throw QVNPlatformException(kNotInitialized);
            return context->ProcessRequest(std::move(request));
        }
        // The count is read before the Context is created, so a teardown that begins while the
        // request is still queued counts as later than this start-up.
        auto request = std::make_unique<WindowsAsyncInitRequest>(appId, engine, TeardownsBegun());
        // The start-up needs a worker to run on, so the Context is published before it has any
        // components.
        Context::CreateGlobal(MakeProcessors(), nullptr, 0);
        ContextHold context = Context::Hold();
        if (!context) throw QVNPlatformException(kNotInitialized);
        // Ordinary requests are held until the Context is initialized. This is the request that
        // initializes it, so going through ProcessRequest would leave both waiting for each other.
        return context->ProcessInitRequest(std::move(request));
    });
}

// ---- Requests ------------------------------------------------------------------------------

WindowsAsyncInitRequest::WindowsAsyncInitRequest(std::string appId, std::string engine,
                                                 uint64_t teardownsBefore)
    : appId_(std::move(appId)), engine_(std::move(engine)), teardownsBefore_(teardownsBefore) {}

void WindowsAsyncInitRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("WindowsAsyncInitRequest", -1, kStopwatchEvent, {});
    // Whatever fails, the host hears of it: the message says UNKNOWN.
    const qvnPlatformInitializeResult result =
        CallGuarded(__FILE__, "WindowsAsyncInitRequest", qvnPlatformInitializeResult_Unknown, [&] {
            // Another start-up may have initialized the Context while this request was queued; its
            // components stay and nothing is built.
            if (context->IsInitialized()) return qvnPlatformInitializeResult_Success;
            ContextComponents components = MakeWindowsComponents(appId_, engine_, teardownsBefore_);
            // Kept for the call after Initialize, which takes the components over. When Initialize
            // answers false the pointer is not used.
            PlatformIntegration* installed = components.platform.get();
            // The start-up finds the Context published by the export, as every start-up on a
            // published Context does, and says so; this one then initializes it.
            Log(__FILE__, "%s", kReinitialize);
            // This worker's own Context, initialized without the global initialization lock.
            if (context->Initialize(std::move(components)))
                installed->OnContextInitialized(context);
            return qvnPlatformInitializeResult_Success;
        });
    // Posted after the guard, so success and failure both end in this one call.
    PostPlatformInitialize(context, result, requestId);
}

void WindowsAlreadyAsyncInitRequest::Execute(Context* context, qvnRequest requestId) {
    RequestStopwatch stopwatch("WindowsAlreadyAsyncInitRequest", -1, kStopwatchEvent, {});
    PostPlatformInitialize(context, qvnPlatformInitializeResult_Success, requestId);
}

}  // namespace Platform
}  // namespace QVN

// ---- Exports -------------------------------------------------------------------------------

namespace {

// The synchronous exports' body: no exception leaves it (UNKNOWN instead).
qvnPlatformInitializeResult InitializeSyncGuarded(const char* exportName, const char* appId,
                                                  const char* engine) {
    return QVN::Platform::CallGuarded(
        __FILE__, exportName, qvnPlatformInitializeResult_Unknown, [&] {
            // Further down the id becomes a std::string, which must not be made from null.
            if (appId == nullptr) {
                QVN::Platform::Log(__FILE__,
                                   "%s: the application id was null; nothing was initialized",
                                   exportName);
                return qvnPlatformInitializeResult_Unknown;
            }
            return QVN::Platform::InitializeWindowsSync(appId, engine);
        });
}

}  // namespace

QVN_EXPORT qvnPlatformInitializeResult qvn_PlatformInitializeWindows(const char* appID) {
    // Here __func__ is the name of the export itself, so the log lines tell the synchronous
    // exports apart.
    return InitializeSyncGuarded(__func__, appID, "Native");
}

QVN_EXPORT qvnPlatformInitializeResult qvn_PlatformInitializeUnityWindows(const char* appID) {
    return InitializeSyncGuarded(__func__, appID, "Unity");
}

QVN_EXPORT qvnPlatformInitializeResult qvn_PlatformInitializeUnrealWindows(const char* appID) {
    return InitializeSyncGuarded(__func__, appID, "Unreal");
}

QVN_EXPORT qvnRequest qvn_PlatformInitializeWindowsAsynchronous(const char* appID) {
    return QVN::Platform::InitializeWindowsAsync(appID, "Native");
}

QVN_EXPORT qvnRequest qvn_PlatformInitializeUnityWindowsAsynchronous(const char* appID) {
    return QVN::Platform::InitializeWindowsAsync(appID, "Unity");
}
