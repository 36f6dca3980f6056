# The trusted-roots generator is run by the tests with the build's own inputs.
target_compile_definitions(test_${target} PRIVATE
  QVN_CMAKE_COMMAND="${CMAKE_COMMAND}" QVN_MOZILLA_ROOTS_DIR="${QVN_MOZILLA_ROOTS_DIR}")
