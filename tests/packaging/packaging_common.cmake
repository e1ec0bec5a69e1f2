# Helpers of the packaging test scripts (cmake -P): checked arguments,
# commands that fail the test with their output, a fresh install of the
# build tree.

# Fails unless every variable named is set.
function(require_vars script)
  foreach(var IN LISTS ARGN)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "${script}: ${var} is not set")
    endif()
  endforeach()
endfunction()

# Runs a command; fails the test with its output when it fails. Its standard
# output is left in run_output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Installs the build tree BUILD_DIR into <prefix>, emptied first.
function(install_build_tree prefix)
  file(REMOVE_RECURSE "${prefix}")
  run("cmake --install ${BUILD_DIR} --prefix ${prefix}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
endfunction()
