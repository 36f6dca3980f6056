# The C host's readers, compiled as strict C99 against the public headers only.
add_library(qvn_chost_accessors_c OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/capi/accessors/chost/host_accessors.c)
target_include_directories(qvn_chost_accessors_c PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(qvn_chost_accessors_c PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(qvn_chost_accessors_c PRIVATE -pedantic -Werror)
target_sources(test_${target} PRIVATE $<TARGET_OBJECTS:qvn_chost_accessors_c>)
