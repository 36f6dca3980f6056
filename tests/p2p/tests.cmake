# The real-time base loads the peer-to-peer library by name: the program finds it in the
# build's library folder.
add_dependencies(test_${target} qvnp2p)
set_target_properties(test_${target} PROPERTIES BUILD_RPATH ${PROJECT_BINARY_DIR}/lib)
