#pragma once

// The exception barrier of the exports: no exception crosses the C interface. An export runs
// its body through CallGuarded, which logs what escapes under the export's name and returns
// the zero value of the result instead:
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

// Runs `body`; on an exception logs it under `exportName` (tag from `sourceFile`) and returns
// `zeroValue` converted to the body's result type (nothing for a void body).
template <class F, class Z>
auto CallGuarded(const char* sourceFile, const char* exportName, Z&& zeroValue, F&& body) noexcept
    -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    try {
        return body();
    } catch (const QVNPlatformException& e) {
        Log(sourceFile, "%s: caught an QVNPlatformException: %s", exportName, e.what());
    } catch (const std::exception& e) {
        Log(sourceFile, "%s: caught an std::exception: %s", exportName, e.what());
    } catch (...) {
        Log(sourceFile, "%s: caught an unknown exception", exportName);
    }
    if constexpr (std::is_void<R>::value) {
        return;
    } else {
        return static_cast<R>(std::forward<Z>(zeroValue));
    }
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
