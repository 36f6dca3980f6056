# The stand-in server runs as a program of its own, as in the demo.
add_dependencies(test_${target} webapi_standin)
target_compile_definitions(test_${target} PRIVATE
  WEBAPI_STANDIN_PROGRAM="$<TARGET_FILE:webapi_standin>")
