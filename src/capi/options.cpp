// The key/value makers and the options records that log nothing: abuse report, application,
// user and VoIP options. The records with pair lists live in roomoptions.cpp,
// matchmakingoptions.cpp and richpresenceoptions.cpp.

#include "qvn_KeyValuePair.h"
#include "qvn_Options.h"
#include "runtime/optionsrecords.h"

QVN_EXPORT qvnKeyValuePair qvnKeyValuePair_makeString(const char* key, const char* value) {
    // The braces clear the whole struct, so the value members that this type does not use hold
    // zero and not leftover memory. The other two makers do the same.
    qvnKeyValuePair pair{};
    pair.key = key;
    pair.valueType = qvnKeyValuePairType_String;
    // Key and value are taken as they come, with no null test or log line, unlike the pair setters
    // of the options records.
    pair.stringValue = value;
    return pair;
}

QVN_EXPORT qvnKeyValuePair qvnKeyValuePair_makeInt(const char* key, int value) {
    qvnKeyValuePair pair{};
    pair.key = key;
    // The tag and the member that is filled must agree: Integer goes with `intValue`, as Double
    // goes with `doubleValue` below.
    pair.valueType = qvnKeyValuePairType_Integer;
    pair.intValue = value;
    return pair;
}

QVN_EXPORT qvnKeyValuePair qvnKeyValuePair_makeDouble(const char* key, double value) {
    qvnKeyValuePair pair{};
    pair.key = key;
    pair.valueType = qvnKeyValuePairType_Double;
    pair.doubleValue = value;
    return pair;
}

// ---- Abuse report ----------------------------------------------------------------------

QVN_EXPORT qvnAbuseReportOptionsHandle qvn_AbuseReportOptions_Create(void) {
    // Every options record here follows the same life: Create allocates it, the setters write to
    // it, and the matching Destroy frees it. The setters use the handle directly, so it must be
    // one that Create returned and that is not yet destroyed.
    return new qvnAbuseReportOptions();
}

QVN_EXPORT void qvn_AbuseReportOptions_Destroy(qvnAbuseReportOptionsHandle handle) {
    // Deleting a null handle does nothing, here and in the other Destroy exports.
    delete handle;
}

QVN_EXPORT void qvn_AbuseReportOptions_SetPreventPeopleChooser(qvnAbuseReportOptionsHandle handle,
                                                               bool value) {
    handle->preventPeopleChooser = value;
}

QVN_EXPORT void qvn_AbuseReportOptions_SetReportType(qvnAbuseReportOptionsHandle handle,
                                                     qvnAbuseReportType value) {
    handle->reportType = value;
}

// ---- Application -----------------------------------------------------------------------

QVN_EXPORT qvnApplicationOptionsHandle qvn_ApplicationOptions_Create(void) {
    return new qvnApplicationOptions();
}

QVN_EXPORT void qvn_ApplicationOptions_Destroy(qvnApplicationOptionsHandle handle) {
    delete handle;
}

QVN_EXPORT void qvn_ApplicationOptions_SetDeeplinkMessage(qvnApplicationOptionsHandle handle,
                                                          const char* value) {
    // Null becomes empty text, so a message set earlier can be cleared by passing null.
    handle->deeplinkMessage = value != nullptr ? value : "";
}

// ---- User ------------------------------------------------------------------------------

QVN_EXPORT qvnUserOptionsHandle qvn_UserOptions_Create(void) {
    return new qvnUserOptions();
}

QVN_EXPORT void qvn_UserOptions_Destroy(qvnUserOptionsHandle handle) {
    delete handle;
}

QVN_EXPORT void qvn_UserOptions_SetMaxUsers(qvnUserOptionsHandle handle, uint32_t value) {
    // Stored as given, zero included; no range is applied at this level.
    handle->maxUsers = value;
}

QVN_EXPORT void qvn_UserOptions_AddServiceProvider(qvnUserOptionsHandle handle,
                                                   qvnServiceProvider value) {
    // Adds to the list and does not replace it: adding the same provider twice stores it twice, in
    // call order.
    handle->serviceProviders.push_back(value);
}

QVN_EXPORT void qvn_UserOptions_ClearServiceProviders(qvnUserOptionsHandle handle) {
    // Removes the providers only; the user limit and the time window keep their values.
    handle->serviceProviders.clear();
}

QVN_EXPORT void qvn_UserOptions_SetTimeWindow(qvnUserOptionsHandle handle, qvnTimeWindow value) {
    handle->timeWindow = value;
}

// ---- VoIP ------------------------------------------------------------------------------

QVN_EXPORT qvnVoipOptionsHandle qvn_VoipOptions_Create(void) {
    // The resulting handle is the type that qvn_Voip_SetNewConnectionOptions takes. The setters
    // below only fill in the record and make no call to the voice system themselves.
    return new qvnVoipOptions();
}

QVN_EXPORT void qvn_VoipOptions_Destroy(qvnVoipOptionsHandle handle) {
    delete handle;
}

QVN_EXPORT void qvn_VoipOptions_SetBitrateForNewConnections(qvnVoipOptionsHandle handle,
                                                            qvnVoipBitrate value) {
    // A later call overwrites the earlier value, so the record holds one bitrate at a time.
    handle->bitrateForNewConnections = value;
}

QVN_EXPORT void qvn_VoipOptions_SetCreateNewConnectionUseDtx(qvnVoipOptionsHandle handle,
                                                             qvnVoipDtxState value) {
    handle->createNewConnectionUseDtx = value;
}
