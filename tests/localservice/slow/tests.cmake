# The local-service stand-in runs as a second process.
add_dependencies(test_${target} localservice_standin)
target_compile_definitions(test_${target} PRIVATE
  LOCALSERVICE_STANDIN_PROGRAM="$<TARGET_FILE:localservice_standin>")
