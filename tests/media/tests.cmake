# The real-time base loads the peer-to-peer library from beside the object it is part of: for
# this program, the program's own folder.
add_dependencies(test_${target} qvnp2p)
add_custom_command(TARGET test_${target} POST_BUILD COMMAND ${CMAKE_COMMAND} -E create_symlink
  $<TARGET_FILE:qvnp2p> $<TARGET_FILE_DIR:test_${target}>/$<TARGET_FILE_NAME:qvnp2p>)
# The real-time connection service of the web-API stand-in, hosted behind the tests' own server.
target_link_libraries(test_${target} PRIVATE webapi_standin_core)
