// Replays the secret masker's fuzz corpus: a planted secret never survives masking (the entry
// aborts when one does).

#include <cstddef>
#include <cstdint>

#include "support/corpusreplay.h"

extern "C" int SecretMaskFuzzOneInput(const uint8_t* data, size_t size);

TEST(SecretMaskFuzzCorpus, NoPlantedSecretSurvives) {
    QVNTest::ReplayCorpus("secretmask", 10, &SecretMaskFuzzOneInput);
}
