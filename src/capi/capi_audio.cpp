// The audio exports: the audio-manager setters, game audio for live video and the host's own
// game-audio mixer. They log under the tag "capi".

#include "audio/audiomanager.h"
#include "audio/capturedaudiorenderer.h"
#include "capi/capi_support.h"
#include "media/livevideo.h"
#include "qvn_Audio.h"
#include "runtime/context.h"

using QVN::Platform::AudioManager;
using QVN::Platform::CapturedAudioRenderer;
using QVN::Platform::Context;
using QVN::Platform::ContextHold;
using QVN::Platform::kCapiLogSource;
using QVN::Platform::Log;

namespace {

CapturedAudioRenderer* Renderer(qvnCapturedAudioRendererHandle handle) {
    return reinterpret_cast<CapturedAudioRenderer*>(handle);
}

}  // namespace

QVN_EXPORT void qvn_AudioManager_SetCurrentHeadphoneStatus(int32_t status) {
    QVN_CAPI_GUARDED([status] {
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
        if (context->GetPlatform() == nullptr || liveVideo == nullptr) {
            Log(kCapiLogSource, "qvn_Livestream_AddGameAudioToInput: Called before init");
            return;
        }
        liveVideo->StoreGameAudio(samples, count, sampleRate, channels, unused, trackId);
    });
}

// The mixer exports: a null handle gives the null-handle line (Delete: nothing).

QVN_EXPORT qvnCapturedAudioRendererHandle qvn_CapturedAudioRenderer_New(void) {
    return reinterpret_cast<qvnCapturedAudioRendererHandle>(new CapturedAudioRenderer());
}

QVN_EXPORT void qvn_CapturedAudioRenderer_Delete(qvnCapturedAudioRendererHandle handle) {
    delete Renderer(handle);
}

QVN_EXPORT void qvn_CapturedAudioRenderer_StorePCM(qvnCapturedAudioRendererHandle handle,
                                                   int16_t* samples, size_t count,
                                                   int32_t sampleRate, int32_t channels,
                                                   int32_t unused, int64_t trackId) {
    QVN_CAPI_GUARDED_HANDLE(handle, 0, [&] {
        Renderer(handle)->StorePCM(samples, count, sampleRate, channels, unused, trackId);
    });
}

QVN_EXPORT size_t qvn_CapturedAudioRenderer_RetrievePCM(qvnCapturedAudioRendererHandle handle,
                                                        int16_t* out, size_t count) {
    return QVN_CAPI_GUARDED_HANDLE(handle, 0,
                                   [&] { return Renderer(handle)->RetrievePCM(out, count); });
}
