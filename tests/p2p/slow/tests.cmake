# The peer-to-peer library itself, with its helper peer (a second process).
add_executable(p2p_peer ${CMAKE_CURRENT_SOURCE_DIR}/p2p/slow/p2ppeer.cc)
target_link_libraries(p2p_peer PRIVATE qvnp2p qvn_p2p_interface Threads::Threads)
target_include_directories(p2p_peer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/p2p/slow ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(test_${target} p2p_peer)
target_link_libraries(test_${target} PRIVATE qvnp2p qvn_p2p_interface)
target_compile_definitions(test_${target} PRIVATE P2P_PEER_PROGRAM="$<TARGET_FILE:p2p_peer>")
# The real-time connection service of the web-API stand-in, driven in-process by a party test.
target_link_libraries(test_${target} PRIVATE webapi_standin_core)
