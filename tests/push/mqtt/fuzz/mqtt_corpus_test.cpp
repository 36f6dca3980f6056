// Replays the MQTT packet reader's fuzz corpus, crash reproducers included.

#include <cstddef>
#include <cstdint>

#include "support/corpusreplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(MqttPacketFuzzCorpus, EveryInputRunsCleanly) {
    QVNTest::ReplayCorpus("mqtt_packet", 20, &LLVMFuzzerTestOneInput);
}
