# The examples as a user runs them: installs the build tree into a fresh
# prefix, configures and builds examples/cpp against it with find_package,
# runs it on the installed sample database; then, when the Python module is
# built, runs examples/python/family_report.py with the installed package on
# PYTHONPATH. Both must print a line of each kind, and the same report; the
# installed package's pdev.sample_database() must be the installed one. Run
# by ctest as
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DEXAMPLES_DIR=... -DCXX_COMPILER=...
#         -DGENERATOR=... -DBUILD_TYPE=... -DSANITIZE=... -DDATADIR=share
#         [-DPYTHON=python3 -DPYTHONDIR=lib/python3.11/dist-packages] -P examples_test.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../packaging/packaging_common.cmake")

require_vars(examples_test BUILD_DIR WORK_DIR EXAMPLES_DIR CXX_COMPILER GENERATOR DATADIR)

set(prefix "${WORK_DIR}/prefix")
set(database "${prefix}/${DATADIR}/pdev/devdb")
file(REMOVE_RECURSE "${WORK_DIR}")
install_build_tree("${prefix}")

# Every kind of question gets its line.
function(check_report what report)
  foreach(kind family category models vid savings som mos rail)
    if(NOT report MATCHES "(^|\n)${kind} ")
      message(FATAL_ERROR "examples_test: the ${what} example printed no '${kind}' line:\n${report}")
    endif()
  endforeach()
endfunction()

set(sanitizer_flags "")
if(SANITIZE)
  set(sanitizer_flags "-fsanitize=${SANITIZE}")
endif()
run("configuring the C++ example" "${CMAKE_COMMAND}" -S "${EXAMPLES_DIR}/cpp" -B "${WORK_DIR}/cpp"
  -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  "-DCMAKE_CXX_FLAGS=${sanitizer_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${sanitizer_flags}")
run("building the C++ example" "${CMAKE_COMMAND}" --build "${WORK_DIR}/cpp")
run("running the C++ example" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
  "${WORK_DIR}/cpp/family_report" "${database}")
set(cpp_report "${run_output}")
message(STATUS "the C++ example printed:\n${cpp_report}")
check_report("C++" "${cpp_report}")

if(PYTHON)
  require_vars(examples_test PYTHONDIR)
  run("running the Python example" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
    "PYTHONPATH=${prefix}/${PYTHONDIR}" PYTHONDONTWRITEBYTECODE=1
    "${PYTHON}" "${EXAMPLES_DIR}/python/family_report.py" "${database}")
  set(python_report "${run_output}")
  check_report("Python" "${python_report}")
  if(NOT python_report STREQUAL cpp_report)
    message(FATAL_ERROR "examples_test: the Python example's report differs from the C++ one's:\n"
      "${python_report}")
  endif()
  message(STATUS "the Python example printed the same")

  # The installed package's sample database is the one installed beside it
  # (found relative to the package, the prefix being a fresh one).
  run("asking the installed package for its sample database" "${CMAKE_COMMAND}" -E env
    "PYTHONPATH=${prefix}/${PYTHONDIR}" PYTHONDONTWRITEBYTECODE=1
    "${PYTHON}" -c "import pdev\nprint(pdev.sample_database())")
  string(STRIP "${run_output}" sample_database)
  file(REAL_PATH "${database}" expected_database)
  if(NOT sample_database STREQUAL expected_database)
    message(FATAL_ERROR "examples_test: pdev.sample_database() is ${sample_database}, not ${expected_database}")
  endif()
endif()
