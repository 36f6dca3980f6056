#pragma once
// Connection callbacks of the peer-to-peer library that ignore every event; tests and
// benchmarks derive from it and override the events they watch.

#include <cstddef>
#include <cstdint>

#include "quiven/p2p.h"

namespace QVNTest {

class QuietCallbacks : public quiven::p2p::PeerConnectionCallbacks {
public:
    void OnChannelStateChange(int32_t, int32_t) override {}
    void OnChannelData(int32_t, const uint8_t*, size_t) override {}
    void OnAudioData(const char*, const void*, int32_t, int32_t, size_t, size_t,
                     uint32_t) override {}
    void OnIceConnectionStateChange(int32_t) override {}
    void OnRemoteStreamAdded(const char*) override {}
    void OnRemoteStreamRemoved(const char*) override {}
    void OnRemoteStreamValue(const char*, int64_t) override {}
    void OnLocalSignal(int32_t, const char*) override {}
    void AddRef() override {}
    void Release() override {}
};

}  // namespace QVNTest
