// The party-chat plug-in exports (qvn_Party_Plugin..., qvn_Voip_Plugin...), which drive the
// Context's party chat, and the exports of the platform's own party voice chat, which call the
// back end on the caller's thread. They log under the tag "capi".

#include <cstdint>
#include <string>

#include "capi/capi_support.h"
#include "media/partychat.h"
#include "qvn_Parties.h"
#include "qvn_Voip.h"
#include "runtime/context.h"
#include "runtime/platformintegration.h"

using QVN::Platform::CallGuarded;
using QVN::Platform::Context;
using QVN::Platform::ContextHold;
using QVN::Platform::kCapiLogSource;
using QVN::Platform::Log;
using QVN::Platform::PartyChat;
using QVN::Platform::PlatformIntegration;
using QVN::Platform::Result;

namespace {

// Runs `body` with the party chat inside the barrier; no party chat throws
// "Context::partyChat_ not set up".
template <class T, class F>
T WithPartyChat(const char* name, T zero, F&& body) {
    // The lambda states its return type as T, so what `body` returns is converted to the type of
    // `zero`. Exports with nothing to return pass 0, which makes T an int, and end their body with
    // `return 0`.
    return CallGuarded(kCapiLogSource, name, zero, [&]() -> T {
        ContextHold context = Context::HoldInitialized();
        // No null test is needed before the dereference, because GetPartyChat throws when there is
        // no party chat and the barrier around this lambda deals with it. The helpers below use
        // FindPartyChat, whose null they can answer themselves.
        return body(*context->GetPartyChat());
    });
}

// Runs `body` with the party chat inside the barrier, or logs "<name>: Called before init"
// when the party chat (and, with `needsPlatform`, the back end) is missing.
template <class F>
void WithPartyChatOrLog(const char* name, bool needsPlatform, F&& body) {
    // This form of the barrier takes no fallback value, since neither the lambda nor the helper
    // returns anything.
    CallGuarded(kCapiLogSource, name, [&] {
        ContextHold context = Context::HoldInitialized();
        PartyChat* partyChat = context->FindPartyChat();
        // The back end is looked up just when `needsPlatform` is set. With it false, a party chat
        // without a back end still gets the call; with it true, the same state logs the line and
        // drops the call.
        if (partyChat == nullptr || (needsPlatform && context->GetPlatform() == nullptr)) {
            Log(kCapiLogSource, "%s: Called before init", name);
            return;
        }
        body(*partyChat);
    });
}

// Runs `body` with the party chat inside the barrier, or returns `missing()` when there is
// none.
template <class T, class F, class M>
T WithPartyChatOr(const char* name, T zero, M&& missing, F&& body) {
    // There are two separate fallbacks: `zero` belongs to the barrier, while `missing` covers an
    // absent party chat and may log first. The exports below give the same value for both, and a
    // new one should too unless the host is meant to see a difference.
    return CallGuarded(kCapiLogSource, name, zero, [&]() -> T {
        ContextHold context = Context::HoldInitialized();
        PartyChat* partyChat = context->FindPartyChat();
        if (partyChat == nullptr) return missing();
        return body(*partyChat);
    });
}

// Runs `operation` on the Context's back end inside the barrier and logs "<name>: <message>"
// when it answers an error; returns the value, or `zero` after an error.
template <class T, class F>
T OnPlatform(const char* name, T zero, F&& operation) {
    // `zero` serves three cases: the barrier's fallback, a missing back end, and an answer without
    // a usable value.
    return CallGuarded(kCapiLogSource, name, zero, [&]() -> T {
        ContextHold context = Context::HoldInitialized();
        PlatformIntegration* platform = context->GetPlatform();
        if (platform == nullptr) {
            Log(kCapiLogSource, "%s: Called before init", name);
            return zero;
        }
        // The operation runs on the caller's thread while `context` is held, so the back end's
        // answer is complete before the tests below.
        auto result = operation(*platform);
        // An answer can lack a value without carrying an error. That case also returns `zero` but
        // writes no line, because there is no message to print.
        if (result.error || !result.value) {
            if (result.error) Log(kCapiLogSource, "%s: %s", name, result.error->message.c_str());
            return zero;
        }
        // Converts the back end's value type to the type of `zero`, which is what fixes the type
        // the export returns.
        return static_cast<T>(*result.value);
    });
}

}  // namespace

// ---- System VoIP through the party chat ----------------------------------------------------

QVN_EXPORT void qvn_Voip_PluginSetSystemVoipDisabled(bool disabled) {
    WithPartyChat(__func__, 0, [&](PartyChat& partyChat) {
        partyChat.TogglePartyChatState(disabled);
        return 0;
    });
}

QVN_EXPORT void qvn_Voip_PluginSetSystemVoipPassthrough(bool /*passthrough*/) {
    // Neither the Context nor the party chat is touched, so the call has no effect beyond this
    // line. The parameter is left unnamed because nothing reads it.
    Log(kCapiLogSource,
        "qvn_Voip_PluginSetSystemVoipPassthrough is deprecated, use "
        "qvn_Voip_PluginSetSystemVoipPassthrough2");
}

QVN_EXPORT int32_t qvn_Voip_PluginSetSystemVoipPassthrough2(bool passthrough) {
    // The fallback is -1 rather than 0, so a call that finds no party chat does not look like a
    // plain zero answer from SetPassthrough.
    return WithPartyChat(__func__, int32_t{-1}, [&](PartyChat& partyChat) {
        return partyChat.SetPassthrough(passthrough);
    });
}

QVN_EXPORT void qvn_Voip_PluginSetSystemVoipSuppressed(bool suppressed) {
    WithPartyChat(__func__, 0, [&](PartyChat& partyChat) {
        partyChat.SetSuppressed(suppressed);
        return 0;
    });
}

QVN_EXPORT size_t qvn_Voip_PluginGetSystemVoipPeers(qvnID* peers, size_t maxPeers) {
    return WithPartyChat(__func__, size_t{0}, [&](PartyChat& partyChat) {
        // When there is no party chat this is not reached: the export gives 0 and leaves the
        // `peers` buffer as it was.
        return partyChat.GetSystemVoipPeers(peers, maxPeers);
    });
}

QVN_EXPORT void qvn_Voip_PluginSetMicrophoneMuted(qvnVoipMuteState state) {
    WithPartyChat(__func__, 0, [&](PartyChat& partyChat) {
        partyChat.SetMicrophoneUserMuteState(state);
        return 0;
    });
}

// ---- Party chat ------------------------------------------------------------------------------

QVN_EXPORT void* qvn_Party_PluginGetVideoStreamingTrackForParticipant(qvnID userID) {
    // The cast on nullptr matters: a bare nullptr would make T std::nullptr_t, and the track could
    // not be returned through it.
    return WithPartyChat(__func__, static_cast<void*>(nullptr), [&](PartyChat& partyChat) {
        // The track is a number carried in a pointer-typed result, not an address to read from.
        // The step through uintptr_t brings it to pointer size before the reinterpretation.
        return reinterpret_cast<void*>(
            static_cast<uintptr_t>(partyChat.GetVideoStreamingTrackForParticipant(userID)));
    });
}

QVN_EXPORT size_t qvn_Party_PluginGetVideoStreamingParticipants(qvnID* participants,
                                                                size_t maxParticipants) {
    // As with the peers above, a missing party chat gives 0 and writes nothing to `participants`.
    return WithPartyChat(__func__, size_t{0}, [&](PartyChat& partyChat) {
        return partyChat.GetVideoStreamingParticipants(participants, maxParticipants);
    });
}

QVN_EXPORT void qvn_Party_PluginSetVoipVolume(float volume) {
    WithPartyChat(__func__, 0, [&](PartyChat& partyChat) {
        // The party chat takes the volume as a double. It is widened here without clamping, so any
        // range limit has to come from SetVoipVolume.
        partyChat.SetVoipVolume(static_cast<double>(volume));
        return 0;
    });
}

QVN_EXPORT float qvn_Party_PluginGetVoipVolume(void) {
    // Narrows the double back to the float of the C interface. The fallback 0.0f is also a
    // possible volume, so a host cannot read it as proof of an error.
    return WithPartyChat(__func__, 0.0f, [](PartyChat& partyChat) {
        return static_cast<float>(partyChat.GetVoipVolume());
    });
}

QVN_EXPORT bool qvn_Party_PluginIsParticipantConnectedToTRS(qvnID userID) {
    // A false can mean that the participant is not connected or that there was no party chat to
    // ask.
    return WithPartyChat(__func__, false, [&](PartyChat& partyChat) {
        return partyChat.IsParticipantConnectedToTRS(userID);
    });
}

QVN_EXPORT bool qvn_Party_PluginHasParticipantRecentlySpoken(qvnID userID) {
    return WithPartyChat(__func__, false, [&](PartyChat& partyChat) {
        return partyChat.HasParticipantRecentlySpoken(userID);
    });
}

QVN_EXPORT void qvn_Party_PluginSetGameAudioMuted(bool muted) {
    // Passes true, so the back end must be present as well as the party chat, although the body
    // uses just the party chat.
    WithPartyChatOrLog(__func__, true,
                       [&](PartyChat& partyChat) { partyChat.SetGameAudioMuted(muted); });
}

QVN_EXPORT void qvn_Party_PluginStartVideoStreaming(const char* streamName) {
    WithPartyChatOrLog(__func__, true, [&](PartyChat& partyChat) {
        // Tests for null before building the string, since a std::string cannot be made from a
        // null pointer. A null name starts streaming with an empty one.
        partyChat.StartVideoStreaming(streamName ? std::string(streamName) : std::string());
    });
}

QVN_EXPORT void qvn_Party_PluginStopVideoStreaming(void) {
    WithPartyChatOrLog(__func__, true,
                       [](PartyChat& partyChat) { partyChat.StopVideoStreaming(); });
}

QVN_EXPORT void qvn_Party_PluginAddGameAudioToInput(int16_t* samples, size_t count,
                                                    int32_t sampleRate, int32_t channels,
                                                    int32_t unused, int64_t trackId) {
    // The one export here that passes false, so audio is accepted from the host even when the
    // Context has no back end.
    WithPartyChatOrLog(__func__, false, [&](PartyChat& partyChat) {
        // `unused` is still handed on, so the argument list has to stay in step with
        // StoreGameAudio in spite of the name.
        partyChat.StoreGameAudio(samples, count, sampleRate, channels, unused, trackId);
    });
}

QVN_EXPORT void qvn_Party_PluginStartVoip(qvnID partyID) {
    // Saved here because the `missing` lambda logs it, and `__func__` inside a lambda would name
    // the call operator instead.
    const char* name = __func__;
    WithPartyChatOr(
        name, 0,
        [name] {
            Log(kCapiLogSource, "%s: PartyChat module not set", name);
            return 0;
        },
        [&](PartyChat& partyChat) {
            partyChat.StartVoip(partyID);
            return 0;
        });
}

QVN_EXPORT void qvn_Party_PluginStopVoip(void) {
    // Without a party chat this returns silently, whereas StartVoip logs a line in the same state.
    WithPartyChatOr(
        __func__, 0, [] { return 0; },
        [](PartyChat& partyChat) {
            partyChat.StopVoip();
            return 0;
        });
}

QVN_EXPORT size_t qvn_Party_PluginGetPCMWithTimestamp(qvnID userID, int16_t* outputBuffer,
                                                      size_t outputBufferNumElements,
                                                      uint32_t* timestamp) {
    const char* name = __func__;
    return WithPartyChatOr(
        name, size_t{0},
        [name] {
            // The text speaks of SystemVoip, but the condition behind it is the missing party
            // chat, the same one StartVoip reports in other words.
            Log(kCapiLogSource, "%s: SystemVoip module not set", name);
            return size_t{0};
        },
        [&](PartyChat& partyChat) {
            // The buffer and its length go on unchanged. Without a party chat neither
            // `outputBuffer` nor `timestamp` is written, so a host should use them just after a
            // nonzero answer.
            return partyChat.GetPCMWithTimestamp(userID, outputBuffer, outputBufferNumElements,
                                                 timestamp);
        });
}

QVN_EXPORT qvnVoipMuteState qvn_Party_PluginGetVoipMicrophoneMuted(void) {
    // Unknown is used both for a missing party chat and as the barrier's fallback, which keeps a
    // failed call from being read as a definite mute state.
    return WithPartyChatOr(
        __func__, qvnVoipMuteState_Unknown, [] { return qvnVoipMuteState_Unknown; },
        [](PartyChat& partyChat) { return partyChat.GetVoipMicrophoneMuted(); });
}

QVN_EXPORT bool qvn_Party_PluginGetVoipPassthrough(void) {
    // Passthrough has no unknown state in a bool, so a missing party chat reads as passthrough
    // off, without a log line.
    return WithPartyChatOr(
        __func__, false, [] { return false; },
        [](PartyChat& partyChat) { return partyChat.GetVoipPassthrough(); });
}

QVN_EXPORT qvnSystemVoipStatus qvn_Party_PluginGetVoipStatus(void) {
    return WithPartyChatOr(
        __func__, qvnSystemVoipStatus_Unknown, [] { return qvnSystemVoipStatus_Unknown; },
        [](PartyChat& partyChat) { return partyChat.GetVoipStatus(); });
}

QVN_EXPORT int32_t qvn_Party_PluginGetSharedMemHandle(void) {
    // Answers a fixed -1 without looking at the Context, whatever state the platform is in.
    Log(kCapiLogSource,
        "qvn_Party_PluginGetSharedMemHandle: This function is deprecated, do not use");
    return -1;
}

// ---- The platform's party voice chat ---------------------------------------------------------

QVN_EXPORT void qvn_Party_StartVoip(qvnID partyID) {
    // From here on the calls go to the back end and not to the party chat. The `false` makes T a
    // bool, and the result is then dropped, so a refused start shows up in the log alone.
    OnPlatform(__func__, false,
               [&](PlatformIntegration& platform) { return platform.StartPartyVoip(partyID); });
}

QVN_EXPORT void qvn_Party_StopVoip(void) {
    OnPlatform(__func__, false,
               [](PlatformIntegration& platform) { return platform.StopPartyVoip(); });
}

QVN_EXPORT void qvn_Party_SetVoipVolume(float volume) {
    // Sets the back end's volume as a float. qvn_Party_PluginSetVoipVolume addresses the party
    // chat instead, so the two are separate paths.
    OnPlatform(__func__, false,
               [&](PlatformIntegration& platform) { return platform.SetPartyVoipVolume(volume); });
}

QVN_EXPORT float qvn_Party_GetVoipVolume(void) {
    // An error, a missing back end and a true volume of zero all come back as 0.0f; the first two
    // leave a line in the log.
    return OnPlatform(__func__, 0.0f,
                      [](PlatformIntegration& platform) { return platform.GetPartyVoipVolume(); });
}
