# Two host processes of the test peer program against the web-API stand-in and a mosquitto broker
# with the push service's plugin (support/twoprocess.h); the relay test also starts coturn.
add_dependencies(test_${target} qvn_test_peer)
find_path(QVN_TWOPROCESS_MOSQUITTO_PLUGIN_INCLUDE_DIR mosquitto_plugin.h)
if(QVN_TWOPROCESS_MOSQUITTO_PLUGIN_INCLUDE_DIR)
  add_dependencies(test_${target} push_broker_plugin)
endif()
