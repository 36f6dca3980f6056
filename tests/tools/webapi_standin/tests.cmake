# The stand-in server runs as a program of its own, as in the demo.
add_dependencies(test_${target} webapi_standin)
target_compile_definitions(test_${target} PRIVATE
  WEBAPI_STANDIN_PROGRAM="$<TARGET_FILE:webapi_standin>")
# The push side is tested on the answering logic itself as well.
target_link_libraries(test_${target} PRIVATE webapi_standin_core)
