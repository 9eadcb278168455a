# Helpers shared by every module folder.

# tavik_add_module(<target> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# An OBJECT library with include/ public and src/ private; the deliverable that
# links it gathers its objects.
function(tavik_add_module target)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} OBJECT ${M_SOURCES})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(M_PUBLIC_DEPS)
    target_link_libraries(${target} PUBLIC ${M_PUBLIC_DEPS})
  endif()
  if(M_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${M_PRIVATE_DEPS})
  endif()
endfunction()

# tavik_add_tests(<target> SOURCES ... LIBS ... [ISOLATED [ETC_OVERLAY] [OWN_PIDS]]
#                  [TIMEOUT <s>])
# One GoogleTest executable per module, each test registered on its own.
# ISOLATED runs discovery and every test inside scripts/isolate (fresh mount
# and network namespaces) and labels them "isolated"; ETC_OVERLAY adds the
# copy-on-write overlay over /etc there, OWN_PIDS a process namespace (tests
# that look processes up by name never see another test's).
function(tavik_add_tests target)
  cmake_parse_arguments(T "ISOLATED;ETC_OVERLAY;OWN_PIDS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    TAVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVIK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TAVIK_PYTHON="${TAVIK_PYTHON}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(labels unit)
  if(T_ISOLATED)
    set(emulator ${TAVIK_ISOLATE})
    if(T_ETC_OVERLAY)
      list(PREPEND emulator TAVIK_ISOLATE_ETC_OVERLAY=1)
    endif()
    if(T_OWN_PIDS)
      list(PREPEND emulator TAVIK_ISOLATE_PID=1)
    endif()
    if(T_ETC_OVERLAY OR T_OWN_PIDS)
      list(PREPEND emulator env)
    endif()
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    set(labels isolated)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${labels})
endfunction()

# TAVIK_ONLY restricts a build tree to some module folders, so that work on one
# module is not held up by another's: names are folder names (cutil, osa, core,
# stl, xml, metadata, draw, inet, crypto, msgbus, interfaces, settings,
# vmark-core, vmark-interfaces, platform, hosts, bench). Empty builds everything.
set(TAVIK_ONLY "" CACHE STRING "Build only these module folders; empty builds all")

function(tavik_wanted name out)
  if(NOT TAVIK_ONLY OR name IN_LIST TAVIK_ONLY)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# tavik_add_subdir_if(<name> <dir>): adds <dir> when it has a CMakeLists.txt and
# <name> is wanted.
macro(tavik_add_subdir_if name dir)
  tavik_wanted(${name} _tavik_want)
  if(_tavik_want AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()
