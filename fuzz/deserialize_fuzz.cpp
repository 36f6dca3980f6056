// Fuzz target of the message factory: random reply texts for every message type.
//
// Input layout: byte 0 picks the message type (an index into the message-type table; indices
// past its end stand for values the table does not hold), byte 1 holds the flags (bit 0: the
// raw flag, bit 1: Unity mode), the rest is the text (cut at its first NUL, as callers pass
// NUL-terminated texts). Inputs shorter than two bytes are skipped.
//
// Built as a libFuzzer binary with clang (fuzz/CMakeLists.txt); the corpus replay test
// compiles this same file with QVN_FUZZ_REPLAY defined and calls LLVMFuzzerTestOneInput.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/log.h"
#include "messages/deserialize.h"
#include "messages/messagetypes.h"
#include "messages/unitymode.h"

namespace {

// Values outside the table, for the indices past its end.
constexpr qvnMessageType kOutsideTable[] = {0, -1, 0x12345678, INT32_MIN, INT32_MAX};

qvnMessageType TypeOfIndex(uint8_t index) {
    const QVN::Platform::MessageTypeRange types = QVN::Platform::AllMessageTypes();
    if (index < types.size()) return types[index].value;
    return kOutsideTable[(index - types.size()) %
                         (sizeof(kOutsideTable) / sizeof(kOutsideTable[0]))];
}

// Reads every part of a message the host could read, so that a bad payload shows up here.
void Touch(qvnMessage& message) {
    volatile size_t sink = 0;
    sink = sink + static_cast<size_t>(message.GetType()) + message.GetRequestID();
    if (message.IsError()) {
        sink = sink + message.GetError()->message.size();
    } else if (message.IsStringMessage()) {
        sink = sink + std::strlen(message.GetString());
    }
    sink = sink + std::strlen(message.GetStringForJavascript());
    sink = sink + static_cast<size_t>(message.GetNativeMessage()->GetType());
}

}  // namespace

#ifndef QVN_FUZZ_REPLAY
// Lines are formatted as usual and then dropped, so a run does not flood its output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QVN::Platform::SetLogFunction([](const char* tag, const char* text) {
        volatile size_t sink = std::strlen(tag) + std::strlen(text);
        (void)sink;
    });
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const qvnMessageType type = TypeOfIndex(data[0]);
    const bool raw = (data[1] & 1) != 0;
    const bool unity = (data[1] & 2) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const bool previousUnity = QVN::Platform::unityMode.exchange(unity);
    std::unique_ptr<qvnMessage> message =
        QVN::Platform::DeserializeToMessage(type, text.c_str(), 7, raw);
    if (message == nullptr) __builtin_trap();  // the factory never returns null
    if (message->GetType() != type || message->GetRequestID() != 7) __builtin_trap();
    Touch(*message);
    message.reset();
    QVN::Platform::unityMode.store(previousUnity);
    return 0;
}
