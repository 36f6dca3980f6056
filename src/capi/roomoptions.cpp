// The room options record.

#include "capi/optionpairs.h"
#include "qvn_Options.h"

using namespace QVN::Platform;

// The host owns the record and must release it with qvn_RoomOptions_Destroy; the setters below
// write into it in place and need a non-null handle.
QVN_EXPORT qvnRoomOptionsHandle qvn_RoomOptions_Create(void) {
    return new qvnRoomOptions();
}

QVN_EXPORT void qvn_RoomOptions_Destroy(qvnRoomOptionsHandle handle) {
    delete handle;
}

QVN_EXPORT void qvn_RoomOptions_SetDataStoreString(qvnRoomOptionsHandle handle, const char* key,
                                                   const char* value) {
    // __func__ expands to this export's name, so the shared helper can tell this caller from the
    // rich presence one.
    AppendStringPair(__FILE__, __func__, handle->dataStore, key, value);
}

// Empties the data store only; the other options keep their values, so one record can be reused
// with new pairs.
QVN_EXPORT void qvn_RoomOptions_ClearDataStore(qvnRoomOptionsHandle handle) {
    handle->dataStore.clear();
}

QVN_EXPORT void qvn_RoomOptions_SetExcludeRecentlyMet(qvnRoomOptionsHandle handle, bool value) {
    handle->excludeRecentlyMet = value;
}

QVN_EXPORT void qvn_RoomOptions_SetMaxUserResults(qvnRoomOptionsHandle handle, uint32_t value) {
    handle->maxUserResults = value;
}

QVN_EXPORT void qvn_RoomOptions_SetOrdering(qvnRoomOptionsHandle handle, qvnUserOrdering value) {
    handle->ordering = value;
}

// Independent of the exclude-recently-met flag: setting the window does not turn that flag on.
QVN_EXPORT void qvn_RoomOptions_SetRecentlyMetTimeWindow(qvnRoomOptionsHandle handle,
                                                         qvnTimeWindow value) {
    handle->recentlyMetTimeWindow = value;
}

QVN_EXPORT void qvn_RoomOptions_SetRoomId(qvnRoomOptionsHandle handle, qvnID value) {
    handle->roomId = value;
}

QVN_EXPORT void qvn_RoomOptions_SetTurnOffUpdates(qvnRoomOptionsHandle handle, bool value) {
    handle->turnOffUpdates = value;
}
