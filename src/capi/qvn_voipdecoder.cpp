// The host's voice decoder: one export per operation. A null handle logs "<export>: got a null
// handle, returning a zero value"; every other call runs inside the exception barrier.

#include "base/barrier.h"
#include "qvn_Voip.h"
#include "voice/voipdecoder.h"

using QVN::Platform::VoipDecoder;

namespace {

VoipDecoder* Decoder(qvnVoipDecoderHandle handle) {
    return reinterpret_cast<VoipDecoder*>(handle);
}

}  // namespace

QVN_EXPORT void qvn_VoipDecoder_Decode(qvnVoipDecoderHandle obj, const unsigned char* inputBuffer,
                                       size_t inputSize) {
    QVN_GUARDED_HANDLE(obj, 0, [&] { Decoder(obj)->Decode(inputBuffer, inputSize); });
}

QVN_EXPORT size_t qvn_VoipDecoder_GetDecodedPCM(qvnVoipDecoderHandle obj, float* outputBuffer,
                                                size_t outputBufferSize) {
    return QVN_GUARDED_HANDLE(
        obj, 0, [&] { return Decoder(obj)->GetDecodedPCM(outputBuffer, outputBufferSize); });
}
