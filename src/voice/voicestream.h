#pragma once

// The encoded voice stream between a VoipEncoder and a VoipDecoder: records laid end to end,
// little-endian, with no stream header and no padding:
//
//   offset 0  4 bytes  frame number (per encoder: 0 for the first record, +1 per record)
//   offset 4  2 bytes  payload size (bytes of the packet that follows)
//   offset 6  2 bytes  reserved: written as zero, ignored on reading
//   offset 8  payload  one Opus packet holding one encoder frame; absent when the size is 0
//
// A record of payload size 0 stands for a frame whose encoding failed; it still uses up its
// frame number.

#include <cstddef>
#include <cstdint>

namespace QVN {
namespace Platform {

// The fixed part of a record.
constexpr size_t kVoiceRecordHeaderSize = 8;
// The largest packet an encoder writes into one record.
constexpr size_t kVoiceMaxEncodedPacket = 255;
// Opus works at this rate here, one channel.
constexpr int kVoiceSampleRate = 48000;

struct VoiceRecordHeader {
    uint32_t frameNumber = 0;
    uint16_t payloadSize = 0;
};

// Writes the 8 header bytes of `header` to `out`.
inline void WriteVoiceRecordHeader(const VoiceRecordHeader& header, uint8_t* out) {
    out[0] = static_cast<uint8_t>(header.frameNumber);
    out[1] = static_cast<uint8_t>(header.frameNumber >> 8);
    out[2] = static_cast<uint8_t>(header.frameNumber >> 16);
    out[3] = static_cast<uint8_t>(header.frameNumber >> 24);
    out[4] = static_cast<uint8_t>(header.payloadSize);
    out[5] = static_cast<uint8_t>(header.payloadSize >> 8);
    out[6] = 0;
    out[7] = 0;
}

// Reads the header at `in` (8 bytes must be there).
inline VoiceRecordHeader ReadVoiceRecordHeader(const uint8_t* in) {
    VoiceRecordHeader header;
    header.frameNumber = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    header.payloadSize = static_cast<uint16_t>(in[4] | in[5] << 8);
    return header;
}

}  // namespace Platform
}  // namespace QVN
