// Replays the ring fuzz target's corpus, crash reproducers included.

#include <cstddef>
#include <cstdint>

#include "support/corpusreplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(IpcRingFuzzCorpus, EveryInputRunsCleanly) {
    QVNTest::ReplayCorpus("ipcring", 9, &LLVMFuzzerTestOneInput);
}
