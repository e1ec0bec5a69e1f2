# What `cmake --install` puts where:
#
#   lib/libpdev.so*, lib/libpdev_platform.so*     the shared libraries
#   include/power/...                              their public headers
#   bin/pdev                                       the tool (when built)
#   share/man/man1/pdev.1                          its man page
#   share/bash-completion/completions/pdev         its bash completion
#   share/zsh/site-functions/_pdev                 its zsh completion
#   share/fish/vendor_completions.d/pdev.fish      its fish completion
#   share/pdev/devdb/                              the sample device database
#   share/pdev/schema/                             JSON Schema of every file kind of a database
#   share/pdev/schema/output/                      JSON Schema of the tool's --json output, one
#                                                  per command (when the tool is built)
#   <PDEV_INSTALL_PYTHONDIR>/pdev/                 the Python package (when built;
#                                                  lib/python3.11/dist-packages on Debian)
#   lib/cmake/pdev/pdev{Config,ConfigVersion,Targets}.cmake
#   lib/pkgconfig/pdev.pc
#
# so that a consumer writes
#
#   find_package(pdev 0.2 REQUIRED)
#   target_link_libraries(app PRIVATE pdev::pdev)
#
# or `c++ -std=c++17 app.cpp $(pkg-config --cflags --libs pdev)`, and gets
# the headers, libpdev.so and libpdev_platform.so. The object libraries of
# the unit tests are never installed or exported. The installed tree is
# relocatable: the libraries find each other through $ORIGIN-relative run
# paths (the tool holds their code itself), and pdev.pc finds the prefix
# from its own place.
#
# A shipped library is registered with pdev_public_library()
# (cmake/PdevPublicLibrary.cmake), which names its public headers; every
# registered library is installed, exported and linked by pdev.pc below.

include(CMakePackageConfigHelpers)

set(PDEV_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/pdev")
set(PDEV_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(PDEV_INSTALL_DEVDB "${CMAKE_INSTALL_DATADIR}/pdev/devdb")

# --- Shipped libraries and their public headers ------------------------------
# Each list is what callers may include; a header that one of them includes
# must be listed too (tests/packaging checks the installed tree for that).
pdev_public_library(pdev_platform HEADERS
  power/interfaces/mem.h
  power/interfaces/msg.h
  power/interfaces/pe.h
  power/interfaces/platform_export.h
  power/interfaces/thermal_calc_mos.h
  power/interfaces/thr.h
  power/interfaces/utn_cell_layout.h
  power/interfaces/utn_dag.h
  power/interfaces/utn_database_view.h
  power/interfaces/utn_load.h)
pdev_public_library(pdev HEADERS
  power/pdev/pdev_manager.h
  power/pdev/pdev_export.h
  power/pdev/pdev_hash.h
  power/pdev/categories/pdev_pe_category.h)
# The question-level library: #include <pdev/pdev.h>.
pdev_public_library(pdev_api BASE_DIR api/include HEADERS
  api/include/pdev/diff.h
  api/include/pdev/errors.h
  api/include/pdev/export.h
  api/include/pdev/family.h
  api/include/pdev/pdev.h
  api/include/pdev/results.h)

pdev_get_public_libraries(_pdev_libraries)

# --- Libraries and tool -----------------------------------------------------
set_target_properties(${_pdev_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${_pdev_libraries}
  EXPORT pdevTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime
  FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT development)

# The tool is linked from the libraries' objects (tools/pdev/CMakeLists.txt),
# so it needs no run path to them.
if(TARGET pdev_tool)
  install(TARGETS pdev_tool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
  pdev_tool_completions(pdev_tool NAME pdev)
  if(PDEV_BUILD_TOOL_DOCS)
    pdev_tool_help_files(pdev_tool NAME pdev)
  endif()
endif()

# --- Python package ---------------------------------------------------------
# Installed with the rest (component runtime), the package goes to
# <PDEV_INSTALL_PYTHONDIR>/pdev, and its extension finds libpdev_api.so in
# lib/ through a run path relative to its own folder, so the installed tree
# stays movable. As a wheel holds it (PDEV_PYTHON_WHEEL, component
# python_wheel, which setup.py installs into a staging folder), the package
# is <prefix>/pdev and self-contained: the shared libraries the extension
# needs and the sample database are inside it, and every run path is
# $ORIGIN. Either way, the package's sample-database file names the sample
# database relative to the package's folder (absolute only when an install
# folder is given as an absolute path).
if(TARGET pdev_python)
  if(PDEV_PYTHON_WHEEL)
    set(_pdev_python_dest pdev)
    set(_pdev_python_component python_wheel)
    set_target_properties(pdev_python PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${_pdev_libraries} LIBRARY DESTINATION pdev COMPONENT python_wheel NAMELINK_SKIP)
    install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/devdb/" DESTINATION pdev/devdb COMPONENT python_wheel)
    set(_pdev_python_database devdb)
  else()
    set(_pdev_python_dest "${PDEV_INSTALL_PYTHONDIR}/pdev")
    set(_pdev_python_component runtime)
    if(IS_ABSOLUTE "${PDEV_INSTALL_PYTHONDIR}")
      set_target_properties(pdev_python PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
    else()
      file(RELATIVE_PATH _pdev_python_to_lib "/${_pdev_python_dest}" "/${CMAKE_INSTALL_LIBDIR}")
      set_target_properties(pdev_python PROPERTIES INSTALL_RPATH "$ORIGIN/${_pdev_python_to_lib}")
    endif()
    if(IS_ABSOLUTE "${PDEV_INSTALL_PYTHONDIR}" OR IS_ABSOLUTE "${PDEV_INSTALL_DEVDB}")
      set(_pdev_python_database "${CMAKE_INSTALL_FULL_DATADIR}/pdev/devdb")
    else()
      file(RELATIVE_PATH _pdev_python_database "/${_pdev_python_dest}" "/${PDEV_INSTALL_DEVDB}")
    endif()
  endif()
  set(_pdev_python_database_file "${PROJECT_BINARY_DIR}/python/install/${PDEV_PYTHON_SAMPLE_DATABASE_FILE}")
  file(CONFIGURE OUTPUT "${_pdev_python_database_file}" CONTENT "${_pdev_python_database}\n")
  get_target_property(_pdev_python_files pdev_python PDEV_PYTHON_FILES)
  install(TARGETS pdev_python LIBRARY DESTINATION "${_pdev_python_dest}" COMPONENT ${_pdev_python_component})
  install(FILES ${_pdev_python_files} "${_pdev_python_database_file}"
    DESTINATION "${_pdev_python_dest}" COMPONENT ${_pdev_python_component})
endif()

# --- Sample device database -------------------------------------------------
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/devdb/"
  DESTINATION "${PDEV_INSTALL_DEVDB}" COMPONENT runtime)

# --- JSON Schema of the database files (generated: make schema) --------------
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/schema/"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/pdev/schema" COMPONENT runtime)

# --- JSON Schema of the tool's --json output (docs/schema) -------------------
# Beside the data schemas, in the folder their $id names (schema/output/).
if(TARGET pdev_tool)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/schema/"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/pdev/schema/output" COMPONENT runtime
    FILES_MATCHING PATTERN "*.schema.json")
endif()

# --- CMake package ----------------------------------------------------------
install(EXPORT pdevTargets
  NAMESPACE pdev::
  FILE pdevTargets.cmake
  DESTINATION "${PDEV_INSTALL_CMAKEDIR}"
  COMPONENT development)

# The libraries keep their third-party dependencies private, and a shared
# library's private dependencies are not part of its link interface, so the
# package needs no find_dependency() of its own.
set(PDEV_PACKAGE_TARGETS "")
foreach(_pdev_library IN LISTS _pdev_libraries)
  get_target_property(_pdev_export_name ${_pdev_library} EXPORT_NAME)
  if(NOT _pdev_export_name)
    set(_pdev_export_name ${_pdev_library})
  endif()
  list(APPEND PDEV_PACKAGE_TARGETS "pdev::${_pdev_export_name}")
endforeach()
list(JOIN PDEV_PACKAGE_TARGETS ", " PDEV_PACKAGE_TARGETS)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/pdevConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/pdevConfig.cmake"
  INSTALL_DESTINATION "${PDEV_INSTALL_CMAKEDIR}"
  PATH_VARS PDEV_INSTALL_DEVDB)
# Same major version, same ABI: the major version is the libraries' SOVERSION.
# So a request for 0.1 or 0.2 finds 0.2.0; one for 0.3 or 1.0 does not.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/pdevConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/pdevConfig.cmake" "${PROJECT_BINARY_DIR}/pdevConfigVersion.cmake"
  DESTINATION "${PDEV_INSTALL_CMAKEDIR}" COMPONENT development)

# --- pkg-config file --------------------------------------------------------
# The folders relative to ${pcfiledir}, so that the file holds wherever the
# tree is installed (`cmake --install --prefix`) or moved; an install folder
# given as an absolute path stays absolute. The libraries are linked by the
# file names of the registered targets, dependents first.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PDEV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _pdev_pc_up "/${PDEV_INSTALL_PKGCONFIGDIR}" "/")
  string(REGEX REPLACE "/$" "" _pdev_pc_up "${_pdev_pc_up}")
  set(PDEV_PC_PREFIX "\${pcfiledir}/${_pdev_pc_up}")
endif()
foreach(_pdev_dir LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_pdev_dir}}")
    set(PDEV_PC_${_pdev_dir} "${CMAKE_INSTALL_${_pdev_dir}}")
  else()
    set(PDEV_PC_${_pdev_dir} "\${prefix}/${CMAKE_INSTALL_${_pdev_dir}}")
  endif()
endforeach()
set(PDEV_PC_LIBS "")
set(_pdev_link_order ${_pdev_libraries})
list(REVERSE _pdev_link_order)
foreach(_pdev_library IN LISTS _pdev_link_order)
  list(APPEND PDEV_PC_LIBS "-l$<TARGET_LINKER_FILE_BASE_NAME:${_pdev_library}>")
endforeach()
list(JOIN PDEV_PC_LIBS " " PDEV_PC_LIBS)
configure_file("${PROJECT_SOURCE_DIR}/cmake/pdev.pc.in" "${PROJECT_BINARY_DIR}/pdev.pc.in" @ONLY)
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/pdev.pc" INPUT "${PROJECT_BINARY_DIR}/pdev.pc.in")
install(FILES "${PROJECT_BINARY_DIR}/pdev.pc"
  DESTINATION "${PDEV_INSTALL_PKGCONFIGDIR}" COMPONENT development)
