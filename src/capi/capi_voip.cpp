// The voice exports: voice chat on the networking object's VoIP face, the two computed
// voice numbers, the factories of the host's voice encoders and decoders, and the system-VoIP
// exports on the platform back end. None queues a request; they log under the tag "capi".

#include "base/log.h"
#include "capi/capi_support.h"
#include "enums/enums.h"
#include "qvn_Voip.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/platformintegration.h"
#include "voice/voipdecoder.h"
#include "voice/voipencoder.h"

using QVN::Platform::Context;
using QVN::Platform::ContextHold;
using QVN::Platform::kCapiLogSource;
using QVN::Platform::Log;
using QVN::Platform::PlatformIntegration;
using QVN::Platform::Result;
using QVN::Platform::VoipDecoder;
using QVN::Platform::VoipEncoder;
using QVN::Platform::VoipEncoderConfig;
using QVN::Platform::VoipInterface;

namespace {

// The receive ring of a voice connection: 150 ms at 48000 Hz.
constexpr int32_t kVoipOutputBufferMaxSize = 7200;

// Runs `body` with the VoIP face of the initialized Context, which stays alive meanwhile.
template <class F>
auto WithVoip(F&& body) {
    // The hold is a local, so it is released only after `body` has run and the return value has
    // been built. A body must not keep the VoipInterface reference beyond its own call, because
    // nothing here keeps the Context alive after that.
    ContextHold context = Context::HoldInitialized();
    VoipInterface* voip = context->GetNetworkingVoip();
    // With the plain `auto` return type, a body that returns nothing makes this helper void, and
    // one that returns a number passes it on by value. That lets setters and getters share this
    // one helper.
    return body(*voip);
}

// The platform back end of the initialized Context for a setter; null after "<name>: Platform
// not set".
template <class F>
void WithPlatformForSetter(const char* exportName, F&& body) {
    // The Context is held before the platform pointer is fetched and until this function returns,
    // so the pointer is used only while its Context is held.
    ContextHold context = Context::HoldInitialized();
    PlatformIntegration* platform = context->GetPlatform();
    if (platform == nullptr) {
        Log(kCapiLogSource, "%s: Platform not set", exportName);
        return;
    }
    // Only the error side of the Result is looked at. The bool inside is dropped, so a body that
    // reports false without an error leaves no log line.
    Result<bool> result = body(*platform);
    // A failed setter ends here with a log line and a normal return, since its export has no
    // return value to carry the failure. The message is passed as an argument to "%s", so a
    // percent sign inside it is printed and not read as a format.
    if (result.error) Log(kCapiLogSource, "%s: %s", exportName, result.error->message.c_str());
}

// The value of a getter's Result; an Error is raised with its message.
template <class T>
T ValueOrRaise(Result<T> result) {
    // RaiseError has to leave this function by throwing, because the next statement reads the
    // value without looking at the error again. A Result that has no error must therefore hold a
    // value.
    if (result.error)
        QVN::Platform::RaiseError(kCapiLogSource, "%s", result.error->message.c_str());
    return *result.value;
}

// The getter counterpart of WithPlatformForSetter. A getter owes its caller a value, so a missing
// platform or an Error leaves as an exception for the guard around the call, where the setter
// helper logs and returns.
template <class F>
auto WithPlatform(F&& body) {
    ContextHold context = Context::HoldInitialized();
    PlatformIntegration* platform = context->GetPlatform();
    if (platform == nullptr) throw QVNPlatformException("Context::platform_ not set up");
    // The Result is unwrapped while the Context is still held, and the caller gets the bare value:
    // a body returning Result<bool> makes this function return bool.
    return ValueOrRaise(body(*platform));
}

}  // namespace

// ---- Voice chat ----------------------------------------------------------------------------

QVN_EXPORT void qvn_Voip_Start(qvnID peerID) {
    // The inner lambda captures `peerID` by reference. This works because WithVoip calls it before
    // returning, so the parameter is still there when it is read. The other voice chat exports
    // rely on the same thing.
    QVN_CAPI_GUARDED([&] { WithVoip([&](VoipInterface& voip) { voip.StartVoip(peerID); }); });
}

QVN_EXPORT void qvn_Voip_Stop(qvnID peerID) {
    QVN_CAPI_GUARDED([&] { WithVoip([&](VoipInterface& voip) { voip.StopVoip(peerID); }); });
}

QVN_EXPORT void qvn_Voip_Accept(qvnID peerID) {
    QVN_CAPI_GUARDED([&] { WithVoip([&](VoipInterface& voip) { voip.AcceptVoip(peerID); }); });
}

QVN_EXPORT size_t qvn_Voip_GetPCM(qvnID senderID, int16_t* outputBuffer,
                                  size_t outputBufferNumElements) {
    // Both inner `return`s are needed: one hands the count from the VoIP object to WithVoip's
    // caller, the other hands it to the guard. Without either one, a lambda would return nothing
    // and the export would have no size to give back.
    return QVN_CAPI_GUARDED([&] {
        return WithVoip([&](VoipInterface& voip) {
            return voip.GetPCM(senderID, outputBuffer, outputBufferNumElements);
        });
    });
}

// Takes the same path as qvn_Voip_GetPCM and differs only in the sample type. The buffer pointer
// and the count are forwarded as given, so the count must match a buffer of floats here and of
// int16_t there.
QVN_EXPORT size_t qvn_Voip_GetPCMFloat(qvnID senderID, float* outputBuffer,
                                       size_t outputBufferNumElements) {
    return QVN_CAPI_GUARDED([&] {
        return WithVoip([&](VoipInterface& voip) {
            return voip.GetPCMFloat(senderID, outputBuffer, outputBufferNumElements);
        });
    });
}

QVN_EXPORT size_t qvn_Voip_GetPCMSize(qvnID senderID) {
    return QVN_CAPI_GUARDED(
        [&] { return WithVoip([&](VoipInterface& voip) { return voip.GetPCMSize(senderID); }); });
}

QVN_EXPORT void qvn_Voip_SetOutputSampleRate(qvnVoipSampleRate rate) {
    QVN_CAPI_GUARDED(
        [&] { WithVoip([&](VoipInterface& voip) { voip.SetOutputSampleRate(rate); }); });
}

QVN_EXPORT void qvn_Voip_SetMicrophoneFilterCallback(qvnVoipMicrophoneFilterCallback cb) {
    QVN_CAPI_GUARDED(
        [&] { WithVoip([&](VoipInterface& voip) { voip.SetMicrophoneFilterCallback(cb); }); });
}

// Unlike qvn_Voip_SetMicrophoneFilterCallback, this one passes a buffer size along with the
// callback. Neither value is examined or stored at this level.
QVN_EXPORT void qvn_Voip_SetMicrophoneFilterCallbackWithFixedSizeBuffer(
    qvnVoipMicrophoneFilterCallback cb, size_t bufferSize) {
    QVN_CAPI_GUARDED([&] {
        WithVoip([&](VoipInterface& voip) {
            voip.SetMicrophoneFilterCallbackWithFixedSizeBuffer(cb, bufferSize);
        });
    });
}

QVN_EXPORT void qvn_Voip_SetMicrophoneMuted(qvnVoipMuteState state) {
    QVN_CAPI_GUARDED(
        [&] { WithVoip([&](VoipInterface& voip) { voip.SetMicrophoneMuted(state); }); });
}

// Two such timestamps can be given to qvn_Voip_GetSyncTimestampDifference, which allows for the
// 32-bit counter wrapping around.
QVN_EXPORT uint32_t qvn_Voip_GetSyncTimestamp(qvnID peerID) {
    return QVN_CAPI_GUARDED([&] {
        return WithVoip([&](VoipInterface& voip) { return voip.GetSyncTimestamp(peerID); });
    });
}

QVN_EXPORT size_t qvn_Voip_GetPCMWithTimestamp(qvnID senderID, int16_t* outputBuffer,
                                               size_t outputBufferNumElements,
                                               uint32_t* timestamp) {
    // `timestamp` is an output pointer that is handed on untouched, so nothing is written to it
    // here if the call fails before reaching the VoIP object.
    return QVN_CAPI_GUARDED([&] {
        return WithVoip([&](VoipInterface& voip) {
            return voip.GetPCMWithTimestamp(senderID, outputBuffer, outputBufferNumElements,
                                            timestamp);
        });
    });
}

QVN_EXPORT size_t qvn_Voip_GetPCMWithTimestampFloat(qvnID senderID, float* outputBuffer,
                                                    size_t outputBufferNumElements,
                                                    uint32_t* timestamp) {
    return QVN_CAPI_GUARDED([&] {
        return WithVoip([&](VoipInterface& voip) {
            return voip.GetPCMWithTimestampFloat(senderID, outputBuffer, outputBufferNumElements,
                                                 timestamp);
        });
    });
}

QVN_EXPORT qvnVoipDtxState qvn_Voip_GetIsConnectionUsingDtx(qvnID peerID) {
    // The getters that return an enum give the guard its Unknown value as a leading argument,
    // while the size and timestamp getters above pass only the body.
    return QVN_CAPI_GUARDED(qvnVoipDtxState_Unknown, [&] {
        return WithVoip([&](VoipInterface& voip) { return voip.GetIsConnectionUsingDtx(peerID); });
    });
}

QVN_EXPORT qvnVoipBitrate qvn_Voip_GetLocalBitrate(qvnID peerID) {
    return QVN_CAPI_GUARDED(qvnVoipBitrate_Unknown, [&] {
        return WithVoip([&](VoipInterface& voip) { return voip.GetLocalBitrate(peerID); });
    });
}

QVN_EXPORT qvnVoipBitrate qvn_Voip_GetRemoteBitrate(qvnID peerID) {
    return QVN_CAPI_GUARDED(qvnVoipBitrate_Unknown, [&] {
        return WithVoip([&](VoipInterface& voip) { return voip.GetRemoteBitrate(peerID); });
    });
}

// Takes a handle made by qvn_VoipOptions_Create and passes it on whole; no field of the record is
// read here.
QVN_EXPORT void qvn_Voip_SetNewConnectionOptions(qvnVoipOptionsHandle voipOptions) {
    QVN_CAPI_GUARDED(
        [&] { WithVoip([&](VoipInterface& voip) { voip.SetNewConnectionOptions(voipOptions); }); });
}

// ---- Computed ------------------------------------------------------------------------------

QVN_EXPORT int32_t qvn_Voip_GetOutputBufferMaxSize(void) {
    // A constant needs neither the guard nor a Context, so a host can ask for this size before the
    // platform is initialized, for example to allocate its buffer.
    return kVoipOutputBufferMaxSize;
}

QVN_EXPORT int64_t qvn_Voip_GetSyncTimestampDifference(uint32_t lhs, uint32_t rhs) {
    // Unsigned subtraction wraps, and the cast then reads the result as signed, so a counter that
    // passed its maximum still gives a small difference. With lhs 240 and rhs 4294967056 the
    // result is 480; with lhs 0 and rhs 480 it is -480. The order is right only while the two are
    // less than 2^31 ticks apart, about 12.4 hours at 48000 Hz.
    const int32_t difference = static_cast<int32_t>(lhs - rhs);
    // Converts ticks at 48000 Hz to microseconds: 480 ticks give 10000. Widening comes first
    // because 2148 ticks times 1000000 already exceeds an int32_t. Multiplying before dividing
    // keeps differences under a second, which would otherwise become 0. The division truncates
    // toward zero, so 1 tick gives 20 and -1 gives -20.
    return static_cast<int64_t>(difference) * 1000000 / 48000;
}

// ---- Encoders and decoders -----------------------------------------------------------------

QVN_EXPORT qvnVoipEncoderHandle qvn_Voip_CreateEncoder(void) {
    // The host owns the encoder and gives it back through qvn_Voip_DestroyEncoder. No Context is
    // held, so the encoder's lifetime is not tied to one here.
    return QVN_CAPI_GUARDED(nullptr, [] {
        return reinterpret_cast<qvnVoipEncoderHandle>(new VoipEncoder(VoipEncoderConfig()));
    });
}

QVN_EXPORT qvnVoipEncoderHandle
qvn_Voip_CreateEncoderWithOptions(const qvnVoipEncoderConfig* config) {
    // The return type is spelled out because the body returns both `nullptr` and a handle, and a
    // lambda cannot deduce one type from the two.
    return QVN_CAPI_GUARDED_HANDLE(config, nullptr, [config]() -> qvnVoipEncoderHandle {
        // Refused before its frame buffer is made: the codec could encode none of its frames.
        if (!VoipEncoder::TakesFrameSize(config->frameSize)) {
            Log(kCapiLogSource,
                "qvn_Voip_CreateEncoderWithOptions: frame size %d is not one the codec takes, "
                "returning a null handle",
                config->frameSize);
            return nullptr;
        }
        // The public config is copied field by field into the internal one. A field added to
        // qvnVoipEncoderConfig has no effect until it is also copied here.
        VoipEncoderConfig copy;
        copy.frameSize = config->frameSize;
        copy.bitrate = config->bitrate;
        copy.reserved = config->reserved;
        return reinterpret_cast<qvnVoipEncoderHandle>(new VoipEncoder(copy));
    });
}

QVN_EXPORT void qvn_Voip_DestroyEncoder(qvnVoipEncoderHandle encoder) {
    // The cast goes back to the exact type that was created, so the right destructor runs. A null
    // handle does nothing, which covers the null that a refused frame size returns. Each encoder
    // may be destroyed only once.
    delete reinterpret_cast<VoipEncoder*>(encoder);
}

QVN_EXPORT qvnVoipDecoderHandle qvn_Voip_CreateDecoder(void) {
    return QVN_CAPI_GUARDED(
        nullptr, [] { return reinterpret_cast<qvnVoipDecoderHandle>(new VoipDecoder()); });
}

QVN_EXPORT void qvn_Voip_DestroyDecoder(qvnVoipDecoderHandle decoder) {
    // Must be given a handle from qvn_Voip_CreateDecoder: the cast is unchecked, and an encoder
    // handle would be deleted as the wrong type. Null does nothing.
    delete reinterpret_cast<VoipDecoder*>(decoder);
}

// ---- System VoIP ---------------------------------------------------------------------------

QVN_EXPORT void qvn_Voip_SetSystemVoipPassthrough(bool passthrough) {
    // Logged before the guard is entered, so the request is recorded even when there is no Context
    // or platform to carry it out.
    Log(kCapiLogSource, "qvn_Voip_SetSystemVoipPassthrough %d", passthrough ? 1 : 0);
    QVN_CAPI_GUARDED([&] {
        // The export's name is written out because `__func__` inside a lambda names the lambda's
        // call operator, not the export.
        WithPlatformForSetter("qvn_Voip_SetSystemVoipPassthrough", [&](PlatformIntegration& p) {
            return p.SetSystemVoipPassthrough(passthrough);
        });
    });
}

QVN_EXPORT void qvn_Voip_SetSystemVoipMicrophoneMuted(qvnVoipMuteState state) {
    Log(kCapiLogSource, "qvn_Voip_SetSystemVoipMicrophoneMuted %s",
        qvnVoipMuteState_ToString(state));
    QVN_CAPI_GUARDED([&] {
        WithPlatformForSetter("qvn_Voip_SetSystemVoipMicrophoneMuted", [&](PlatformIntegration& p) {
            return p.SetSystemVoipMicrophoneMuted(state);
        });
    });
}

QVN_EXPORT bool qvn_Voip_GetSystemVoipPassthrough(void) {
    // With no platform, WithPlatform throws inside the guard, which is given `false` as its
    // leading argument. The two getters below follow the same pattern with their Unknown values.
    return QVN_CAPI_GUARDED(false, [] {
        return WithPlatform([](PlatformIntegration& p) { return p.GetSystemVoipPassthrough(); });
    });
}

QVN_EXPORT qvnSystemVoipStatus qvn_Voip_GetSystemVoipStatus(void) {
    return QVN_CAPI_GUARDED(qvnSystemVoipStatus_Unknown, [] {
        return WithPlatform([](PlatformIntegration& p) { return p.GetSystemVoipStatus(); });
    });
}

QVN_EXPORT qvnVoipMuteState qvn_Voip_GetSystemVoipMicrophoneMuted(void) {
    return QVN_CAPI_GUARDED(qvnVoipMuteState_Unknown, [] {
        return WithPlatform(
            [](PlatformIntegration& p) { return p.GetSystemVoipMicrophoneMuted(); });
    });
}
