// The rich presence options record.

#include "capi/optionpairs.h"
#include "qvn_Options.h"

using namespace QVN::Platform;

// The parentheses value-initialize the record. The host owns it until it calls
// qvn_RichPresenceOptions_Destroy.
QVN_EXPORT qvnRichPresenceOptionsHandle qvn_RichPresenceOptions_Create(void) {
    return new qvnRichPresenceOptions();
}

// Null is accepted here, since deleting it does nothing. The setters below dereference the handle
// at once and need a live one.
QVN_EXPORT void qvn_RichPresenceOptions_Destroy(qvnRichPresenceOptionsHandle handle) {
    delete handle;
}

QVN_EXPORT void qvn_RichPresenceOptions_SetApiName(qvnRichPresenceOptionsHandle handle,
                                                   const char* value) {
    // A null text is stored as an empty one, so afterwards the two cannot be told apart. The other
    // text setters of this record follow the same rule.
    handle->apiName = value != nullptr ? value : "";
}

QVN_EXPORT void qvn_RichPresenceOptions_SetArgsString(qvnRichPresenceOptionsHandle handle,
                                                      const char* key, const char* value) {
    // Goes through the pair helper shared with the room options; __FILE__ and __func__ tell it
    // which export made the call.
    AppendStringPair(__FILE__, __func__, handle->args, key, value);
}

// Drops every pair at once; no export here removes a single key.
QVN_EXPORT void qvn_RichPresenceOptions_ClearArgs(qvnRichPresenceOptionsHandle handle) {
    handle->args.clear();
}

// Stored without comparing it to the maximum capacity, so the two setters can be called in either
// order.
QVN_EXPORT void qvn_RichPresenceOptions_SetCurrentCapacity(qvnRichPresenceOptionsHandle handle,
                                                           uint32_t value) {
    handle->currentCapacity = value;
}

QVN_EXPORT void qvn_RichPresenceOptions_SetDeeplinkMessageOverride(
    qvnRichPresenceOptionsHandle handle, const char* value) {
    handle->deeplinkMessageOverride = value != nullptr ? value : "";
}

QVN_EXPORT void qvn_RichPresenceOptions_SetEndTime(qvnRichPresenceOptionsHandle handle,
                                                   uint64_t value) {
    // Stored as given: no unit is applied and no order against the start time is enforced.
    handle->endTime = value;
}

QVN_EXPORT void qvn_RichPresenceOptions_SetExtraContext(qvnRichPresenceOptionsHandle handle,
                                                        qvnRichPresenceExtraContext value) {
    handle->extraContext = value;
}

QVN_EXPORT void qvn_RichPresenceOptions_SetIsIdle(qvnRichPresenceOptionsHandle handle, bool value) {
    handle->isIdle = value;
}

QVN_EXPORT void qvn_RichPresenceOptions_SetIsJoinable(qvnRichPresenceOptionsHandle handle,
                                                      bool value) {
    handle->isJoinable = value;
}

QVN_EXPORT void qvn_RichPresenceOptions_SetJoinableId(qvnRichPresenceOptionsHandle handle,
                                                      const char* value) {
    handle->joinableId = value != nullptr ? value : "";
}

QVN_EXPORT void qvn_RichPresenceOptions_SetMaxCapacity(qvnRichPresenceOptionsHandle handle,
                                                       uint32_t value) {
    handle->maxCapacity = value;
}

QVN_EXPORT void qvn_RichPresenceOptions_SetStartTime(qvnRichPresenceOptionsHandle handle,
                                                     uint64_t value) {
    handle->startTime = value;
}
