# vd_library(<target> [DEPS <targets>...] [OWN_UNIT <files>...])
#
# Makes the library of the subsystem folder that calls it from every
# .cpp file in that folder and in its feature subfolders (a subfolder with a
# CMakeLists.txt of its own is another library). A folder with no sources yet
# becomes an interface library, so upper layers can already name it.
# Include paths are from the repository root: #include "foundation/x.h".
# OWN_UNIT names sources kept out of the unity batches (see VD_UNITY), such as
# a file whose system headers define macros that break other files' headers.
function(vd_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;OWN_UNIT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  file(GLOB_RECURSE other_libraries RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(other ${other_libraries})
    get_filename_component(other_dir "${other}" DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${other_dir}/")
  endforeach()
  # In the order of their file names, whatever their subfolder: the unity
  # batches then hold the files they held before the files had subfolders.
  set(named "")
  foreach(file ${sources})
    get_filename_component(file_name "${file}" NAME)
    list(APPEND named "${file_name}|${file}")
  endforeach()
  list(SORT named)
  list(TRANSFORM named REPLACE "^[^|]*\\|" "")
  set(sources ${named})
  # The sanitizer-only builds (ThreadSanitizer tests, fuzz targets) build just
  # the libraries their programs link.
  set(exclude "")
  if(VD_TSAN OR VD_FUZZ)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(kind STATIC)
  if(VD_SHARED_LIBS)
    set(kind SHARED)
  endif()
  if(sources)
    add_library(${target} ${kind} ${exclude} ${sources})
    if(VD_UNITY)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VD_UNITY_BATCH})
      # In a batch every source is an included file, so GCC would take a class
      # holding a file-local type for one defined in a header.
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      # CMake 3.25 ignores SKIP_UNITY_BUILD_INCLUDE, but never merges a file
      # that has options of its own: -Wall is already on, so it changes nothing.
      foreach(file ${ARG_OWN_UNIT})
        set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/${file}" PROPERTIES SKIP_UNITY_BUILD_INCLUDE ON
                                    COMPILE_OPTIONS -Wall)
      endforeach()
    endif()
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PUBLIC VD_SOURCE_RESOURCES="${VD_SOURCE_RESOURCES}")
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
