# Library sources: every C++ file under src/ and standin/.
file(GLOB_RECURSE QVN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/standin/*.cpp)
