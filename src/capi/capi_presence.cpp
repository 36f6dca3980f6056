// The request exports of livestreaming, media sharing, rich presence, system permissions,
// colocation maps and the system voice chat.

#include <string>

#include "base/log.h"
#include "capi/capi_paging.h"
#include "capi/capi_support.h"
#include "features/platformrequests/platformrequests.h"
#include "qvn_Destinations.h"
#include "qvn_Livestreaming.h"
#include "qvn_System.h"
#include "runtime/optionsrecords.h"
#include "webapi/requests/requests.h"

using namespace QVN::Platform;

// ---- Livestreaming ---------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Livestreaming_GetStatus(void) {
    // The lambda captures nothing because the request takes no input, and there is no argument
    // that could be refused beforehand.
    return QVN_SUBMIT([] { return MakeLivestreamingStatusRequest(); });
}

QVN_EXPORT qvnRequest qvn_Livestreaming_PauseStream(void) {
    return QVN_SUBMIT([] {
        // Pause and resume share one request maker: false pauses and true resumes. The message
        // type must change together with the flag, or the answer would be labelled as the other
        // call's.
        return MakeLivestreamingUpdateStatusRequest(false, qvnMessage_Livestreaming_PauseStream);
    });
}

QVN_EXPORT qvnRequest qvn_Livestreaming_ResumeStream(void) {
    return QVN_SUBMIT([] {
        return MakeLivestreamingUpdateStatusRequest(true, qvnMessage_Livestreaming_ResumeStream);
    });
}

QVN_EXPORT qvnRequest qvn_Livestreaming_IsAllowedForApplication(const char* packageName) {
    // A null name is turned away before the submit, so the maker can rely on a real text.
    QVN_CHECK_TEXT(packageName);
    return QVN_SUBMIT([&] { return MakeLivestreamingIsApplicationAllowedRequest(packageName); });
}

QVN_EXPORT qvnRequest qvn_Livestreaming_StartStream(qvnLivestreamingAudience audience,
                                                    qvnLivestreamingMicrophoneStatus micStatus) {
    // Both enums come from a C caller, where any integer can arrive, so they are checked before
    // the request is built. `audience` goes first and decides the refusal when both are bad.
    QVN_CHECK_ENUM(audience);
    QVN_CHECK_ENUM(micStatus);
    return QVN_SUBMIT([&] { return MakeLivestreamingStartRequest(audience, micStatus); });
}

QVN_EXPORT qvnRequest qvn_Livestreaming_StopStream(void) {
    return QVN_SUBMIT([] { return MakeLivestreamingStopRequest(); });
}

QVN_EXPORT qvnRequest qvn_Livestreaming_StartPartyStream(void) {
    // The party stream has its own pair of makers and takes neither an audience nor a microphone
    // status, so there is nothing to check.
    return QVN_SUBMIT([] { return MakeLivestreamingStartPartyRequest(); });
}

QVN_EXPORT qvnRequest qvn_Livestreaming_StopPartyStream(void) {
    return QVN_SUBMIT([] { return MakeLivestreamingStopPartyRequest(); });
}

QVN_EXPORT qvnRequest
qvn_Livestreaming_UpdateMicStatus(qvnLivestreamingMicrophoneStatus micStatus) {
    QVN_CHECK_ENUM(micStatus);
    return QVN_SUBMIT([&] { return MakeLivestreamingUpdateMicStatusRequest(micStatus); });
}

QVN_EXPORT qvnRequest qvn_Livestreaming_UpdateCommentsOverlayVisibility(bool isVisible) {
    // Captures `isVisible` by reference, which is sound as long as the lambda runs before this
    // export returns. A bool needs no range check of the kind the enums get.
    return QVN_SUBMIT([&] { return MakeLivestreamingCommentsUpdateVisibilityRequest(isVisible); });
}

// ---- Media -----------------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Media_ShareToZentrova(const char* firstText, const char* secondText,
                                                qvnMediaContentType contentType) {
    // Tested in the order type, first text, second text, which is not the order of the parameters.
    // The first failure ends the call, so later problems in the same call go unreported.
    QVN_CHECK_ENUM(contentType);
    QVN_CHECK_TEXT(firstText);
    QVN_CHECK_TEXT(secondText);
    return QVN_SUBMIT(
        [&] { return MakeShareMediaToZentrovaRequest(firstText, secondText, contentType); });
}

// ---- Rich presence ---------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_RichPresence_Set(qvnRichPresenceOptionsHandle richPresenceOptions) {
    // This test has to precede the submit because the handle is dereferenced there. It returns 0
    // with no request sent, so passing null leaves the current presence alone; clearing it is the
    // job of qvn_RichPresence_Clear.
    if (richPresenceOptions == nullptr) {
        Log(kCapiLogSource, "%s: richPresenceOptions was null, ignoring request", __func__);
        return 0;
    }
    // The options are turned into a document first, and the request is made from that document
    // rather than from the handle.
    return QVN_SUBMIT(
        [&] { return MakeRichPresenceSetRequest(MakeRichPresenceDocument(*richPresenceOptions)); });
}

QVN_EXPORT qvnRequest qvn_RichPresence_Clear(void) {
    return QVN_SUBMIT([] { return MakeRichPresenceClearRequest(); });
}

QVN_EXPORT qvnRequest qvn_RichPresence_GetDestinations(void) {
    return QVN_SUBMIT([] { return MakeRichPresenceGetDestinationsRequest(); });
}

QVN_EXPORT qvnRequest
qvn_RichPresence_GetNextDestinationArrayPage(qvnDestinationArrayHandle handle) {
    // This lambda is a macro argument, so a comma in it must sit inside parentheses, as the one in
    // the MakePageRequest call does. A bare comma, for instance in a capture list, would split it
    // into two arguments.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        // `url` refers to a string inside the host's list, so it must be used within the call and
        // not kept by reference.
        return MakePageRequest(url, qvnMessage_RichPresence_GetNextDestinationArrayPage);
    });
}

// ---- System permissions ------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_SystemPermissions_GetStatus(qvnPermissionType permType) {
    // Both permission exports check the type the same way but use different makers: this one asks
    // for the status, the next one for the deeplink.
    QVN_CHECK_ENUM(permType);
    return QVN_SUBMIT([&] { return MakeSystemPermissionRequest(permType); });
}

QVN_EXPORT qvnRequest qvn_SystemPermissions_LaunchDeeplink(qvnPermissionType permType) {
    QVN_CHECK_ENUM(permType);
    return QVN_SUBMIT([&] { return MakeSystemPermissionDeeplinkRequest(permType); });
}

// ---- Colocation ------------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Colocation_GetCurrentMapUuid(void) {
    return QVN_SUBMIT([] { return MakeGetCurrentMapUuidRequest(); });
}

QVN_EXPORT qvnRequest qvn_Colocation_ShareMap(const char* uuid) {
    // Checks that a text is present, not that it has the form of a UUID; its content goes to the
    // maker as given.
    QVN_CHECK_TEXT(uuid);
    return QVN_SUBMIT([&] { return MakeShareMapRequest(uuid); });
}

QVN_EXPORT qvnRequest qvn_Colocation_RequestMap(const char* uuid) {
    QVN_CHECK_TEXT(uuid);
    // The doubled word is the naming pattern at work: the maker for the operation RequestMap, next
    // to MakeShareMapRequest for ShareMap.
    return QVN_SUBMIT([&] { return MakeRequestMapRequest(uuid); });
}

// ---- System voice chat
// ---------------------------------------------------------------------------

QVN_EXPORT qvnRequest qvn_Voip_SetSystemVoipSuppressed(bool suppressed) {
    // Submits a request and returns its id. qvn_Voip_PluginSetSystemVoipSuppressed takes the other
    // route, calling the party chat directly and returning nothing, so changes to one do not carry
    // over to the other.
    return QVN_SUBMIT([&] { return MakeSystemVoipSuppressRequest(suppressed); });
}
