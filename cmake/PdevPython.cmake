# The Python module pdev (python/): the option PDEV_BUILD_PYTHON, and the
# Python 3 and pybind11 it is built with.
#
# PDEV_BUILD_PYTHON is ON unless the build is sanitized: scripts/install-deps
# installs what the module needs (python3-dev, python3-pybind11, and
# python3-pytest for its tests), so a missing piece is an error that says
# what to install. A sanitized extension would need the sanitizer's runtime
# preloaded into the interpreter, so the sanitizer presets leave it out.
#
# The interpreter: CMake's FindPython3 as usual (Python3_EXECUTABLE picks
# one), except that the system's Python in /usr goes before other
# interpreters on PATH (pyenv's, say), because that is the Python that
# Debian's python3-pybind11 and python3-pytest belong to. An active virtual
# environment still goes first.
#
# PDEV_PYTHON_WHEEL picks the layout of a wheel for the install rules of
# the package (cmake/PdevInstall.cmake): setup.py sets it when it builds the
# package for pip.
#
# PDEV_INSTALL_PYTHONDIR is where the package goes under the install
# prefix: the folder where the interpreter installs packages by default,
# relative to the prefix this tree was configured for (CMake's default
# /usr/local: lib/python3.11/dist-packages on Debian, which its python3
# searches), else relative to the interpreter's own prefix (a virtual
# environment's lib/python3.X/site-packages). For any other prefix, put
# <prefix>/<PDEV_INSTALL_PYTHONDIR> on PYTHONPATH.

if(PDEV_SANITIZE)
  set(_pdev_python_default OFF)
else()
  set(_pdev_python_default ON)
endif()
option(PDEV_BUILD_PYTHON "Build the Python module pdev (needs python3-dev and python3-pybind11)"
  ${_pdev_python_default})
option(PDEV_PYTHON_WHEEL "Install the Python package as a wheel holds it (component python_wheel; set by setup.py)"
  OFF)
# The package's file that names the folder of its sample database.
set(PDEV_PYTHON_SAMPLE_DATABASE_FILE _sample_database.txt)

if(PDEV_BUILD_PYTHON)
  if(NOT DEFINED Python3_EXECUTABLE AND NOT DEFINED Python3_ROOT_DIR AND EXISTS /usr/bin/python3)
    set(Python3_ROOT_DIR /usr)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(NOT Python3_FOUND OR NOT pybind11_FOUND)
    message(FATAL_ERROR "The Python module needs Python 3 with its headers and pybind11 "
      "(Debian: python3-dev python3-pybind11; scripts/install-deps installs them); "
      "or configure with -DPDEV_BUILD_PYTHON=OFF to build without it.")
  endif()

  if(NOT DEFINED PDEV_INSTALL_PYTHONDIR)
    # The folder where the interpreter installs packages by default (pip's),
    # and the prefix of its own installation.
    execute_process(COMMAND "${Python3_EXECUTABLE}" -c
        "import sys, sysconfig; print(sysconfig.get_path('platlib')); print(sys.exec_prefix)"
      OUTPUT_VARIABLE _pdev_python_paths OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _pdev_python_rc)
    set(_pdev_python_dir
      "${CMAKE_INSTALL_LIBDIR}/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages")
    if(_pdev_python_rc EQUAL 0)
      string(REPLACE "\n" ";" _pdev_python_paths "${_pdev_python_paths}")
      list(GET _pdev_python_paths 0 _pdev_platlib)
      list(GET _pdev_python_paths 1 _pdev_exec_prefix)
      foreach(_pdev_base "${CMAKE_INSTALL_PREFIX}" "${_pdev_exec_prefix}")
        cmake_path(IS_PREFIX _pdev_base "${_pdev_platlib}" NORMALIZE _pdev_under)
        if(_pdev_under)
          file(RELATIVE_PATH _pdev_python_dir "${_pdev_base}" "${_pdev_platlib}")
          break()
        endif()
      endforeach()
    endif()
    set(PDEV_INSTALL_PYTHONDIR "${_pdev_python_dir}" CACHE STRING
      "Where the Python package pdev is installed, relative to the install prefix")
  endif()
endif()

# The module's pages of the API reference, whether or not it is built here
# (they are Markdown): the guide, and the reference made from the docstrings
# by scripts/gen_python_reference.py, which tests/python checks is up to date.
pdev_api_reference_pages(docs/python.md docs/python-reference.md)
