# Installs the build tree, moves the installed tree elsewhere (pdev.pc must
# find its prefix from its own place), then compiles, links and runs the
# consumer program with nothing but what `pkg-config --cflags --libs pdev`
# says. Run by ctest as
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_SOURCE=main.cpp -DCXX_COMPILER=...
#         -DSANITIZE=... -DPKG_CONFIG=pkg-config -DVERSION=0.2.0 -DLIBDIR=lib -P pkg_config_test.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/packaging_common.cmake")

require_vars(pkg_config_test BUILD_DIR WORK_DIR CONSUMER_SOURCE CXX_COMPILER PKG_CONFIG VERSION LIBDIR)

file(REMOVE_RECURSE "${WORK_DIR}")
install_build_tree("${WORK_DIR}/installed")
file(RENAME "${WORK_DIR}/installed" "${WORK_DIR}/moved")
set(pc_dir "${WORK_DIR}/moved/${LIBDIR}/pkgconfig")

# Only the moved tree's pdev.pc may be found, not one installed on the machine.
set(pkg_config "${CMAKE_COMMAND}" -E env "PKG_CONFIG_LIBDIR=${pc_dir}" --unset=PKG_CONFIG_PATH "${PKG_CONFIG}")

run("pkg-config --modversion pdev" ${pkg_config} --modversion pdev)
string(STRIP "${run_output}" modversion)
if(NOT modversion STREQUAL VERSION)
  message(FATAL_ERROR "pdev.pc says version '${modversion}', the project is ${VERSION}")
endif()

run("pkg-config --variable=devdb pdev" ${pkg_config} --variable=devdb pdev)
string(STRIP "${run_output}" devdb)
if(NOT IS_DIRECTORY "${devdb}/helix")
  message(FATAL_ERROR "pdev.pc's devdb (${devdb}) is not the installed sample database")
endif()

run("pkg-config --variable=libdir pdev" ${pkg_config} --variable=libdir pdev)
string(STRIP "${run_output}" libdir)
run("pkg-config --cflags --libs pdev" ${pkg_config} --cflags --libs pdev)
separate_arguments(flags UNIX_COMMAND "${run_output}")
message(STATUS "pkg-config --cflags --libs pdev: ${run_output}")

set(sanitize "")
if(SANITIZE)
  set(sanitize "-fsanitize=${SANITIZE}")
endif()
set(program "${WORK_DIR}/pdev_pkg_config_consumer")
# The headers need C++17; pdev.pc leaves the language level to the caller.
run("compiling and linking the consumer with pkg-config's flags"
  "${CXX_COMPILER}" -std=c++17 -Wall -Wextra -Wpedantic -Werror ${sanitize}
  "${CONSUMER_SOURCE}" -o "${program}" ${flags} "-Wl,-rpath,${libdir}")

run("running the consumer" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${program}")
if(NOT run_output MATCHES "key: SUPPLY_MAP\n" OR NOT run_output MATCHES "type: [0-9]+PDEV_MANAGER\n")
  message(FATAL_ERROR "unexpected output of the consumer:\n${run_output}")
endif()
message(STATUS "pkg_config_test: the moved install compiles, links and runs a consumer")
