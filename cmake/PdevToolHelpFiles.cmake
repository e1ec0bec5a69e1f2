# pdev_tool_help_files(<target> NAME <program>)
#
# Generates the man page and the bash completion of the tool <target> from
# its own help, each time the tool is rebuilt (scripts/gen_man_page.py,
# scripts/gen_bash_completion.py), so that both follow its commands and
# options. They go to the build tree as they are installed:
#
#   <build>/share/man/man1/<program>.1
#   <build>/share/bash-completion/completions/<program>
#
# and <target> gets the properties PDEV_MAN_PAGE and PDEV_BASH_COMPLETION,
# their paths in the build tree, for the tests.
function(pdev_tool_help_files target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME" "")
  if(NOT ARG_NAME)
    message(FATAL_ERROR "pdev_tool_help_files(${target}): NAME is missing")
  endif()
  find_package(Python3 COMPONENTS Interpreter)
  find_program(PDEV_HELP2MAN help2man)
  if(NOT Python3_Interpreter_FOUND OR NOT PDEV_HELP2MAN)
    message(FATAL_ERROR "The man page and bash completion of ${ARG_NAME} need Python 3 and help2man "
      "(Debian: python3 help2man; scripts/install-deps installs them); or configure with "
      "-DPDEV_BUILD_TOOL_DOCS=OFF to build without them.")
  endif()

  set(man_page "${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_MANDIR}/man1/${ARG_NAME}.1")
  set(completion "${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions/${ARG_NAME}")
  set(scripts "${PROJECT_SOURCE_DIR}/scripts")
  add_custom_command(OUTPUT "${man_page}"
    COMMAND Python3::Interpreter "${scripts}/gen_man_page.py" "$<TARGET_FILE:${target}>" "${man_page}"
      --name "${ARG_NAME}" --help2man "${PDEV_HELP2MAN}"
    DEPENDS ${target} "${scripts}/gen_man_page.py" "${scripts}/tool_help.py"
    COMMENT "Generating the man page of ${ARG_NAME} from its help"
    VERBATIM)
  add_custom_command(OUTPUT "${completion}"
    COMMAND Python3::Interpreter "${scripts}/gen_bash_completion.py" "$<TARGET_FILE:${target}>" "${completion}"
      --name "${ARG_NAME}"
    DEPENDS ${target} "${scripts}/gen_bash_completion.py" "${scripts}/tool_help.py"
    COMMENT "Generating the bash completion of ${ARG_NAME} from its help"
    VERBATIM)
  add_custom_target(${target}_help_files ALL DEPENDS "${man_page}" "${completion}")
  set_target_properties(${target} PROPERTIES PDEV_MAN_PAGE "${man_page}" PDEV_BASH_COMPLETION "${completion}")

  install(FILES "${man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT runtime)
  install(FILES "${completion}" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    COMPONENT runtime)
endfunction()
