#pragma once

// The exception barrier: no exception crosses the C interface or ends a worker thread. A
// guarded place runs its body through CallGuarded, which logs what escapes under the place's
// name and returns the zero value of the result instead. Which three lines it logs is a
// parameter (CatchTexts); the exports' lines are
//   "<export>: caught an QVNPlatformException: <text>"
//   "<export>: caught an std::exception: <text>"
//   "<export>: caught an unknown exception"
//
//   QVN_EXPORT qvnMessageHandle qvn_PopMessage(void) {
//       return QVN_GUARDED([&] { return ...; });             // zero value: nullptr
//   }
//   QVN_EXPORT qvnRoomJoinPolicy qvn_Room_GetJoinPolicy(const qvnRoomHandle h) {
//       return QVN_GUARDED_HANDLE(h, qvnRoomJoinPolicy_Unknown, [&] { return h->...; });
//   }
//
// The macros take the export's name from __func__ and the log tag from __FILE__, so they must
// be used directly in the export's body.

#include <exception>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/log.h"

namespace QVN {
namespace Platform {

// The three lines of an exception caught by the barrier, each "<name>: <label>" followed by
// the exception's text where it has one.
struct CatchTexts {
    const char* platformException;  // a QVNPlatformException, then its text
    const char* standardException;  // any other std::exception, then its text
    const char* unknownException;   // anything else
};

// The exports'.
constexpr CatchTexts kExportCatchTexts{"caught an QVNPlatformException: ",
                                       "caught an std::exception: ", "caught an unknown exception"};
// The worker threads of the request and function-call processors.
constexpr CatchTexts kWorkerCatchTexts{"caught an QVNPlatfromException: ",
                                       "caught an std::exception: ", "caught an unknown exception"};
// The standalone start-up exports.
constexpr CatchTexts kStartupCatchTexts{
    "QVNPlatformException: ", "std::exception: ", "unknown exception"};
// One sign-in of an asynchronous standalone start-up.
constexpr CatchTexts kSignInCatchTexts{
    "start-up failed: ", "start-up failed: ", "start-up failed: unknown exception"};

// Runs `body`; on an exception logs it under `name` (tag from `sourceFile`) with `texts` and
// returns `zeroValue` converted to the body's result type (nothing for a void body).
template <class F, class Z>
auto CallGuarded(const CatchTexts& texts, const char* sourceFile, const char* name, Z&& zeroValue,
                 F&& body) noexcept -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    try {
        return body();
    } catch (const QVNPlatformException& e) {
        Log(sourceFile, "%s: %s%s", name, texts.platformException, e.what());
    } catch (const std::exception& e) {
        Log(sourceFile, "%s: %s%s", name, texts.standardException, e.what());
    } catch (...) {
        Log(sourceFile, "%s: %s", name, texts.unknownException);
    }
    if constexpr (std::is_void<R>::value) {
        return;
    } else {
        return static_cast<R>(std::forward<Z>(zeroValue));
    }
}

// The exports' barrier: CallGuarded with kExportCatchTexts under the export's name.
template <class F, class Z>
auto CallGuarded(const char* sourceFile, const char* exportName, Z&& zeroValue, F&& body) noexcept
    -> std::invoke_result_t<F&> {
    return CallGuarded(kExportCatchTexts, sourceFile, exportName, std::forward<Z>(zeroValue),
                       std::forward<F>(body));
}

// As above with the value-initialized result (0, false, null) as the zero value.
template <class F>
auto CallGuarded(const char* sourceFile, const char* exportName, F&& body) noexcept
    -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void<R>::value) {
        return CallGuarded(sourceFile, exportName, 0, std::forward<F>(body));
    } else {
        return CallGuarded(sourceFile, exportName, R{}, std::forward<F>(body));
    }
}

// Logs "<export>: got a null handle, returning a zero value".
void LogNullHandle(const char* sourceFile, const char* exportName) noexcept;

// A null `handle` gives the null-handle line and `zeroValue`; otherwise CallGuarded.
template <class H, class F, class Z>
auto CallGuardedWithHandle(const char* sourceFile, const char* exportName, const H* handle,
                           Z&& zeroValue, F&& body) noexcept -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (handle == nullptr) {
        LogNullHandle(sourceFile, exportName);
        if constexpr (std::is_void<R>::value) {
            return;
        } else {
            return static_cast<R>(std::forward<Z>(zeroValue));
        }
    }
    return CallGuarded(sourceFile, exportName, std::forward<Z>(zeroValue), std::forward<F>(body));
}

}  // namespace Platform
}  // namespace QVN

// QVN_GUARDED(body) or QVN_GUARDED(zeroValue, body). Write a null zero value as nullptr, not 0.
#define QVN_GUARDED(...) ::QVN::Platform::CallGuarded(__FILE__, __func__, __VA_ARGS__)
// QVN_GUARDED_HANDLE(handle, zeroValue, body). Write a null zero value as nullptr, not 0.
#define QVN_GUARDED_HANDLE(handle, zeroValue, body) \
    ::QVN::Platform::CallGuardedWithHandle(__FILE__, __func__, handle, zeroValue, body)
