# aw_use_allocator(<target>): links an executable with the chosen allocator, which then serves
# every malloc and new of the process.
function(aw_use_allocator target)
  if(AW_MIMALLOC)
    target_link_libraries(${target} PRIVATE mimalloc)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/allocator/heap_options.cc)
  elseif(AW_SANITIZE)
    # On the sanitizer's malloc, but a refused allocation reaches the new-handler (which says
    # which stage ran out of memory) instead of ending the process with a report.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/allocator/checked_heap.cc)
  endif()
endfunction()

# aw_component(<name> [DEPS <targets>...]): the static library aw_<name> built from the .cc files
# of the calling folder and its subfolders (tests excluded), and, when tests are on, the test
# binary aw_<name>_test built from its *_test.cc files and registered with CTest.
function(aw_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cc" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(lib_sources)
  set(test_sources)
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cc$" OR src MATCHES "/testing/")
      if(src MATCHES "\\.cc$")
        list(APPEND test_sources ${src})
      endif()
    elseif(src MATCHES "/main\\.cc$")
      # an executable's entry is added by its own folder
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  set(target aw_${name})
  string(REPLACE "-" "_" target ${target})
  set(has_cc FALSE)
  foreach(src IN LISTS lib_sources)
    if(src MATCHES "\\.cc$")
      set(has_cc TRUE)
    endif()
  endforeach()
  if(has_cc)
    add_library(${target} STATIC ${lib_sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${AW_WARNINGS} ${AW_LIBRARY_UNIT_OPTIONS})
    if(AW_LIBRARY_UNIT_OPTIONS)
      # At -O1 the standard library and fmt come from a precompiled header too (at -O2 GCC 12
      # reports false -Warray-bounds faults through it, see above). The units kept at -O2 read
      # the headers themselves: a header precompiled at another level would not be used.
      target_precompile_headers(${target} PRIVATE ${AW_PRECOMPILED_HEADERS})
      foreach(src IN LISTS lib_sources)
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
        if(rel IN_LIST AW_LIBRARY_UNITS_KEPT_AT_O2)
          set_source_files_properties("${src}" PROPERTIES COMPILE_OPTIONS -O2
                                      SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endif()
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  if(AW_TESTS AND test_sources)
    # The two folders reach the tests through functions defined in a unit of their own: written
    # as string defines they would differ between clones on every test unit's command line and
    # keep the compiler cache from serving another checkout.
    set(paths_unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_test_paths.cc")
    file(CONFIGURE OUTPUT "${paths_unit}" CONTENT
"// Written by cmake/Components.cmake; do not edit.
#include \"base/testing/source_paths.h\"

const char* aw_test_source_dir() { return R\"aw(${PROJECT_SOURCE_DIR})aw\"; }
const char* aw_test_testdata_dir() { return R\"aw(${CMAKE_CURRENT_SOURCE_DIR}/testdata)aw\"; }
" @ONLY)
    add_executable(${target}_test ${test_sources} "${paths_unit}")
    target_compile_options(${target}_test PRIVATE ${AW_WARNINGS} ${AW_TEST_UNIT_OPTIONS})
    # A precompiled header must come first, so there the declarations travel inside it.
    if(AW_CI_BUILD)
      target_precompile_headers(${target}_test PRIVATE ${AW_PRECOMPILED_HEADERS}
        <gtest/gtest.h> <base/testing/source_paths.h>)
    else()
      target_compile_options(${target}_test PRIVATE
        -include "${PROJECT_SOURCE_DIR}/src/base/testing/source_paths.h")
    endif()
    target_compile_definitions(${target}_test PRIVATE
      "AW_SOURCE_DIR=aw_test_source_dir()" "AW_TESTDATA_DIR=aw_test_testdata_dir()")
    target_link_libraries(${target}_test PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    aw_use_allocator(${target}_test)
    gtest_discover_tests(${target}_test DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "AW_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
