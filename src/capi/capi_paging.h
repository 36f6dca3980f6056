#pragma once

// The page exports: a request for the next page of a list that an earlier message delivered.
//
//     QVN_EXPORT qvnRequest qvn_Room_GetNextRoomArrayPage(qvnRoomArrayHandle handle) {
//         return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
//             return MakePageRequest(url, qvnMessage_Room_GetNextRoomArrayPage);
//         });
//     }
//
// Under the barrier (tag "capi"): a list without a next page logs "<export>: array has no next
// page" and gives 0; otherwise `build(nextUrl)` is submitted and its id returned. A null list
// logs "<export>: got a null handle, returning a zero value" and gives 0. The list is only read
// during the call.

#include <string>

#include "base/log.h"
#include "capi/capi_support.h"
#include "capi/handles.h"

namespace QVN {
namespace Platform {

template <class H, class F>
qvnRequest SubmitNextPageGuarded(const char* exportName, H list, F&& build) noexcept {
    return CallGuardedWithHandle(
        kCapiLogSource, exportName, list, qvnRequest{0}, [&]() -> qvnRequest {
            const std::string& next = FromHandle(list)->next_;
            if (next.empty()) {
                Log(kCapiLogSource, "%s: array has no next page", exportName);
                return 0;
            }
            return SubmitRequest(build(next));
        });
}

}  // namespace Platform
}  // namespace QVN

#define QVN_SUBMIT_NEXT_PAGE(list, build) \
    ::QVN::Platform::SubmitNextPageGuarded(__func__, list, build)
