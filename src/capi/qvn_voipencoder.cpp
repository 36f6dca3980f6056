// The host's voice encoder: one export per operation. A null handle logs "<export>: got a null
// handle, returning a zero value"; every other call runs inside the exception barrier.

#include "base/barrier.h"
#include "qvn_Voip.h"
#include "voice/voipencoder.h"

using QVN::Platform::VoipEncoder;

namespace {

VoipEncoder* Encoder(qvnVoipEncoderHandle handle) {
    return reinterpret_cast<VoipEncoder*>(handle);
}

}  // namespace

QVN_EXPORT void qvn_VoipEncoder_AddPCM(qvnVoipEncoderHandle obj, const float* inputData,
                                       uint32_t inputSize) {
    QVN_GUARDED_HANDLE(obj, 0, [&] { Encoder(obj)->AddPCM(inputData, inputSize); });
}

QVN_EXPORT size_t qvn_VoipEncoder_GetCompressedDataSize(qvnVoipEncoderHandle obj) {
    return QVN_GUARDED_HANDLE(obj, 0, [&] { return Encoder(obj)->GetCompressedDataSize(); });
}

QVN_EXPORT size_t qvn_VoipEncoder_GetCompressedData(qvnVoipEncoderHandle obj,
                                                    unsigned char* outputBuffer,
                                                    size_t outputBufferSize) {
    return QVN_GUARDED_HANDLE(
        obj, 0, [&] { return Encoder(obj)->GetCompressedData(outputBuffer, outputBufferSize); });
}
