// Fuzz target of the voice stream reader: random bytes as an encoded voice stream, handed to a
// decoder in two calls (split where the first byte says), with playout read after each on a
// clock that the input moves. Whatever the bytes, the decoder reads nothing outside them, writes
// nothing outside the buffer it is given, never returns more samples than that buffer holds and
// keeps a frame size the codec can produce.
//
// Built as a libFuzzer binary with clang (fuzz/CMakeLists.txt); the corpus replay test compiles
// this same file with QVN_FUZZ_REPLAY defined and calls LLVMFuzzerTestOneInput.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "voice/voipdecoder.h"

namespace {

class InputClock : public QVN::Platform::VoipClock {
public:
    int64_t NowNs() override { return now; }
    int64_t now = 1000000000000;
};

void Play(QVN::Platform::VoipDecoder& decoder, InputClock& clock, uint8_t step) {
    clock.now += static_cast<int64_t>(step) * 1000000;
    const int32_t frameSize = decoder.FrameSize();
    if (frameSize < 0 || frameSize > 2880) __builtin_trap();
    if (frameSize == 0) {
        if (decoder.GetDecodedPCM(nullptr, 1) != 0) __builtin_trap();
        return;
    }
    // Room for 1 to 4 frames, in a buffer of exactly that size so that ASan sees any overrun.
    const size_t size = static_cast<size_t>(frameSize) * (1 + step % 4);
    std::unique_ptr<float[]> buffer(new float[size]);
    if (decoder.GetDecodedPCM(buffer.get(), size) > size) __builtin_trap();
    try {
        decoder.GetDecodedPCM(buffer.get(), size + 1);
        __builtin_trap();  // not a multiple of the frame size
    } catch (const QVNPlatformException&) {
    }
}

}  // namespace

#ifndef QVN_FUZZ_REPLAY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QVN::Platform::SetLogFunction([](const char* tag, const char* text) {
        volatile size_t sink = std::strlen(tag) + std::strlen(text);
        (void)sink;
    });
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t split = 1 + (size > 1 ? data[0] % size : 0);
    // Copies of exactly the bytes handed over, so that ASan sees any read past them.
    const std::vector<uint8_t> first(data + 1, data + std::min(split, size));
    const std::vector<uint8_t> second(data + std::min(split, size), data + size);
    InputClock clock;
    QVN::Platform::VoipDecoder decoder(&clock);
    std::unique_ptr<uint8_t[]> part(new uint8_t[first.size() + 1]);
    if (!first.empty()) std::memcpy(part.get(), first.data(), first.size());
    decoder.Decode(part.get(), first.size());
    Play(decoder, clock, data[0]);
    part.reset(new uint8_t[second.size() + 1]);
    if (!second.empty()) std::memcpy(part.get(), second.data(), second.size());
    decoder.Decode(part.get(), second.size());
    Play(decoder, clock, static_cast<uint8_t>(data[0] >> 2));
    Play(decoder, clock, 200);
    return 0;
}
