# Settings of the standalone back end: build options with their defaults. The values reach the
# code through the generated header standalonesettings_values.h (see src/core/standalonesettings.h).

set(QVN_DEFAULT_API_BASE_URL "https://graph.quiven.com" CACHE STRING
    "Web-API base URL used when the host gives none (scheme and host, no trailing slash)")
set(QVN_APP_TOKEN_PREFIX "QVN" CACHE STRING
    "Fixed prefix of application access tokens")
set(QVN_CLIENT_APP_ID "1000000000000001" CACHE STRING
    "The library's own client application id (decimal), used to sign in with e-mail and password")
set(QVN_PACKAGE_NAME "com.quiven.platformsdk" CACHE STRING
    "The library's reverse-domain package identifier")
set(QVN_DEVELOPER_SITE_HOST "developer.quiven.com" CACHE STRING
    "Host name of the developer site named in start-up hints")
# The web API of integration-test runs (the test back end): the built-in test base URL, used
# when neither TEST_SKEIN_PREFIX nor TEST_SKEIN_USE_SANDBOX is set, and the two fixed parts of
# the sandbox URL, which holds the name of the user the process runs as in between.
set(QVN_TEST_API_BASE_URL "https://graph.test.quiven.com" CACHE STRING
    "Web-API base URL of integration-test runs (scheme and host, no trailing slash)")
set(QVN_TEST_SANDBOX_URL_PREFIX "https://graph." CACHE STRING
    "Scheme and first host labels of the sandbox base URL, ending with a dot")
set(QVN_TEST_SANDBOX_URL_SUFFIX ".sb.quiven.com" CACHE STRING
    "Domain of the sandbox base URL, beginning with a dot")

set(QVN_SOCIAL_API_HOST_URL "https://graph.zv.com" CACHE STRING
    "The social network's web-API host for live streams (scheme and host, no trailing slash)")

# The values are written into C string literals: refuse what would break out of one.
foreach(qvn_setting QVN_DEFAULT_API_BASE_URL QVN_APP_TOKEN_PREFIX QVN_PACKAGE_NAME
        QVN_DEVELOPER_SITE_HOST QVN_TEST_API_BASE_URL QVN_TEST_SANDBOX_URL_PREFIX
        QVN_TEST_SANDBOX_URL_SUFFIX QVN_SOCIAL_API_HOST_URL)
  if("${${qvn_setting}}" MATCHES "[\"\\\\\n\r]")
    message(FATAL_ERROR "${qvn_setting} must not contain quotes, backslashes or line breaks")
  endif()
endforeach()
if(NOT QVN_DEFAULT_API_BASE_URL MATCHES "^https://[^/]+$")
  message(FATAL_ERROR
    "QVN_DEFAULT_API_BASE_URL must be https:// followed by a host, without a trailing slash")
endif()
if(NOT QVN_SOCIAL_API_HOST_URL MATCHES "^https://[^/]+$")
  message(FATAL_ERROR
    "QVN_SOCIAL_API_HOST_URL must be https:// followed by a host, without a trailing slash")
endif()
string(LENGTH "${QVN_CLIENT_APP_ID}" qvn_app_id_length)
if(NOT QVN_CLIENT_APP_ID MATCHES "^[1-9][0-9]*$" OR qvn_app_id_length GREATER 20 OR
   (qvn_app_id_length EQUAL 20 AND QVN_CLIENT_APP_ID STRGREATER "18446744073709551615"))
  message(FATAL_ERROR "QVN_CLIENT_APP_ID must be a non-zero decimal id of at most 64 bits")
endif()
if(QVN_APP_TOKEN_PREFIX STREQUAL "" OR QVN_APP_TOKEN_PREFIX MATCHES "[|]")
  message(FATAL_ERROR "QVN_APP_TOKEN_PREFIX must be non-empty and free of \"|\"")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/standalonesettings_values.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/standalonesettings_values.h @ONLY)
