# The trusted-roots generator is run by the tests with the build's own inputs; the operator's
# certificates the build was given (if any) are counted from their file.
target_compile_definitions(test_${target} PRIVATE
  QVN_CMAKE_COMMAND="${CMAKE_COMMAND}" QVN_MOZILLA_ROOTS_DIR="${QVN_MOZILLA_ROOTS_DIR}"
  QVN_BUILD_OPERATOR_CERTS="${QVN_OPERATOR_CERTS}")
