# The trusted roots built into the library: the current Mozilla root set (as shipped by the
# ca-certificates package) followed by the platform operator's certificates (QVN_OPERATOR_CERTS).
#
# Included from the main CMakeLists.txt it adds a build rule for
# ${PROJECT_BINARY_DIR}/generated/trustedroots.inc that re-runs whenever an input changes.
# Run as a script (cmake -DROOTS_DIR=... -DOPERATOR_CERTS=... -DOUTPUT=... -P TrustedRoots.cmake)
# it writes that file.
#
# Only certificate blocks are taken from the inputs: anything else in them (comments, a private
# key pasted by mistake) never reaches the library.

if(CMAKE_SCRIPT_MODE_FILE)
  set(pem_block_regex "-----BEGIN CERTIFICATE-----[^-]*-----END CERTIFICATE-----")

  file(GLOB root_files "${ROOTS_DIR}/*.crt")
  list(SORT root_files)
  if(NOT root_files)
    message(FATAL_ERROR "No root certificates found in ${ROOTS_DIR}")
  endif()

  set(text "##\n## Trusted certificate authorities of the platform client.\n")
  string(APPEND text "## The Mozilla root set as shipped by the ca-certificates package")
  if(OPERATOR_CERTS)
    string(APPEND text ",\n## followed by the platform operator's certificates")
  endif()
  string(APPEND text ".\n## Generated at build time; do not edit.\n##\n")

  set(count 0)
  foreach(f ${root_files})
    file(READ "${f}" content)
    string(REGEX MATCHALL "${pem_block_regex}" blocks "${content}")
    get_filename_component(title "${f}" NAME_WE)
    string(REPLACE "_" " " title "${title}")
    foreach(block ${blocks})
      string(REPLACE "\r" "" block "${block}")
      string(LENGTH "${title}" title_length)
      string(REPEAT "=" ${title_length} underline)
      string(APPEND text "\n${title}\n${underline}\n${block}\n")
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()

  if(OPERATOR_CERTS)
    file(READ "${OPERATOR_CERTS}" content)
    string(REGEX MATCHALL "${pem_block_regex}" blocks "${content}")
    if(NOT blocks)
      message(FATAL_ERROR "No certificate in the operator certificate file ${OPERATOR_CERTS}")
    endif()
    set(n 0)
    foreach(block ${blocks})
      math(EXPR n "${n} + 1")
      string(REPLACE "\r" "" block "${block}")
      string(APPEND text "\nOperator certificate ${n}\n======================\n${block}\n")
      math(EXPR count "${count} + 1")
    endforeach()
  endif()

  string(FIND "${text}" ")QVNROOTS\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "The trusted roots text holds the raw-string delimiter")
  endif()

  set(out "// Generated from the trusted root certificates; do not edit.\n")
  string(APPEND out "// ${count} certificates.\n")
  string(APPEND out "static const char kTrustedRootsPemText[] = R\"QVNROOTS(${text})QVNROOTS\";\n")
  file(WRITE "${OUTPUT}" "${out}")
  return()
endif()

set(QVN_MOZILLA_ROOTS_DIR "/usr/share/ca-certificates/mozilla" CACHE PATH
    "Directory of the Mozilla root certificates (one PEM .crt file each) built into the library")

if(QVN_OPERATOR_CERTS AND NOT EXISTS "${QVN_OPERATOR_CERTS}")
  message(FATAL_ERROR "QVN_OPERATOR_CERTS names a file that does not exist: ${QVN_OPERATOR_CERTS}")
endif()
file(GLOB QVN_MOZILLA_ROOT_FILES CONFIGURE_DEPENDS "${QVN_MOZILLA_ROOTS_DIR}/*.crt")
if(NOT QVN_MOZILLA_ROOT_FILES)
  message(FATAL_ERROR "No root certificates in ${QVN_MOZILLA_ROOTS_DIR} (install ca-certificates)")
endif()

set(QVN_TRUSTED_ROOTS_INC ${PROJECT_BINARY_DIR}/generated/trustedroots.inc)
set(qvn_operator_dependency "")
if(QVN_OPERATOR_CERTS)
  set(qvn_operator_dependency "${QVN_OPERATOR_CERTS}")
endif()
add_custom_command(
  OUTPUT ${QVN_TRUSTED_ROOTS_INC}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} "-DROOTS_DIR=${QVN_MOZILLA_ROOTS_DIR}"
          "-DOPERATOR_CERTS=${QVN_OPERATOR_CERTS}" "-DOUTPUT=${QVN_TRUSTED_ROOTS_INC}"
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${QVN_MOZILLA_ROOT_FILES} ${qvn_operator_dependency} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Generating the built-in trusted roots"
  VERBATIM)

