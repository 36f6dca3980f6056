// The audio exports: the audio-manager setters, game audio for live video, the host's own
// game-audio mixer and the platform back end's shared microphone. They log under the tag "capi".

#include "audio/audiomanager.h"
#include "audio/capturedaudiorenderer.h"
#include "capi/capi_support.h"
#include "media/livevideo.h"
#include "qvn_Audio.h"
#include "qvn_Microphone.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"

using QVN::Platform::AudioManager;
using QVN::Platform::CapturedAudioRenderer;
using QVN::Platform::Context;
using QVN::Platform::ContextHold;
using QVN::Platform::kCapiLogSource;
using QVN::Platform::Log;
using QVN::Platform::PlatformIntegration;

namespace {

// Passes the host's audio calls to the object that does the work. The audio-manager, live-video
// and shared-microphone exports take a hold on the initialized Context, fetch their target from it
// and call it while the hold lasts. The mixer exports need no Context: their handle is simply the
// address of a CapturedAudioRenderer, which the host creates, uses and deletes. Calls other than
// creating and deleting a mixer, and the deprecated forwarder, do their work inside a guard that
// supplies the fallback result.
CapturedAudioRenderer* Renderer(qvnCapturedAudioRendererHandle handle) {
    return reinterpret_cast<CapturedAudioRenderer*>(handle);
}

// The initialized Context's platform back end; null after "<name>: Called before init" when it
// has none.
PlatformIntegration* SharedMicrophonePlatform(const ContextHold& context, const char* name) {
    // The platform belongs to the Context, so the pointer is good only while the caller keeps its
    // hold. That is why the hold is passed in by reference and not taken here.
    PlatformIntegration* platform = context->GetPlatform();
    if (platform == nullptr) Log(kCapiLogSource, "%s: Called before init", name);
    return platform;
}

}  // namespace

QVN_EXPORT void qvn_AudioManager_SetCurrentHeadphoneStatus(int32_t status) {
    QVN_CAPI_GUARDED([status] {
        // The hold is a local of the lambda, so it outlives the use of the audio manager below and
        // is released when the lambda ends.
        ContextHold context = Context::HoldInitialized();
        AudioManager* audioManager = context->FindAudioManager();
        if (audioManager == nullptr) {
            Log(kCapiLogSource, "qvn_AudioManager_SetCurrentHeadphoneStatus: Called before init");
            return;
        }
        audioManager->SetHeadphoneStatus(status);
    });
}

QVN_EXPORT void qvn_AudioManager_SetCurrentMountStatus(bool mounted) {
    QVN_CAPI_GUARDED([mounted] {
        ContextHold context = Context::HoldInitialized();
        AudioManager* audioManager = context->FindAudioManager();
        // A Context can be held and still have no audio manager. The mount status is then dropped,
        // not remembered for later.
        if (audioManager == nullptr) {
            Log(kCapiLogSource, "qvn_AudioManager_SetCurrentMountStatus: Called before init");
            return;
        }
        audioManager->SetHeadsetMounted(mounted);
    });
}

QVN_EXPORT void qvn_AudioManager_SetTuneInMode(bool tuneIn) {
    QVN_CAPI_GUARDED([tuneIn] {
        ContextHold context = Context::HoldInitialized();
        context->GetAudioManager()->SetTuneInMode(tuneIn);
    });
}

// The old export still works: it logs the notice on every call and then forwards the status. If
// there is no audio manager, the line that follows carries the new export's name.
QVN_EXPORT void qvn_Livestream_SetHeadphoneStatus(int32_t status) {
    Log(kCapiLogSource,
        "qvn_Livestream_SetHeadphoneStatus is deprecated. Use "
        "qvn_AudioManager_SetCurrentHeadphoneStatus");
    qvn_AudioManager_SetCurrentHeadphoneStatus(status);
}

QVN_EXPORT void qvn_Livestream_AddGameAudioToInput(int16_t* samples, size_t count,
                                                   int32_t sampleRate, int32_t channels,
                                                   int32_t unused, int64_t trackId) {
    QVN_CAPI_GUARDED([&] {
        ContextHold context = Context::HoldInitialized();
        QVN::Platform::LiveVideo* liveVideo = context->GetLiveVideo();
        // The platform is tested although it is not used below: without a platform back end the
        // call counts as made before init, even if live video exists.
        if (context->GetPlatform() == nullptr || liveVideo == nullptr) {
            Log(kCapiLogSource, "qvn_Livestream_AddGameAudioToInput: Called before init");
            return;
        }
        liveVideo->StoreGameAudio(samples, count, sampleRate, channels, unused, trackId);
    });
}

// The mixer exports: a null handle gives the null-handle line (Delete: nothing).

QVN_EXPORT qvnCapturedAudioRendererHandle qvn_CapturedAudioRenderer_New(void) {
    // The host owns the new mixer and has to give the handle back to
    // qvn_CapturedAudioRenderer_Delete.
    return reinterpret_cast<qvnCapturedAudioRendererHandle>(new CapturedAudioRenderer());
}

QVN_EXPORT void qvn_CapturedAudioRenderer_Delete(qvnCapturedAudioRendererHandle handle) {
    // Deleting a null pointer does nothing in C++, so a null handle needs no test here. After this
    // call the handle must not be used again.
    delete Renderer(handle);
}

QVN_EXPORT void qvn_CapturedAudioRenderer_StorePCM(qvnCapturedAudioRendererHandle handle,
                                                   int16_t* samples, size_t count,
                                                   int32_t sampleRate, int32_t channels,
                                                   int32_t unused, int64_t trackId) {
    // The 0 is the fallback the macro asks for; this export returns nothing, so the host does not
    // see it.
    QVN_CAPI_GUARDED_HANDLE(handle, 0, [&] {
        Renderer(handle)->StorePCM(samples, count, sampleRate, channels, unused, trackId);
    });
}

QVN_EXPORT size_t qvn_CapturedAudioRenderer_RetrievePCM(qvnCapturedAudioRendererHandle handle,
                                                        int16_t* out, size_t count) {
    // For a null handle the host gets 0; otherwise it gets whatever the mixer's RetrievePCM
    // returns.
    return QVN_CAPI_GUARDED_HANDLE(handle, 0,
                                   [&] { return Renderer(handle)->RetrievePCM(out, count); });
}

// The shared-microphone exports: the platform back end answers.

// Its lines name the export "qvn_Microphone_GetPCMShared", as plug-ins know it.
QVN_EXPORT size_t qvn_Microphone_PluginGetPCMShared(void* buffer, size_t bufferSize, size_t count) {
    const char* name = "qvn_Microphone_GetPCMShared";
    // CallGuarded is called directly because the name to log differs from __func__. The lambda
    // states its return type since the plain 0 and the size_t cast would otherwise deduce two
    // different types.
    return ::QVN::Platform::CallGuarded(kCapiLogSource, name, size_t{0}, [&]() -> size_t {
        ContextHold context = Context::HoldInitialized();
        PlatformIntegration* platform = SharedMicrophonePlatform(context, name);
        if (platform == nullptr) return 0;
        return static_cast<size_t>(platform->GetMicrophonePCMShared(buffer, bufferSize, count));
    });
}

QVN_EXPORT int32_t qvn_Microphone_PluginGetSocketFDShared(int32_t argument) {
    // The name is taken outside the lambda because __func__ inside it would name the lambda's call
    // operator, not the export.
    const char* name = __func__;
    // Failure gives -1 because 0 can be a valid descriptor.
    return QVN_CAPI_GUARDED(int32_t{-1}, [&]() -> int32_t {
        ContextHold context = Context::HoldInitialized();
        PlatformIntegration* platform = SharedMicrophonePlatform(context, name);
        if (platform == nullptr) return -1;
        return platform->GetMicrophoneSocketFDShared(argument);
    });
}

QVN_EXPORT void qvn_Microphone_PluginSharedStop(int32_t argument) {
    const char* name = __func__;
    QVN_CAPI_GUARDED([&] {
        ContextHold context = Context::HoldInitialized();
        // The helper has already logged a missing platform, so there is no else branch.
        if (PlatformIntegration* platform = SharedMicrophonePlatform(context, name)) {
            platform->StopMicrophoneShared(argument);
        }
    });
}
