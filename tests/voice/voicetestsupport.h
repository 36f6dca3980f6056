#pragma once

// Shared pieces of the voice tests: a clock the test moves, tone makers and a reader of the
// encoded stream.

#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/voicestream.h"
#include "voice/voipdecoder.h"

namespace VoiceTest {

class ManualClock : public QVN::Platform::VoipClock {
public:
    int64_t NowNs() override { return now; }
    void AdvanceMs(int64_t ms) { now += ms * 1000000; }
    int64_t now = 1000000000000;  // an arbitrary start far from 0
};

// `count` samples of a tone of `hz` at 48000 Hz, starting at sample `offset`.
inline std::vector<float> Tone(size_t count, double hz, size_t offset = 0, float level = 0.5f) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = level * static_cast<float>(std::sin(2 * M_PI * hz * (offset + i) / 48000.0));
    }
    return out;
}

struct Record {
    uint32_t frame = 0;
    uint16_t size = 0;
    uint8_t reserved[2] = {0, 0};
    std::vector<uint8_t> packet;
};

// Splits a whole stream into its records (the stream must be well formed).
inline std::vector<Record> Records(const std::vector<uint8_t>& stream) {
    std::vector<Record> records;
    size_t at = 0;
    while (at + QVN::Platform::kVoiceRecordHeaderSize <= stream.size()) {
        const auto header = QVN::Platform::ReadVoiceRecordHeader(&stream[at]);
        Record r;
        r.frame = header.frameNumber;
        r.size = header.payloadSize;
        r.reserved[0] = stream[at + 6];
        r.reserved[1] = stream[at + 7];
        at += QVN::Platform::kVoiceRecordHeaderSize;
        r.packet.assign(stream.begin() + at, stream.begin() + at + r.size);
        at += r.size;
        records.push_back(std::move(r));
    }
    return records;
}

// One record's bytes.
inline std::vector<uint8_t> RecordBytes(uint32_t frame, const std::vector<uint8_t>& packet) {
    std::vector<uint8_t> out(QVN::Platform::kVoiceRecordHeaderSize + packet.size());
    QVN::Platform::WriteVoiceRecordHeader({frame, static_cast<uint16_t>(packet.size())},
                                          out.data());
    std::copy(packet.begin(), packet.end(), out.begin() + QVN::Platform::kVoiceRecordHeaderSize);
    return out;
}

inline double Energy(const float* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += samples[i] * samples[i];
    return sum;
}

}  // namespace VoiceTest
