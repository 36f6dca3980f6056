// Message makers for the C host program, and the test that runs it.

#include "capi/accessors/host_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/log.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "messages/messagetypes.h"
#include "messages/unitymode.h"
#include "models/appstatus.h"
#include "models/cloudstoragedata.h"
#include "models/httptransferupdate.h"
#include "models/matchmakingbrowseresult.h"

using namespace QVN::Platform;

// Like the other makers here, gives up the unique_ptr with release(), so the C caller owns the
// message and must pass it to qvn_FreeMessage.
extern "C" qvnMessageHandle qvn_test_FromReply(qvnMessageType type, const char* json,
                                               qvnRequest requestId) {
    return DeserializeToMessage(type, json, requestId, false).release();
}

extern "C" qvnMessageHandle qvn_test_FromRawReply(qvnMessageType type, const char* json,
                                                  qvnRequest requestId) {
    return DeserializeToMessage(type, json, requestId, true).release();
}

extern "C" qvnMessageHandle qvn_test_ErrorMessage(qvnMessageType type, int code, const char* text,
                                                  qvnRequest requestId) {
    return MessageWithError::Create(type, Error(code, text, 500, "shown"), requestId).release();
}

extern "C" qvnMessageHandle qvn_test_LocalMessage(const char* payload, qvnRequest requestId) {
    // Makes the comparisons below compare text rather than addresses; `payload` must not be null.
    const std::string name = payload;
    if (name == "HttpTransferUpdate") {
        HttpTransferUpdate update;
        update.id_ = 31;
        // The explicit length keeps all three bytes; built from the literal alone, the string
        // would end at the zero byte and hold just "a".
        update.bytes_ = std::string("a\0b", 3);
        return MessageWithHttpTransferUpdate::Create(qvnMessage_Notification_HTTP_Transfer,
                                                     std::move(update), requestId)
            .release();
    }
    if (name == "CloudStorageData") {
        CloudStorageData data;
        data.bucket_ = "saves";
        data.key_ = "slot1";
        // A zero in the middle shows that the data is counted, not terminated.
        data.data_ = {1, 0, 2};
        return MessageWithCloudStorageData::Create(qvnMessage_CloudStorage_Load, std::move(data),
                                                   requestId)
            .release();
    }
    if (name == "PlatformInitialize") {
        return MessageWithPlatformInitialize::Create(
                   qvnMessage_PlatformInitializeWindowsAsynchronous, PlatformInitialize(),
                   requestId)
            .release();
    }
    if (name == "MatchmakingBrowseResult") {
        MatchmakingBrowseResult result;
        // Two default rooms, so the list behind the browse result is not empty.
        result.rooms_.data_.resize(2);
        return MessageWithMatchmakingBrowseResult::Create(qvnMessage_Matchmaking_Browse,
                                                          std::move(result), requestId)
            .release();
    }
    // EveryPayload reports this null as a failed check and moves on to its next row.
    return nullptr;
}

extern "C" qvnMessageType qvn_test_TypeOfPayload(const char* payload) {
    // Remembers the first internal match while the search for a public one goes on.
    qvnMessageType internal = 0;
    for (const MessageTypeInfo& row : AllMessageTypes()) {
        if (std::strcmp(PayloadKindName(row.payload), payload) != 0) continue;
        // A row without a public name is internal. With internal A, internal B and public C all
        // carrying the payload, C is returned; without C, the result is A.
        if (row.publicName != nullptr) return row.value;
        if (internal == 0) internal = row.value;
    }
    return internal;
}

extern "C" void qvn_test_SetUnityMode(bool on) {
    unityMode.store(on);
}

TEST(CHost, MessageAccessorsOnRealMessages) {
    // Saved because the C program ends by setting a null log function, which would leave later
    // tests without the one they started with.
    const qvnLogFunction previous = GetLogFunction();
    // Failed C checks appear here only as a number; their file, line and condition are on standard
    // error.
    EXPECT_EQ(qvn_test_host_messages(), 0);
    qvn_test_SetUnityMode(false);
    SetLogFunction(previous);
}
