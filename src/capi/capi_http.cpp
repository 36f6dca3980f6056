// The exports through which the host calls web-API paths and whole URLs of its own choosing, and
// streams uploads of its own. The calls go through the Context's HTTP client like every other.

#include "base/log.h"
#include "capi/capi_support.h"
#include "qvn_HttpTransfer.h"
#include "runtime/context.h"
#include "webapi/httptransfers.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {
namespace {

// The streaming uploads of the initialized Context; raises without one.
HttpTransfers& Transfers(const ContextHold& context) {
    // The transfers belong to the Context, so the returned reference is good only as long as the
    // caller's hold. Callers keep that hold in a local until their call is done.
    HttpTransfers* transfers = context->GetHttpTransfers();
    // Throwing spares the three streaming exports a null test. Their guards then give the host 0,
    // false or nothing.
    if (transfers == nullptr) throw QVNPlatformException("Context has no streaming transfers");
    return *transfers;
}

}  // namespace
}  // namespace Platform
}  // namespace QVN

using namespace QVN::Platform;

QVN_EXPORT qvnRequest qvn_SkeinAPI_Get(const char* path) {
    QVN_CHECK_TEXT(path);
    return QVN_SUBMIT([&] { return MakeSkeinApiGetRequest(path); });
}

QVN_EXPORT qvnRequest qvn_SkeinAPI_Post(const char* path) {
    QVN_CHECK_TEXT(path);
    return QVN_SUBMIT([&] { return MakeSkeinApiPostRequest(path); });
}

QVN_EXPORT qvnRequest qvn_HTTP_Get(const char* url) {
    QVN_CHECK_TEXT(url);
    return QVN_SUBMIT([&] { return MakeHttpGetRequest(url); });
}

QVN_EXPORT qvnRequest qvn_HTTP_GetToFile(const char* url, const char* diskFile) {
    QVN_CHECK_TEXT(url);
    QVN_CHECK_TEXT(diskFile);
    return QVN_SUBMIT([&] { return MakeHttpGetToFileRequest(url, diskFile); });
}

// The host picks the message type under which the answer arrives. The type is passed on unchecked
// to the builder that the page exports also use.
QVN_EXPORT qvnRequest qvn_HTTP_GetWithMessageType(const char* url, qvnMessageType messageType) {
    QVN_CHECK_TEXT(url);
    return QVN_SUBMIT([&] { return MakePageRequest(url, messageType); });
}

QVN_EXPORT qvnRequest qvn_HTTP_Post(const char* url) {
    QVN_CHECK_TEXT(url);
    return QVN_SUBMIT([&] { return MakeHttpPostRequest(url); });
}

QVN_EXPORT qvnRequest qvn_HTTP_MultiPartPost(const char* url, const char* filePartName,
                                             const char* filePath, const char* accessToken,
                                             qvnKeyValuePair* postParams, unsigned int numParams) {
    QVN_CHECK_TEXT(url);
    QVN_CHECK_TEXT(filePartName);
    QVN_CHECK_TEXT(filePath);
    // A null list is fine as long as it is said to be empty: null with numParams 0 goes on, null
    // with numParams 2 is logged and returns 0. The access token is not checked here and goes to
    // the builder as given.
    if (postParams == nullptr && numParams > 0) {
        Log(kCapiLogSource, "%s: postParams was null, ignoring request", __func__);
        return 0;
    }
    return QVN_SUBMIT([&] {
        return MakeHttpMultiPartPostRequest(url, filePartName, filePath, accessToken, postParams,
                                            numParams);
    });
}

// Opens a streaming upload. The value returned is the transferId that qvn_HTTP_Write and
// qvn_HTTP_WriteEOM expect, so this call has to come first; 0 is the fallback when it fails. No
// request object is built here, which is why the plain guard is used and not QVN_SUBMIT.
QVN_EXPORT qvnRequest qvn_HTTP_StartTransfer(const char* url, qvnKeyValuePair* headers,
                                             size_t numHeaders) {
    return QVN_CAPI_GUARDED(qvnRequest{0}, [&] {
        ContextHold context = Context::HoldInitialized();
        return Transfers(context).StartTransfer(url, headers, numHeaders);
    });
}

QVN_EXPORT bool qvn_HTTP_Write(qvnRequest transferId, const void* bytes, size_t length) {
    return QVN_CAPI_GUARDED(false, [&] {
        // Each call takes a hold of its own and drops it on return, so nothing here keeps the
        // Context alive between two writes of the same transfer.
        ContextHold context = Context::HoldInitialized();
        return Transfers(context).Write(transferId, bytes, length);
    });
}

// Comes after the last qvn_HTTP_Write of a transfer. It returns nothing, so the host cannot tell
// from the call whether it failed.
QVN_EXPORT void qvn_HTTP_WriteEOM(qvnRequest transferId) {
    QVN_CAPI_GUARDED([&] {
        ContextHold context = Context::HoldInitialized();
        Transfers(context).WriteEOM(transferId);
    });
}
