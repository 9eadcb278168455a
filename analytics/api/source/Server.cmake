# The VideoAnalytics SOAP service of libscena-api: its entry points, the
# server, the request base and the operations, on server code generated in
# the build tree from interfaces/soap/analytics/VideoAnalytics.h. The library
# holds the process's one generated set and exports it with the namespace
# table: the SOAP runtime takes its header, fault and element hooks and
# `namespaces` from the process.
if(NOT TARGET tavik)
  return()
endif()
pkg_check_modules(SCENA_API_GSOAPXX REQUIRED IMPORTED_TARGET gsoap++)
find_program(SCENA_API_SOAPCPP2 soapcpp2 REQUIRED)
find_path(SCENA_API_GSOAP_IMPORT_DIR stlvector.h PATHS /usr/share/gsoap/import REQUIRED
          NO_DEFAULT_PATH)
set(SCENA_API_SOAP_INPUT ${CMAKE_SOURCE_DIR}/interfaces/soap/analytics/VideoAnalytics.h)
set(SCENA_API_SOAP_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/gen)
set(SCENA_API_SOAP_GENERATED ${SCENA_API_SOAP_GEN_DIR}/soapC.cpp
  ${SCENA_API_SOAP_GEN_DIR}/soapServer.cpp ${SCENA_API_SOAP_GEN_DIR}/soapH.h
  ${SCENA_API_SOAP_GEN_DIR}/soapStub.h)
add_custom_command(
  OUTPUT ${SCENA_API_SOAP_GENERATED}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${SCENA_API_SOAP_GEN_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SCENA_API_SOAP_GEN_DIR}
  COMMAND ${SCENA_API_SOAPCPP2} -S -L -x -w -I${SCENA_API_GSOAP_IMPORT_DIR}
          -d${SCENA_API_SOAP_GEN_DIR} ${SCENA_API_SOAP_INPUT}
  DEPENDS ${SCENA_API_SOAP_INPUT}
  COMMENT "Generating the VideoAnalytics service's SOAP code"
  VERBATIM)
# Generated code: its warnings are the generator's, not ours.
set_source_files_properties(${SCENA_API_SOAP_GEN_DIR}/soapC.cpp
  ${SCENA_API_SOAP_GEN_DIR}/soapServer.cpp PROPERTIES COMPILE_OPTIONS -w)

target_sources(scena-api PRIVATE
  ${SCENA_API_SOAP_GEN_DIR}/soapC.cpp
  ${SCENA_API_SOAP_GEN_DIR}/soapServer.cpp
  source/AnalyticsAPI.cpp
  source/Namespaces.cpp
  source/SoapIO.cpp
  source/SoapRequest.cpp
  video-analytics/source/BehaviorAvailabilityRequest.cpp
  video-analytics/source/BehaviorRequests.cpp
  video-analytics/source/BehaviorService.cpp
  video-analytics/source/ProfileRequests.cpp
  video-analytics/source/ProfileService.cpp)
target_include_directories(scena-api
  PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source ${SCENA_API_SOAP_GEN_DIR})
target_link_libraries(scena-api PRIVATE scena-profiles tavik PkgConfig::SCENA_API_GSOAPXX)

if(BUILD_TESTING)
  add_subdirectory(source/tests)
endif()
