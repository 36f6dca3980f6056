# The web-API stand-in's answering logic behind the tests' own HTTPS server, and the push
# service's broker plugin (tools/push_broker_plugin, added after the tests; built where the
# broker's plugin header is) for the mosquitto broker the test-user tests start.
target_link_libraries(test_${target} PRIVATE webapi_standin_core)
find_path(QVN_TESTS_MOSQUITTO_PLUGIN_INCLUDE_DIR mosquitto_plugin.h)
if(QVN_TESTS_MOSQUITTO_PLUGIN_INCLUDE_DIR)
  add_dependencies(test_${target} push_broker_plugin)
  target_compile_definitions(test_${target} PRIVATE
    QVN_PUSH_BROKER_PLUGIN="$<TARGET_FILE:push_broker_plugin>")
endif()
