# The public headers compiled as strict C99, and the shared object's export table.
add_library(qvn_capi_c OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/capi/all_headers.c)
target_include_directories(qvn_capi_c PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(qvn_capi_c PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(qvn_capi_c PRIVATE -pedantic -Werror)
target_sources(test_${target} PRIVATE $<TARGET_OBJECTS:qvn_capi_c>)
add_dependencies(test_${target} qvnplatform)
target_compile_definitions(test_${target} PRIVATE
  QVN_SHARED_OBJECT="$<TARGET_FILE:qvnplatform>" QVN_INCLUDE_DIR="${PROJECT_SOURCE_DIR}/include")

# A C program linking the shared object, as a host would.
add_executable(capi_host_enums ${CMAKE_CURRENT_SOURCE_DIR}/capi/host_enums.c)
target_link_libraries(capi_host_enums PRIVATE qvnplatform)
set_target_properties(capi_host_enums PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
add_test(NAME CHost.EnumsMessageTypesAndIds COMMAND capi_host_enums)
set_tests_properties(CHost.EnumsMessageTypesAndIds PROPERTIES LABELS "capi")

# The user exports run against the web-API stand-in's answering logic.
target_link_libraries(test_${target} PRIVATE webapi_standin_core)
