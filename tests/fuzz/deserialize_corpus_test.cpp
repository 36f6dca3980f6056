// Replays the message factory's fuzz corpus through the fuzz target's entry function, so every
// input the fuzzer found interesting (crash reproducers included) stays a regression test.

#include <cstddef>
#include <cstdint>

#include "base/log.h"
#include "messages/unitymode.h"
#include "support/corpusreplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void QuietSink(const char*, const char*) {}

}  // namespace

TEST(DeserializeFuzzCorpus, EveryInputRunsCleanly) {
    const qvnLogFunction previous = QVN::Platform::GetLogFunction();
    QVN::Platform::SetLogFunction(&QuietSink);
    QVNTest::ReplayCorpus("deserialize", 30, &LLVMFuzzerTestOneInput, [] {
        EXPECT_FALSE(QVN::Platform::unityMode.load()) << "the entry restores Unity mode";
    });
    QVN::Platform::SetLogFunction(previous);
}
