# The two built-in test identities of the integration-test support (SDK types 0 and 1): an
# application id and its application token each. Build options with defaults; the values reach
# the code only through the generated header testidentities_values.h, which only the
# integration-test support includes.

if(NOT DEFINED QVN_APP_TOKEN_PREFIX)
  set(QVN_APP_TOKEN_PREFIX "QVN")
endif()

set(QVN_TEST_APP_ID_0 "1000000000000002" CACHE STRING
    "Application id of the first built-in test identity (decimal)")
set(QVN_TEST_APP_ID_1 "1000000000000003" CACHE STRING
    "Application id of the second built-in test identity (decimal)")
set(QVN_TEST_APP_TOKEN_0 "${QVN_APP_TOKEN_PREFIX}|${QVN_TEST_APP_ID_0}|" CACHE STRING
    "Application token of the first built-in test identity")
set(QVN_TEST_APP_TOKEN_1 "${QVN_APP_TOKEN_PREFIX}|${QVN_TEST_APP_ID_1}|" CACHE STRING
    "Application token of the second built-in test identity")
mark_as_advanced(QVN_TEST_APP_TOKEN_0 QVN_TEST_APP_TOKEN_1)

foreach(qvn_setting QVN_TEST_APP_ID_0 QVN_TEST_APP_ID_1)
  string(LENGTH "${${qvn_setting}}" qvn_id_length)
  if(NOT "${${qvn_setting}}" MATCHES "^[1-9][0-9]*$" OR qvn_id_length GREATER 20 OR
     (qvn_id_length EQUAL 20 AND "${${qvn_setting}}" STRGREATER "18446744073709551615"))
    message(FATAL_ERROR "${qvn_setting} must be a non-zero decimal id of at most 64 bits")
  endif()
endforeach()
# The tokens are written into C string literals: refuse what would break out of one.
foreach(qvn_setting QVN_TEST_APP_TOKEN_0 QVN_TEST_APP_TOKEN_1)
  if("${${qvn_setting}}" STREQUAL "" OR "${${qvn_setting}}" MATCHES "[\"\\\\\n\r]")
    message(FATAL_ERROR "${qvn_setting} must be non-empty and free of quotes, backslashes and line breaks")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/testidentities_values.h.in
               ${PROJECT_BINARY_DIR}/generated/testidentities_values.h @ONLY)
