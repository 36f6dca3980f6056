# The fuzz target's own source, without its libFuzzer-only parts, replays the corpus.
target_sources(test_${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/cloudmeta_fuzz.cpp)
target_compile_definitions(test_${target} PRIVATE QVN_FUZZ_REPLAY)
