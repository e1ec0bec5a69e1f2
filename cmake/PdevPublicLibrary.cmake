# pdev_public_library(<target> [BASE_DIR <dir>] HEADERS <header>...)
#
# Makes <target> one of the libraries the project ships: it is installed and
# exported (pdev::<target>), linked by the pkg-config file, and its headers
# are installed and go into the API reference. The headers are named from
# the project root (power/pdev/pdev_manager.h) and installed with that path
# under include/ (relative to BASE_DIR instead, when given: a folder under
# the project root whose contents are the include root, such as api/include
# for <pdev/pdev.h>); they are the target's HEADERS file set, the explicit list
# of what callers may include. Consumers get C++17 from the target itself.
#
# Call it once per library, after its add_library(), from any directory: the
# install rules (cmake/PdevInstall.cmake) and the reference
# (cmake/PdevApiReference.cmake) read the registered libraries in the order
# they were registered, so register a library after those it links.
function(pdev_public_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "BASE_DIR" "HEADERS")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_HEADERS)
    message(FATAL_ERROR "pdev_public_library(${target} HEADERS <header>...): "
      "unexpected arguments '${ARG_UNPARSED_ARGUMENTS}' or no headers")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "pdev_public_library: there is no target ${target}")
  endif()
  set(files "")
  foreach(header IN LISTS ARG_HEADERS)
    if(IS_ABSOLUTE "${header}" OR NOT EXISTS "${PROJECT_SOURCE_DIR}/${header}")
      message(FATAL_ERROR "pdev_public_library(${target}): ${header} is not a header under the project root")
    endif()
    list(APPEND files "${PROJECT_SOURCE_DIR}/${header}")
  endforeach()
  set(base_dir "${PROJECT_SOURCE_DIR}")
  if(ARG_BASE_DIR)
    set(base_dir "${PROJECT_SOURCE_DIR}/${ARG_BASE_DIR}")
  endif()
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS "${base_dir}" FILES ${files})
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_property(GLOBAL APPEND PROPERTY PDEV_PUBLIC_LIBRARIES ${target})
endfunction()

# The registered libraries, in registration order, into <out>.
function(pdev_get_public_libraries out)
  get_property(libraries GLOBAL PROPERTY PDEV_PUBLIC_LIBRARIES)
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# pdev_api_reference_pages(<file>...)
#
# Adds pages to the API reference beside the libraries' headers: Markdown
# files, or sources whose /// comments document an API of their own (the
# Python module's, say). Paths are from the project root.
function(pdev_api_reference_pages)
  foreach(page IN LISTS ARGN)
    if(IS_ABSOLUTE "${page}" OR NOT EXISTS "${PROJECT_SOURCE_DIR}/${page}")
      message(FATAL_ERROR "pdev_api_reference_pages: ${page} is not a file under the project root")
    endif()
    set_property(GLOBAL APPEND PROPERTY PDEV_API_REFERENCE_PAGES "${PROJECT_SOURCE_DIR}/${page}")
  endforeach()
endfunction()
