// Replays the voice stream reader's fuzz corpus, crash reproducers included, with the log
// silenced.

#include <cstddef>
#include <cstdint>

#include "base/log.h"
#include "support/corpusreplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void QuietSink(const char*, const char*) {}

}  // namespace

TEST(VoiceStreamFuzzCorpus, EveryInputRunsCleanly) {
    const qvnLogFunction previous = QVN::Platform::GetLogFunction();
    QVN::Platform::SetLogFunction(&QuietSink);
    QVNTest::ReplayCorpus("voicestream", 8, &LLVMFuzzerTestOneInput);
    QVN::Platform::SetLogFunction(previous);
}
