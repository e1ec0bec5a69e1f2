# Installs the build tree into a fresh prefix, checks what was installed, then
# configures, builds and runs the consumer project against it through
# find_package(pdev). Run by ctest as
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DCXX_COMPILER=...
#         -DGENERATOR=... -DBUILD_TYPE=... -DSANITIZE=... -DEXPECT_TOOL=0|1
#         -DEXPECT_TOOL_DOCS=0|1 -DINCLUDEDIR=include -DLIBDIR=lib -DBINDIR=bin
#         -DDATADIR=share -DMANDIR=share/man -DDATA_SCHEMA_DIR=<data/schema>
#         -DOUTPUT_SCHEMA_DIR=<docs/schema> -P consumer_test.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/packaging_common.cmake")

require_vars(consumer_test BUILD_DIR WORK_DIR CONSUMER_DIR CXX_COMPILER GENERATOR INCLUDEDIR LIBDIR BINDIR
  DATADIR MANDIR DATA_SCHEMA_DIR OUTPUT_SCHEMA_DIR)

set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

# --- Install ----------------------------------------------------------------
install_build_tree("${prefix}")

foreach(file
    "${LIBDIR}/libpdev.so" "${LIBDIR}/libpdev_platform.so"
    "${LIBDIR}/cmake/pdev/pdevConfig.cmake" "${LIBDIR}/cmake/pdev/pdevConfigVersion.cmake"
    "${LIBDIR}/cmake/pdev/pdevTargets.cmake" "${LIBDIR}/pkgconfig/pdev.pc"
    "${INCLUDEDIR}/power/pdev/pdev_manager.h" "${INCLUDEDIR}/power/pdev/pdev_export.h"
    "${INCLUDEDIR}/power/interfaces/msg.h" "${INCLUDEDIR}/power/interfaces/utn_dag.h")
  if(NOT EXISTS "${prefix}/${file}")
    problem("not installed: ${file}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${prefix}/${DATADIR}/pdev/devdb")
  problem("not installed: ${DATADIR}/pdev/devdb/")
endif()
set(tool_files "")
if(EXPECT_TOOL)
  list(APPEND tool_files "${BINDIR}/pdev" "${DATADIR}/bash-completion/completions/pdev"
    "${DATADIR}/zsh/site-functions/_pdev" "${DATADIR}/fish/vendor_completions.d/pdev.fish")
endif()
if(EXPECT_TOOL_DOCS)
  list(APPEND tool_files "${MANDIR}/man1/pdev.1")
endif()
foreach(file IN LISTS tool_files)
  if(NOT EXISTS "${prefix}/${file}")
    problem("not installed: ${file}")
  endif()
endforeach()

# The schemas: the data's in share/pdev/schema, and with the tool its --json
# output's in share/pdev/schema/output, the folder their $id names; each the
# same as its source, and no other.
function(check_schemas source_dir installed_dir expect_id)
  file(GLOB expected RELATIVE "${source_dir}" "${source_dir}/*.schema.json")
  file(GLOB found RELATIVE "${prefix}/${installed_dir}" "${prefix}/${installed_dir}/*.schema.json")
  if(NOT expected)
    problem("no schema in ${source_dir}")
  endif()
  if(NOT expected STREQUAL found)
    problem("${installed_dir}/ holds '${found}', not '${expected}'")
  endif()
  foreach(name IN LISTS expected)
    set(installed "${prefix}/${installed_dir}/${name}")
    if(NOT EXISTS "${installed}")
      continue()
    endif()
    file(READ "${source_dir}/${name}" want)
    file(READ "${installed}" have)
    if(NOT want STREQUAL have)
      problem("${installed_dir}/${name} differs from its source")
    endif()
    if(expect_id)
      string(JSON id ERROR_VARIABLE no_id GET "${have}" "$id")
      if(no_id OR NOT id MATCHES "/schema/output/${name}$")
        problem("${installed_dir}/${name}: its $id '${id}' does not name schema/output/${name}")
      endif()
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()
check_schemas("${DATA_SCHEMA_DIR}" "${DATADIR}/pdev/schema" OFF)
if(EXPECT_TOOL)
  check_schemas("${OUTPUT_SCHEMA_DIR}" "${DATADIR}/pdev/schema/output" ON)
elseif(EXISTS "${prefix}/${DATADIR}/pdev/schema/output")
  problem("${DATADIR}/pdev/schema/output/ installed without the tool")
endif()

# Nothing of the unit tests' object libraries may reach the package.
file(GLOB target_files "${prefix}/${LIBDIR}/cmake/pdev/pdevTargets*.cmake")
foreach(file IN LISTS target_files)
  file(STRINGS "${file}" internal REGEX "pdev_obj|pdev_platform_obj")
  if(internal)
    get_filename_component(name "${file}" NAME)
    problem("${name} names an object library: ${internal}")
  endif()
endforeach()

# --- Public headers ---------------------------------------------------------
# They include no third-party header, and every project header they include
# is installed too.
file(GLOB_RECURSE headers RELATIVE "${prefix}/${INCLUDEDIR}" "${prefix}/${INCLUDEDIR}/*")
if(NOT headers)
  problem("no headers installed under ${INCLUDEDIR}/")
endif()
foreach(header IN LISTS headers)
  set(path "${prefix}/${INCLUDEDIR}/${header}")
  file(STRINGS "${path}" third_party
    REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](fmt|boost|simdjson|nlohmann|CLI|rapidjson|gtest|gmock|benchmark)[/.>\"]")
  foreach(line IN LISTS third_party)
    problem("${header} includes a third-party header: ${line}")
  endforeach()
  file(STRINGS "${path}" project_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS project_includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT EXISTS "${prefix}/${INCLUDEDIR}/${included}")
      problem("${header} includes \"${included}\", which is not installed")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "consumer_test: the installed package is not complete or not clean:\n${problems}")
endif()

# --- Consumer ---------------------------------------------------------------
run("configuring the consumer" "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${consumer_build}"
  -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  "-DCONSUMER_SANITIZE=${SANITIZE}")
# The package found must be the one just installed, not one elsewhere.
file(STRINGS "${consumer_build}/CMakeCache.txt" pdev_dir REGEX "^pdev_DIR:")
string(REGEX REPLACE "^pdev_DIR:[A-Z]+=" "" pdev_dir "${pdev_dir}")
file(REAL_PATH "${pdev_dir}" pdev_dir)
file(REAL_PATH "${prefix}/${LIBDIR}/cmake/pdev" expected_dir)
if(NOT pdev_dir STREQUAL expected_dir)
  message(FATAL_ERROR "consumer_test: find_package(pdev) found ${pdev_dir}, not ${expected_dir}")
endif()

run("building the consumer" "${CMAKE_COMMAND}" --build "${consumer_build}")

# Run without the caller's library path: the run paths must be enough.
run("running the consumer" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${consumer_build}/pdev_consumer")
message(STATUS "consumer printed:\n${run_output}")
if(NOT run_output MATCHES "key: SUPPLY_MAP\n" OR NOT run_output MATCHES "type: [0-9]+PDEV_MANAGER\n")
  message(FATAL_ERROR "consumer_test: unexpected output of the consumer:\n${run_output}")
endif()

# The installed tool finds the installed libraries through its own run path.
if(EXPECT_TOOL)
  run("running the installed tool" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${prefix}/${BINDIR}/pdev" --help)
endif()

message(STATUS "consumer_test: the installed package works")
