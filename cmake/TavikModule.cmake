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

# tavik_add_tests(<target> SOURCES ... LIBS ... [ISOLATED] [TIMEOUT <s>])
# One GoogleTest executable per module, each test registered on its own.
# ISOLATED runs discovery and every test inside scripts/isolate (fresh mount
# and network namespaces) and labels them "isolated".
function(tavik_add_tests target)
  cmake_parse_arguments(T "ISOLATED" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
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
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${TAVIK_ISOLATE})
    set(labels isolated)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${labels})
endfunction()
