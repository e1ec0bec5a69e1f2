# pdev_tool_help_files(<target> NAME <program>)
#
# Generates the man page of the tool <target> from its own help and the
# prose of tools/<program>/<program>.h2m, each time the tool is rebuilt
# (scripts/gen_man_page.py), so that it follows its commands and options. It
# goes to the build tree as it is installed:
#
#   <build>/share/man/man1/<program>.1
#
# and <target> gets the property PDEV_MAN_PAGE, its path in the build tree,
# for the tests.
function(pdev_tool_help_files target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME" "")
  if(NOT ARG_NAME)
    message(FATAL_ERROR "pdev_tool_help_files(${target}): NAME is missing")
  endif()
  find_package(Python3 COMPONENTS Interpreter)
  find_program(PDEV_HELP2MAN help2man)
  if(NOT Python3_Interpreter_FOUND OR NOT PDEV_HELP2MAN)
    message(FATAL_ERROR "The man page of ${ARG_NAME} needs Python 3 and help2man "
      "(Debian: python3 help2man; scripts/install-deps installs them); or configure with "
      "-DPDEV_BUILD_TOOL_DOCS=OFF to build without it.")
  endif()

  set(man_page "${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_MANDIR}/man1/${ARG_NAME}.1")
  set(prose "${PROJECT_SOURCE_DIR}/tools/${ARG_NAME}/${ARG_NAME}.h2m")
  set(scripts "${PROJECT_SOURCE_DIR}/scripts")
  add_custom_command(OUTPUT "${man_page}"
    COMMAND Python3::Interpreter "${scripts}/gen_man_page.py" "$<TARGET_FILE:${target}>" "${man_page}"
      --name "${ARG_NAME}" --help2man "${PDEV_HELP2MAN}" --include "${prose}"
    DEPENDS ${target} "${scripts}/gen_man_page.py" "${scripts}/tool_help.py" "${prose}"
    COMMENT "Generating the man page of ${ARG_NAME} from its help"
    VERBATIM)
  add_custom_target(${target}_help_files ALL DEPENDS "${man_page}")
  set_target_properties(${target} PROPERTIES PDEV_MAN_PAGE "${man_page}")
  install(FILES "${man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT runtime)
endfunction()

# pdev_tool_completions(<target> NAME <program>)
#
# The shell completions of the tool <target>, tools/<program>/completion:
# thin scripts that ask the tool itself for the candidates (`<program>
# __complete`), so nothing is generated. They go to the build tree as they
# are installed, where each shell looks for them:
#
#   <build>/share/bash-completion/completions/<program>
#   <build>/share/zsh/site-functions/_<program>
#   <build>/share/fish/vendor_completions.d/<program>.fish
#
# and <target> gets the properties PDEV_BASH_COMPLETION, PDEV_ZSH_COMPLETION
# and PDEV_FISH_COMPLETION, their paths in the build tree, for the tests.
function(pdev_tool_completions target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME" "")
  if(NOT ARG_NAME)
    message(FATAL_ERROR "pdev_tool_completions(${target}): NAME is missing")
  endif()
  set(source "${PROJECT_SOURCE_DIR}/tools/${ARG_NAME}/completion")
  set(files
    "${ARG_NAME}.bash" "bash-completion/completions" "${ARG_NAME}" BASH
    "_${ARG_NAME}" "zsh/site-functions" "_${ARG_NAME}" ZSH
    "${ARG_NAME}.fish" "fish/vendor_completions.d" "${ARG_NAME}.fish" FISH)
  while(files)
    list(POP_FRONT files script folder installed shell)
    set(built "${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/${folder}/${installed}")
    configure_file("${source}/${script}" "${built}" COPYONLY)
    set_target_properties(${target} PROPERTIES PDEV_${shell}_COMPLETION "${built}")
    install(FILES "${built}" DESTINATION "${CMAKE_INSTALL_DATADIR}/${folder}" COMPONENT runtime)
  endwhile()
endfunction()
