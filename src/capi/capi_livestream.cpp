// The live-video and casting exports: set up a session, start and stop it, and the host's
// microphone status. They log under the tag "capi".

#include <string>

#include "capi/capi_support.h"
#include "media/livevideo.h"
#include "qvn_Audio.h"
#include "runtime/context.h"

using QVN::Platform::Context;
using QVN::Platform::ContextHold;
using QVN::Platform::kCapiLogSource;
using QVN::Platform::LiveVideo;
using QVN::Platform::Log;

namespace {

// A null text reads as the empty one.
std::string Text(const char* text) {
    // Building a std::string from a null pointer is undefined, so the test has to come first.
    // Exports that wrap their text arguments in this helper can therefore take null from the host.
    return text ? std::string(text) : std::string();
}

// Runs `body` with the Context's live-video object, or logs "<name>: Called before init" when
// the Context has no back end or no live video.
template <class F>
void WithLiveVideo(const char* name, F&& body) {
    // The hold is a local of this function, so the Context stays held until `body` has returned. A
    // `body` must not keep the LiveVideo reference for later use.
    ContextHold context = Context::HoldInitialized();
    LiveVideo* liveVideo = context->GetLiveVideo();
    // The back end is tested as well as the live video, although `body` receives just the latter.
    // Either one missing drops the call, and since this helper returns nothing, the log line is
    // the sole sign the host gets.
    if (context->GetPlatform() == nullptr || liveVideo == nullptr) {
        Log(kCapiLogSource, "%s: Called before init", name);
        return;
    }
    body(*liveVideo);
}

// Shared by the two social exports. The export's name comes in as a parameter because `__func__`
// in here would put this helper's name in the log line.
void InitializeSocialStream(const char* name, const char* accessToken, qvnID targetId) {
    WithLiveVideo(name, [&](LiveVideo& liveVideo) {
        liveVideo.InitializeTRSConnection(Text(accessToken), targetId);
    });
}

}  // namespace

QVN_EXPORT void qvn_Livestream_InitializeTRSConnection(const char* accessToken, qvnID targetId) {
    // Taken outside the lambda on purpose: inside one, `__func__` names the lambda's call
    // operator, and the log would no longer tell which export was called. The other exports here
    // that use WithLiveVideo do the same.
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] { InitializeSocialStream(name, accessToken, targetId); });
}

// Takes the same path as the TRS export and ends in InitializeTRSConnection with the same
// arguments. What differs is the name that appears in the log, so a change to the shared helper
// affects both.
QVN_EXPORT void qvn_Livestream_InitializeTNBConnection(const char* accessToken, qvnID targetId) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] { InitializeSocialStream(name, accessToken, targetId); });
}

// The target is a text here, whereas the two social exports take a qvnID. All three texts may be
// null and then arrive as empty strings.
QVN_EXPORT void qvn_Livestream_InitializeForCasting(const char* baseUrl, const char* accessToken,
                                                    const char* targetId) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] {
        WithLiveVideo(name, [&](LiveVideo& liveVideo) {
            liveVideo.InitializeForCasting(Text(baseUrl), Text(accessToken), Text(targetId));
        });
    });
}

// Has no bitrate parameter and supplies a fixed one instead.
QVN_EXPORT void qvn_Livestream_InitializeForCastingWithVideoSpec(const char* baseUrl,
                                                                 const char* accessToken,
                                                                 const char* targetId,
                                                                 int32_t first, int32_t second,
                                                                 int32_t frameRate) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] {
        WithLiveVideo(name, [&](LiveVideo& liveVideo) {
            // The closing 3000 sits where the next export passes its `bitrate`. A call with 30 as
            // `frameRate` thus reaches LiveVideo exactly as if the host had used the bitrate
            // export with 30 and 3000.
            liveVideo.InitializeForCastingWithVideoSpec(
                Text(baseUrl), Text(accessToken), Text(targetId), first, second, frameRate, 3000);
        });
    });
}

QVN_EXPORT void qvn_Livestream_InitializeForCastingWithVideoSpecAndBitrate(
    const char* baseUrl, const char* accessToken, const char* targetId, int32_t first,
    int32_t second, int32_t frameRate, int32_t bitrate) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] {
        WithLiveVideo(name, [&](LiveVideo& liveVideo) {
            // The same LiveVideo method as in the export above, with the host's own bitrate. The
            // numbers are handed on as they came, without a range check at this level.
            liveVideo.InitializeForCastingWithVideoSpec(Text(baseUrl), Text(accessToken),
                                                        Text(targetId), first, second, frameRate,
                                                        bitrate);
        });
    });
}

QVN_EXPORT void qvn_Livestream_InitializeForCastingNativeReceiver(
    const char* baseUrl, const char* accessToken, const char* targetId, int32_t first,
    int32_t second, int32_t frameRate, int32_t bitrate) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] {
        WithLiveVideo(name, [&](LiveVideo& liveVideo) {
            // Takes the same seven arguments in the same order as the bitrate export but calls a
            // different LiveVideo method, so the two are easy to mix up when editing.
            liveVideo.InitializeForCastingNativeReceiver(Text(baseUrl), Text(accessToken),
                                                         Text(targetId), first, second, frameRate,
                                                         bitrate);
        });
    });
}

QVN_EXPORT void qvn_Livestream_Start(const char* streamName) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] {
        // A null stream name starts the stream with an empty name rather than being refused.
        WithLiveVideo(name, [&](LiveVideo& liveVideo) { liveVideo.Start(Text(streamName)); });
    });
}

QVN_EXPORT void qvn_Livestream_Stop(void) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] { WithLiveVideo(name, [](LiveVideo& liveVideo) { liveVideo.Stop(); }); });
}

QVN_EXPORT void qvn_Livestream_SetMicStatus(int32_t micStatus) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] {
        // The status goes on as a plain integer, with no check against an enum here.
        WithLiveVideo(name, [&](LiveVideo& liveVideo) { liveVideo.ExchangeMicStatus(micStatus); });
    });
}

QVN_EXPORT int32_t qvn_Livestreaming_PluginGetMicrophoneMuted(void) {
    // The name given to the barrier differs from the export's own, so a log search needs both
    // spellings. The `int32_t{1}` is the barrier's fallback value and matches the early return
    // below.
    return QVN::Platform::CallGuarded(kCapiLogSource, "qvnLivestreamMicStatus", int32_t{1},
                                      []() -> int32_t {
                                          ContextHold context = Context::HoldInitialized();
                                          LiveVideo* liveVideo = context->GetLiveVideo();
                                          // Tests the live video alone, unlike WithLiveVideo,
                                          // which also wants a back end. That helper could not be
                                          // used as it stands, since it returns no value.
                                          if (liveVideo == nullptr) {
                                              Log(kCapiLogSource,
                                                  "qvn_Livestreaming_PluginGetMicrophoneMuted: "
                                                  "Called before init");
                                              // Gives the same 1 as the barrier's fallback, so a
                                              // host sees one answer for both kinds of failure and
                                              // needs the log to tell them apart.
                                              return 1;
                                          }
                                          return liveVideo->GetMicStatus();
                                      });
}

QVN_EXPORT void qvn_Livestream_StartUnsupportedPackage(const char* packageName) {
    // Logs and does nothing else, so it needs no Context. Null is swapped for an empty text
    // because printing a null pointer through `%s` is undefined.
    Log(kCapiLogSource, "qvn_Livestream_StartUnsupportedPackage for package (%s)",
        packageName ? packageName : "");
}
