#pragma once

// What every export of the C interface shares: the argument checks that run before anything
// else, the exception barrier (base/barrier.h) with the interface's log tag "capi", and the one
// road by which a request export hands its request to the global Context.
//
// A request export reads:
//
//     QVN_EXPORT qvnRequest qvn_Room_Join(qvnID roomID, bool subscribeToUpdates) {
//         QVN_CHECK_ID(roomID);                         // 0 after the line when roomID is 0
//         return QVN_SUBMIT([&] { return MakeRoomJoinRequest(roomID, subscribeToUpdates); });
//     }
//
//     QVN_EXPORT qvnRequest qvn_Room_UpdatePrivateRoomJoinPolicy(qvnID roomID,
//                                                                qvnRoomJoinPolicy newJoinPolicy) {
//         QVN_CHECK_ID(roomID);
//         QVN_CHECK_ENUM(newJoinPolicy);                // 0 when it is the unknown value
//         return QVN_SUBMIT([&] { return ...; });
//     }
//
// QVN_CHECK_ID(arg) and QVN_CHECK_ENUM(arg) go first, one per argument in argument order; the
// first that fails logs its line and returns 0 from the export, so only the first bad argument
// is logged. The argument's name in the line is the parameter's name as written:
//   "<export>: <arg> was zero, which is not a valid ID, ignoring request"
//   "<export>: got an invalid enum value for <arg>, ignoring request"
// The rejected enum value is the enumeration's unknown value (5 for qvnRoomJoinPolicy, 2 for
// qvnLeaderboardFilterType, 3 for qvnLeaderboardStartAt, 0 for the others); any other value,
// also one outside the enumeration, passes.
//
// QVN_SUBMIT(build) runs `build` (returning std::unique_ptr<Request> or of a subclass) and
// SubmitRequest inside the barrier and yields the request id, or 0 after one of the three
// catch lines (no Context: "<export>: caught an QVNPlatformException: Context::Get: Called
// before context was initialized").
//
// Exports that are not requests use QVN_CAPI_GUARDED(body) or QVN_CAPI_GUARDED(zero, body),
// the barrier with the tag "capi" and the export's own name, or QVN_CAPI_GUARDED_HANDLE(handle,
// zero, body) when they read a handle.

#include <cstdint>
#include <memory>

#include "base/barrier.h"
#include "base/error.h"
#include "enums/enums.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

// The source name the interface's exports log under (tag "capi").
constexpr const char* kCapiLogSource = "src/core/capi";

// Hands `request` to the published Context (initialized or not; a Context still initializing
// holds it) after `delayMs` and returns its id. Without a Context the request is destroyed and
// QVNPlatformException "Context::Get: Called before context was initialized" is thrown.
qvnRequest SubmitRequest(std::unique_ptr<Request> request, uint32_t delayMs = 0);

// True when `id` is not 0; otherwise logs "<export>: <argName> was zero, which is not a valid
// ID, ignoring request".
bool CheckId(const char* exportName, const char* argName, qvnID id) noexcept;

// True when `text` is not null; otherwise logs "<export>: <argName> was null, ignoring request".
bool CheckText(const char* exportName, const char* argName, const char* text) noexcept;

// Logs "<export>: got an invalid enum value for <argName>, ignoring request".
void LogInvalidEnum(const char* exportName, const char* argName) noexcept;

// True unless `value` is the unknown value of its enumeration (then the line above).
template <class E>
bool CheckEnum(const char* exportName, const char* argName, E value) noexcept {
    if (value != UnknownEnumValue<E>()) return true;
    LogInvalidEnum(exportName, argName);
    return false;
}

// `build()` then SubmitRequest, under the barrier with the tag "capi"; 0 on any exception.
template <class F>
qvnRequest SubmitGuarded(const char* exportName, F&& build) noexcept {
    return CallGuarded(kCapiLogSource, exportName, qvnRequest{0},
                       [&]() -> qvnRequest { return SubmitRequest(build()); });
}

// A request that only fails: one error message of its type, carrying a copy of its Error.
class AlwaysFailWithErrorRequest : public Request {
public:
    AlwaysFailWithErrorRequest(qvnMessageType messageType, Error error)
        : messageType_(messageType), error_(std::make_unique<Error>(std::move(error))) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    qvnMessageType messageType_;
    std::unique_ptr<Error> error_;
};

}  // namespace Platform
}  // namespace QVN

#define QVN_CHECK_ID(id)                                              \
    do {                                                              \
        if (!::QVN::Platform::CheckId(__func__, #id, (id))) return 0; \
    } while (0)

#define QVN_CHECK_ENUM(value)                                                 \
    do {                                                                      \
        if (!::QVN::Platform::CheckEnum(__func__, #value, (value))) return 0; \
    } while (0)

#define QVN_CHECK_TEXT(text)                                                \
    do {                                                                    \
        if (!::QVN::Platform::CheckText(__func__, #text, (text))) return 0; \
    } while (0)

#define QVN_SUBMIT(build) ::QVN::Platform::SubmitGuarded(__func__, build)

// QVN_CAPI_GUARDED(body) or QVN_CAPI_GUARDED(zeroValue, body). Write a null zero value as
// nullptr, not 0.
#define QVN_CAPI_GUARDED(...) \
    ::QVN::Platform::CallGuarded(::QVN::Platform::kCapiLogSource, __func__, __VA_ARGS__)
// QVN_CAPI_GUARDED_HANDLE(handle, zeroValue, body): the null-handle line and `zeroValue` for a
// null handle, otherwise QVN_CAPI_GUARDED(zeroValue, body).
#define QVN_CAPI_GUARDED_HANDLE(handle, zeroValue, body)                                      \
    ::QVN::Platform::CallGuardedWithHandle(::QVN::Platform::kCapiLogSource, __func__, handle, \
                                           zeroValue, body)
