#pragma once

// The start-ups of local-service mode (the exports are in include/qvn_LocalService.h).
//
// Synchronous (InitializeWindowsSync), on the caller's thread: builds the back end
// (WindowsPlatform, which connects to the platform's local runtime service), an HTTP client
// with its user agent, the request processors, the push handler, the networking object and an
// audio manager, asks the service for the user id, creates and initializes the process's Context
// with them and tells the back end the Context is ready. A service that cannot be reached is no
// failure: the Context starts for user id 0.
//
// Asynchronous (InitializeWindowsAsync): publishes a Context that is not initialized yet and
// runs WindowsAsyncInitRequest on one of its workers, which builds the same components, logs
// "Attempting to re-initialize the platform context, ignoring." (the Context it finds is the one
// it initializes), initializes that Context directly (it never takes the global initialization
// lock, which a teardown joining the worker may hold) and then posts one PlatformInitialize message
// of type qvnMessage_PlatformInitializeWindowsAsynchronous with its request id: SUCCESS, or UNKNOWN
// when the start-up failed. Requests submitted meanwhile are held until the Context is initialized.
//
// Log lines carry the tag "windows_init".

#include <memory>
#include <string>

#include "qvn_Enums.h"
#include "qvn_Types.h"
#include "runtime/context.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

// The components of a local-service Context for application `appId` and engine `engine`
// ("Native", "Unity" or "Unreal"): the back end, an HTTP client with the back end's user
// agent, an audio manager, the push handler (aimed at the configured push server), the
// networking object and the Context's services; the user id asked of the service (0 when it
// gives none). The Context starts the push handler and the networking object.
// Throws std::invalid_argument when the service names a user id that is not a decimal number.
// A teardown begun after `teardownsBefore` teardowns ends the back end's waits for the service
// (see WindowsPlatform).
ContextComponents MakeWindowsComponents(const std::string& appId, const std::string& engine,
                                        uint64_t teardownsBefore);

// SUCCESS once the process's Context is initialized (also when an initialized one was there
// already: it keeps its components and nothing is built). Throws what the building throws.
qvnPlatformInitializeResult InitializeWindowsSync(const char* appId, const char* engine);

// The asynchronous export's body: the id of the request queued, or 0 after a log line under
// "qvn_PlatformInitializeWindowsAsynchronous" when something failed.
qvnRequest InitializeWindowsAsync(const char* appId, const char* engine);

// The asynchronous start-up, run on a worker of the Context it initializes.
class WindowsAsyncInitRequest : public Request {
public:
    // `teardownsBefore`: the teardowns begun before the export was called.
    WindowsAsyncInitRequest(std::string appId, std::string engine, uint64_t teardownsBefore);
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::string appId_;
    std::string engine_;
    uint64_t teardownsBefore_;
};

// The answer to an asynchronous start-up on a Context that exists already: held until that
// Context is initialized, then SUCCESS.
class WindowsAlreadyAsyncInitRequest : public Request {
public:
    void Execute(Context* context, qvnRequest requestId) override;
};

}  // namespace Platform
}  // namespace QVN
