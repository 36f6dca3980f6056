# The microphone runs against the scripted capture device.
target_link_libraries(test_${target} PRIVATE qvn_standin_audioendpoint_scripted)
