# Installs the build tree, then configures the version_consumer project
# against it with the requested versions of CASES. Run by ctest as
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DCASES=... -P version_test.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/packaging_common.cmake")

require_vars(version_test BUILD_DIR WORK_DIR CONSUMER_DIR GENERATOR CASES)

file(REMOVE_RECURSE "${WORK_DIR}")
install_build_tree("${WORK_DIR}/prefix")
string(REPLACE ";" "|" cases "${CASES}")
run("configuring the version consumer" "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${WORK_DIR}/build"
  -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" "-DCASES=${cases}")
message(STATUS "${run_output}")
foreach(case IN LISTS CASES)
  string(REGEX REPLACE ":[a-z]+$" "" request "${case}")
  if(NOT run_output MATCHES "find_package\\(pdev ${request}\\): ")
    message(FATAL_ERROR "version_test: the consumer did not check find_package(pdev ${request})")
  endif()
endforeach()
