# Runs an example program of the docs on the sample database and compares
# what it prints with the output the page shows. Run by ctest as
#
#   cmake -DPROGRAM=... -DDATABASE=... -DEXPECTED=<file> -P run_example.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" "${DATABASE}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${rc}):\n${out}\n${err}")
endif()
file(READ "${EXPECTED}" expected)
if(NOT expected STREQUAL "" AND NOT out STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} printed\n${out}\nwhere the page shows\n${expected}")
endif()
