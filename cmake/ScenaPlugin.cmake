# Analytics plug-ins and the repository the build makes of them.

# The build's plug-in repository: one folder per plug-in.
set(SCENA_PLUGIN_REPOSITORY ${CMAKE_BINARY_DIR}/analytics/plugins CACHE INTERNAL "")

# scena_add_plugin(<target> DIR <name> [REPOSITORY <folder>] SOURCES ... [FILES ...] [LIBS ...])
# The MODULE library lib<target>.so in <folder>/<name>/ (default: the build's
# repository) beside FILES (Manifest.xml, DefaultConfig.xml, tables) copied
# from the calling folder. Only CreateFactory is exported: everything else,
# static libraries' code included, stays hidden, so no plug-in's routine binds
# to another plug-in's.
function(scena_add_plugin target)
  cmake_parse_arguments(P "" "DIR;REPOSITORY" "SOURCES;FILES;LIBS" ${ARGN})
  if(NOT P_DIR)
    message(FATAL_ERROR "scena_add_plugin(${target}): DIR is required")
  endif()
  if(NOT P_REPOSITORY)
    set(P_REPOSITORY ${SCENA_PLUGIN_REPOSITORY})
  endif()
  set(home ${P_REPOSITORY}/${P_DIR})
  add_library(${target} MODULE ${P_SOURCES})
  target_link_libraries(${target} PRIVATE scena-core ${P_LIBS})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${home}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
  foreach(f IN LISTS P_FILES)
    get_filename_component(name ${f} NAME)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${f} ${home}/${name} COPYONLY)
  endforeach()
endfunction()
