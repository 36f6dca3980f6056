# The fuzz targets' own sources, without their libFuzzer-only parts, replay the corpora.
target_sources(test_${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/deserialize_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/secretmask_fuzz.cpp)
target_compile_definitions(test_${target} PRIVATE QVN_FUZZ_REPLAY)
