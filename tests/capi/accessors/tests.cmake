# The C host program over the message accessors, compiled as strict C99 into this test program
# (the message makers it uses are test-only C++ in host_support.cpp).
add_library(qvn_capi_accessors_host OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/capi/accessors/host_messages.c)
target_include_directories(qvn_capi_accessors_host PRIVATE ${PROJECT_SOURCE_DIR}/include
  ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(qvn_capi_accessors_host PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(qvn_capi_accessors_host PRIVATE -pedantic -Werror -Wall -Wextra)
target_sources(test_${target} PRIVATE $<TARGET_OBJECTS:qvn_capi_accessors_host>)
