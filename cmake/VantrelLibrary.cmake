# vd_library(<target> [DEPS <targets>...])
#
# Makes the static library of the subsystem folder that calls it from every
# .cpp file in that folder (not in subfolders). A folder with no sources yet
# becomes an interface library, so upper layers can already name it.
# Include paths are from the repository root: #include "foundation/x.h".
function(vd_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  # The sanitizer-only builds (ThreadSanitizer tests, fuzz targets) build just
  # the libraries their programs link.
  set(exclude "")
  if(VD_TSAN OR VD_FUZZ)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  if(sources)
    add_library(${target} STATIC ${exclude} ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PUBLIC VD_SOURCE_RESOURCES="${VD_SOURCE_RESOURCES}")
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
