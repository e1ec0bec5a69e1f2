# Installs the build tree into a fresh prefix, then builds and runs the
# question-level library's consumer (api_consumer/) against it through
# find_package(pdev), and runs the installed tool on its installed sample
# database. Run by ctest as
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DCXX_COMPILER=...
#         -DGENERATOR=... -DBUILD_TYPE=... -DSANITIZE=... -DEXPECT_TOOL=0|1
#         -DLIBDIR=lib -DBINDIR=bin -DDATADIR=share -P api_consumer_test.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/packaging_common.cmake")

require_vars(api_consumer_test BUILD_DIR WORK_DIR CONSUMER_DIR CXX_COMPILER GENERATOR LIBDIR BINDIR DATADIR)

set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/scratch")
install_build_tree("${prefix}")

run("configuring the consumer" "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${consumer_build}"
  -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DCONSUMER_SANITIZE=${SANITIZE}")
run("building the consumer" "${CMAKE_COMMAND}" --build "${consumer_build}")
run("running the consumer" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
  "${consumer_build}/pdev_api_consumer" "${prefix}/${DATADIR}/pdev/devdb" "${WORK_DIR}/scratch")
message(STATUS "consumer printed: ${run_output}")

# Installed, the tool's default database is the one installed beside it.
if(EXPECT_TOOL)
  run("running the installed tool" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${prefix}/${BINDIR}/pdev"
    --json list)
  file(REAL_PATH "${prefix}/${DATADIR}/pdev/devdb" expected_database)
  string(JSON database GET "${run_output}" database)
  if(NOT database STREQUAL expected_database)
    message(FATAL_ERROR "api_consumer_test: the installed tool read ${database}, not ${expected_database}")
  endif()
endif()
message(STATUS "api_consumer_test: the installed question-level library answers")
