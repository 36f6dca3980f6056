# One object library per folder under src/ (a "layer"). A layer names the layers it may use;
# its sources see only those folders (and the ones they use in turn), through an include
# directory of links made at configure time, so an include in the wrong direction does not
# build. The shared object and the static library of the tests are made of every layer's
# objects.
#
#   qvn_layer(<name> [USES <layer>...] [LIBS <target>...])
#
# in src/<folder>/CMakeLists.txt; the layer's sources are the folder's own .cpp files (a
# subfolder with a CMakeLists.txt of its own is another layer).

set(QVN_SRC_DIR ${PROJECT_SOURCE_DIR}/src)
set(QVN_LAYER_ROOT ${PROJECT_BINARY_DIR}/layers)
# Every layer may use the public headers, the generated settings and these libraries' headers.
# The peer-to-peer library's interface header: the library itself is loaded at run time.
add_library(qvn_p2p_interface INTERFACE)
target_include_directories(qvn_p2p_interface INTERFACE ${PROJECT_SOURCE_DIR}/standin/p2p/include)
set(QVN_LAYER_COMMON_LIBS PkgConfig::JSONCPP OpenSSL::SSL OpenSSL::Crypto CURL::libcurl
  Threads::Threads qvn_p2p_interface)
set_property(GLOBAL PROPERTY QVN_LAYERS "")

function(qvn_layer name)
  cmake_parse_arguments(L "" "" "USES;LIBS" ${ARGN})
  file(RELATIVE_PATH folder ${QVN_SRC_DIR} ${CMAKE_CURRENT_SOURCE_DIR})

  # The folders this layer sees: its own and, transitively, those of the layers it uses.
  set(folders ${folder})
  foreach(used ${L_USES})
    get_property(defined GLOBAL PROPERTY QVN_LAYER_FOLDERS_${used} SET)
    if(NOT defined)
      message(FATAL_ERROR "Layer ${name} uses ${used}, which is not defined before it")
    endif()
    get_property(usedFolders GLOBAL PROPERTY QVN_LAYER_FOLDERS_${used})
    list(APPEND folders ${usedFolders})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  set_property(GLOBAL PROPERTY QVN_LAYER_FOLDERS_${name} ${folders})

  set(view ${QVN_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(f ${folders})
    # A folder inside one already linked is visible through that link.
    set(covered FALSE)
    foreach(g ${folders})
      if(NOT g STREQUAL f AND f MATCHES "^${g}/")
        set(covered TRUE)
      endif()
    endforeach()
    if(covered)
      continue()
    endif()
    get_filename_component(parent ${view}/${f} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${QVN_SRC_DIR}/${f} ${view}/${f} SYMBOLIC)
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(qvn_${name} OBJECT ${sources})
    target_include_directories(qvn_${name} PRIVATE ${view} ${PROJECT_SOURCE_DIR}/include
      ${PROJECT_BINARY_DIR}/generated)
    target_compile_definitions(qvn_${name} PRIVATE QVN_BUILDING_LIBRARY)
    target_link_libraries(qvn_${name} PRIVATE ${QVN_LAYER_COMMON_LIBS} ${L_LIBS})
    set_property(GLOBAL APPEND PROPERTY QVN_LAYERS qvn_${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY QVN_LAYER_LIBS ${L_LIBS})
endfunction()
