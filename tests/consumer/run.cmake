# The consumer test: a game project (this folder) takes the library through add_subdirectory,
# builds and runs its hosts, installs the library to a prefix and builds and runs a host against
# that prefix. Run by ctest as
#
#   cmake -DSOURCE_DIR=<the library's source> -DWORK_DIR=<scratch folder> [-DGENERATOR=...]
#         [-DC_COMPILER=... -DCXX_COMPILER=... -DLAUNCHER=... -DLINKER=lld -DJOBS=N] -P run.cmake
#
# The game's build is a plain one whatever the test build is (a host built without the
# sanitizers cannot load a library built with them), without a build type: unoptimised and
# without debug information, the quickest to compile. WORK_DIR is emptied first; it keeps a
# fixed path, so that a compiler cache serves the next run.
# Every host is aimed at loopback ports where nothing listens (web API, push service, STUN).

foreach(required SOURCE_DIR WORK_DIR)
  if(NOT ${required})
    message(FATAL_ERROR "run.cmake needs -D${required}=...")
  endif()
endforeach()
if(NOT JOBS)
  set(JOBS 2)
endif()
get_filename_component(consumer_dir ${CMAKE_CURRENT_LIST_DIR} REALPATH)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(WORK_DIR ${WORK_DIR} REALPATH)

# Runs a command; fails the test with its output unless it exits with `expected`. The output is
# left in `<name>_output`.
function(step name expected)
  string(TIMESTAMP began "%s" UTC)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(TIMESTAMP ended "%s" UTC)
  math(EXPR seconds "${ended} - ${began}")
  if(NOT status STREQUAL "${expected}")
    string(LENGTH "${out}" length)
    if(length GREATER 12000)
      math(EXPR start "${length} - 12000")
      string(SUBSTRING "${out}" ${start} -1 out)
    endif()
    message(FATAL_ERROR
      "${name}: exit status ${status} after ${seconds} s, expected ${expected}\n${out}")
  endif()
  set(${name}_output "${out}" PARENT_SCOPE)
  message(STATUS "${name}: done in ${seconds} s")
endfunction()

function(expect_text name wanted text)
  string(FIND "${text}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: no \"${wanted}\" in:\n${text}")
  endif()
endfunction()

function(expect_no_text name unwanted text)
  string(FIND "${text}" "${unwanted}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${name}: \"${unwanted}\" in:\n${text}")
  endif()
endfunction()

set(configure_settings)
if(GENERATOR)
  list(APPEND configure_settings -G ${GENERATOR})
endif()
if(C_COMPILER)
  list(APPEND configure_settings -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
if(CXX_COMPILER)
  list(APPEND configure_settings -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
if(LAUNCHER)
  list(APPEND configure_settings -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER}
    -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
if(LINKER)
  list(APPEND configure_settings -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=${LINKER}
    -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=${LINKER})
endif()

# The hosts never reach for anything beyond loopback.
set(ENV{QVN_PUSH_HOST} 127.0.0.1)
set(ENV{QVN_PUSH_PORT} 1)
set(ENV{QVN_STUN_HOST} 127.0.0.1)
set(nowhere https://127.0.0.1:1)

# 1. add_subdirectory: a fresh project configures without warnings, builds none of the library's
#    tests, tools, examples, benchmarks or fuzz targets, and both libraries land side by side.
set(game ${WORK_DIR}/game)
step(configure_game 0 ${CMAKE_COMMAND} -S ${consumer_dir} -B ${game} ${configure_settings}
  -DQVN_CONSUMER_LIBRARY_SOURCE=${SOURCE_DIR})
expect_no_text(configure_game "CMake Warning" "${configure_game_output}")
expect_no_text(configure_game "CMake Deprecation Warning" "${configure_game_output}")
foreach(folder tests tools examples bench fuzz)
  if(EXISTS ${game}/qvnplatform/${folder})
    message(FATAL_ERROR
      "the game's build has the library's ${folder} (${game}/qvnplatform/${folder})")
  endif()
endforeach()
step(build_game 0 ${CMAKE_COMMAND} --build ${game} -j ${JOBS})
step(run_game_host 0 ${game}/consumer_host ${nowhere})
expect_text(run_game_host "p2p: ${game}/qvnplatform/libqvnp2p.so\n" "${run_game_host_output}")
expect_no_text(run_game_host "peer-to-peer library could not be loaded"
  "${run_game_host_output}")

# The README's first host: its start-up against nothing fails cleanly, after popping its answer.
set(ENV{FIRST_HOST_PASSWORD} not-a-secret)
step(run_first_host 1 ${game}/first_host nobody@example.test ${nowhere})
expect_text(run_first_host "start-up: UNKNOWN\n" "${run_first_host_output}")

# 2. Installed: the prefix holds both libraries and the headers; a host built against the prefix
#    loads the peer-to-peer library from there.
set(prefix ${WORK_DIR}/prefix)
step(install 0 ${CMAKE_COMMAND} --install ${game} --prefix ${prefix})
foreach(file lib/libqvnplatform.so lib/libqvnp2p.so include/qvn/qvn_Platform.h)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installed prefix lacks ${file}")
  endif()
endforeach()
set(installed_game ${WORK_DIR}/installed-game)
step(configure_installed_game 0 ${CMAKE_COMMAND} -S ${consumer_dir} -B ${installed_game}
  ${configure_settings} -DQVN_CONSUMER_PREFIX=${prefix})
step(build_installed_game 0 ${CMAKE_COMMAND} --build ${installed_game} -j ${JOBS})
step(run_installed_host 0 ${installed_game}/consumer_host ${nowhere})
expect_text(run_installed_host "platform: ${prefix}/lib/libqvnplatform.so\n"
  "${run_installed_host_output}")
expect_text(run_installed_host "p2p: ${prefix}/lib/libqvnp2p.so\n" "${run_installed_host_output}")
expect_no_text(run_installed_host "peer-to-peer library could not be loaded"
  "${run_installed_host_output}")
