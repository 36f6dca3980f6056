# The public headers compiled as strict C99, and the shared object's export table.
add_library(qvn_capi_c OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/capi/all_headers.c)
target_include_directories(qvn_capi_c PRIVATE ${CMAKE_SOURCE_DIR}/include)
set_target_properties(qvn_capi_c PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(qvn_capi_c PRIVATE -pedantic -Werror)
target_sources(test_${target} PRIVATE $<TARGET_OBJECTS:qvn_capi_c>)
add_dependencies(test_${target} qvnplatform)
target_compile_definitions(test_${target} PRIVATE
  QVN_SHARED_OBJECT="$<TARGET_FILE:qvnplatform>" QVN_INCLUDE_DIR="${CMAKE_SOURCE_DIR}/include")
