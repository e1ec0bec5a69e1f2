# The API reference: Doxygen over the public headers of every library
# registered with pdev_public_library(), so that a library's headers join
# the reference by being listed there, and over the pages added with
# pdev_api_reference_pages(). `make docs` builds the target `docs`,
# which writes <build>/docs/api/html/index.html; a Doxygen warning (an
# undocumented declaration, a malformed comment) fails it.

find_package(Doxygen QUIET)

set(PDEV_API_OUTPUT_DIR "${PROJECT_BINARY_DIR}/docs/api")
set(PDEV_API_MAINPAGE "${PROJECT_SOURCE_DIR}/docs/api-reference.md")
pdev_get_public_libraries(_pdev_api_libraries)
set(_pdev_api_headers "")
foreach(_pdev_api_library IN LISTS _pdev_api_libraries)
  get_target_property(_pdev_api_set ${_pdev_api_library} HEADER_SET)
  list(APPEND _pdev_api_headers ${_pdev_api_set})
endforeach()
get_property(_pdev_api_pages GLOBAL PROPERTY PDEV_API_REFERENCE_PAGES)
list(APPEND _pdev_api_headers ${_pdev_api_pages} "${PDEV_API_MAINPAGE}")
list(JOIN _pdev_api_headers "\" \\\n                         \"" PDEV_API_INPUT)
set(PDEV_API_INPUT "\"${PDEV_API_INPUT}\"")
configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${PROJECT_BINARY_DIR}/docs/Doxyfile" @ONLY)

if(DOXYGEN_FOUND)
  add_custom_target(docs
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${PDEV_API_OUTPUT_DIR}"
    COMMAND Doxygen::doxygen "${PROJECT_BINARY_DIR}/docs/Doxyfile"
    COMMAND "${CMAKE_COMMAND}" -E echo "API reference: ${PDEV_API_OUTPUT_DIR}/html/index.html"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    DEPENDS ${_pdev_api_headers} "${PROJECT_SOURCE_DIR}/docs/Doxyfile.in"
    COMMENT "Building the API reference with Doxygen"
    VERBATIM)
else()
  add_custom_target(docs
    COMMAND "${CMAKE_COMMAND}" -E echo "make docs: doxygen is not installed (Debian: apt-get install doxygen)"
    COMMAND "${CMAKE_COMMAND}" -E false
    VERBATIM)
endif()
