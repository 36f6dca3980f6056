# The web-API stand-in's answering logic, hosted behind the tests' own HTTPS server.
target_link_libraries(test_${target} PRIVATE webapi_standin_core)
