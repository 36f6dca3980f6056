# The rich-presence round trip runs against the web-API stand-in's answering logic.
target_link_libraries(test_${target} PRIVATE webapi_standin_core)
