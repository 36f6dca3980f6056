# The certificate checks make their own certificates.
target_link_libraries(test_${target} PRIVATE qvn_devcerts)
