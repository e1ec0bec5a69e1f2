# What `cmake --install` puts where:
#
#   lib/libpdev.so*, lib/libpdev_platform.so*     the two shared libraries
#   include/power/...                              the public headers
#   bin/pdev                                       the tool (when built)
#   share/pdev/devdb/                              the sample device database
#   share/pdev/schema/                             JSON Schema of every file kind of a database
#   lib/cmake/pdev/pdev{Config,ConfigVersion,Targets}.cmake
#
# so that a consumer writes
#
#   find_package(pdev 0.1 REQUIRED)
#   target_link_libraries(app PRIVATE pdev::pdev)
#
# and gets the headers, libpdev.so and (through pdev::pdev's link interface)
# libpdev_platform.so. The object libraries of the unit tests are never
# installed or exported. The installed package is relocatable: the libraries
# and the tool find each other through $ORIGIN-relative run paths.

include(CMakePackageConfigHelpers)

set(PDEV_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/pdev")
set(PDEV_INSTALL_DEVDB "${CMAKE_INSTALL_DATADIR}/pdev/devdb")

# --- Public headers ---------------------------------------------------------
# Installed with their path from the project root (include/power/...):
#  * every declaration of the platform layer, power/interfaces/*.h;
#  * power/pdev/pdev_manager.h and power/pdev/pdev_export.h;
#  * every project header that those reach through `#include "power/..."`,
#    found by following the includes here, so that a header the manager
#    starts to include is installed without a change to this list.
# A header that is edited re-runs this step (CMAKE_CONFIGURE_DEPENDS).
file(GLOB _pdev_interface_headers CONFIGURE_DEPENDS
  RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/power/interfaces/*.h")
set(_pdev_public_headers ${_pdev_interface_headers} power/pdev/pdev_manager.h power/pdev/pdev_export.h)

set(_pdev_pending ${_pdev_public_headers})
set(_pdev_seen "")
while(_pdev_pending)
  list(POP_FRONT _pdev_pending _pdev_header)
  if(_pdev_header IN_LIST _pdev_seen)
    continue()
  endif()
  list(APPEND _pdev_seen "${_pdev_header}")
  set(_pdev_path "${PROJECT_SOURCE_DIR}/${_pdev_header}")
  if(NOT EXISTS "${_pdev_path}")
    message(WARNING "pdev install: public header ${_pdev_header} does not exist")
    continue()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_pdev_path}")
  file(STRINGS "${_pdev_path}" _pdev_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"power/[^\"]+\"")
  foreach(_pdev_line IN LISTS _pdev_includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"(power/[^\"]+)\".*$" "\\1" _pdev_included "${_pdev_line}")
    list(APPEND _pdev_pending "${_pdev_included}")
  endforeach()
endwhile()
list(SORT _pdev_seen)
set(PDEV_PUBLIC_HEADERS ${_pdev_seen})

foreach(_pdev_header IN LISTS PDEV_PUBLIC_HEADERS)
  if(EXISTS "${PROJECT_SOURCE_DIR}/${_pdev_header}")
    get_filename_component(_pdev_dir "${_pdev_header}" DIRECTORY)
    install(FILES "${PROJECT_SOURCE_DIR}/${_pdev_header}"
      DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${_pdev_dir}" COMPONENT development)
  endif()
endforeach()

# --- Libraries and tool -----------------------------------------------------
# Run paths of the installed files, relative to where they are installed.
file(RELATIVE_PATH _pdev_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(pdev pdev_platform PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS pdev pdev_platform
  EXPORT pdevTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)

if(TARGET pdev_tool)
  get_target_property(_pdev_tool_rpath pdev_tool INSTALL_RPATH)
  if(NOT _pdev_tool_rpath)
    set_target_properties(pdev_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_pdev_bin_to_lib}")
  endif()
  install(TARGETS pdev_tool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
endif()

# --- Sample device database -------------------------------------------------
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/devdb/"
  DESTINATION "${PDEV_INSTALL_DEVDB}" COMPONENT runtime)

# --- JSON Schema of the database files (generated: make schema) --------------
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/schema/"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/pdev/schema" COMPONENT runtime)

# --- CMake package ----------------------------------------------------------
install(EXPORT pdevTargets
  NAMESPACE pdev::
  FILE pdevTargets.cmake
  DESTINATION "${PDEV_INSTALL_CMAKEDIR}"
  COMPONENT development)

# Both libraries keep their third-party dependencies private, and a shared
# library's private dependencies are not part of its link interface, so the
# package needs no find_dependency() of its own.
file(WRITE "${PROJECT_BINARY_DIR}/pdevConfig.cmake.in" [=[
# CMake package of pdev, the power-device manager library.
#
#   find_package(pdev REQUIRED)
#   target_link_libraries(app PRIVATE pdev::pdev)
#
# Targets: pdev::pdev (libpdev.so; brings pdev::pdev_platform along) and
# pdev::pdev_platform (libpdev_platform.so).
# Variables: pdev_DEVICE_DATABASE, the installed sample device database.
@PACKAGE_INIT@

include("${CMAKE_CURRENT_LIST_DIR}/pdevTargets.cmake")
set_and_check(pdev_DEVICE_DATABASE "@PACKAGE_PDEV_INSTALL_DEVDB@")

check_required_components(pdev)
]=])
configure_package_config_file("${PROJECT_BINARY_DIR}/pdevConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/pdevConfig.cmake"
  INSTALL_DESTINATION "${PDEV_INSTALL_CMAKEDIR}"
  PATH_VARS PDEV_INSTALL_DEVDB)
# Same major version, same ABI: the major version is the libraries' SOVERSION.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/pdevConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/pdevConfig.cmake" "${PROJECT_BINARY_DIR}/pdevConfigVersion.cmake"
  DESTINATION "${PDEV_INSTALL_CMAKEDIR}" COMPONENT development)
