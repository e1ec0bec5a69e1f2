#!/usr/bin/env bash
# The generated man page: groff formats it without a warning, and `man -l`
# shows what the program's help says.
#
#   man_page_test.sh fake SCRIPTS_DIR FAKE_TOOL WORK_DIR
#       generates the page of the fake tool and checks its text
#   man_page_test.sh tool MAN_PAGE TOOL
#       checks the real tool's page against the tool's own help: every
#       command it lists, with its synopsis and every option
set -uo pipefail
export LC_ALL=C
# shellcheck source=test_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_common.sh"

# The page as `man -l` shows it, one space between words, no line wrapped.
render() {
  local warnings
  warnings="$(groff -man -ww -z "$1" 2>&1)"
  [[ -z "$warnings" ]] || fail "groff warns about $1: $warnings"
  MANWIDTH=1000 MANPAGER=cat PAGER=cat man -l "$1" 2>&1 | tr -s ' '
}

# has NAME TEXT: the rendered page must hold TEXT on one line.
has() {
  grep -qF -- "$2" <<<"$page" || fail "$1: the page lacks '$2'"
}

fake() {
  local scripts="$1" tool="$2" work="$3"
  rm -rf "$work" && mkdir -p "$work" || exit 1
  "${PYTHON:-python3}" "$scripts/gen_man_page.py" "$tool" "$work/fake-tool.1" || { echo "FAIL: generating the page" >&2; exit 1; }
  page="$(render "$work/fake-tool.1")"
  has name_from_description "fake-tool - answers about imaginary widgets"
  has version_from_the_program "fake-tool 3.1.4"
  has program_option "--store TEXT=widgets"
  has commands_section "COMMANDS"
  has command_synopsis " fake-tool alpha [OPTIONS]"
  has nested_synopsis " fake-tool beta-gamma merge [OPTIONS] first second"
  has positional "first TEXT REQUIRED"
  has choices "--shape TEXT:{round,square,odd-one}=round"
  has two_line_description "Measure nothing and say so"
  has description_after_long_name "Name of the merged group"
  has footer "Widgets are measured in millimetres."
  grep -A1 -F -- "--into-a-group-with-a-long-name TEXT" <<<"$page" | grep -qF "Name of the merged group" ||
    fail "description_after_long_name: not under its option"
}

tool() {
  local man_page="$1" tool="$2" command option
  page="$(render "$man_page")"
  local name
  name="$(basename "$man_page" .1)"
  has name_section "NAME"
  local commands
  commands="$(help_commands "$tool")"
  [[ -n "$commands" ]] || { echo "FAIL: $tool --help lists no commands" >&2; exit 1; }
  local whole="$page"
  for command in $commands; do
    # The command's part of the COMMANDS section: from its synopsis to the next.
    page="$(awk -v head=" $name $command " -v next_head=" $name " \
      'index($0, head) == 1 {on = 1; print; next} on && index($0, next_head) == 1 {exit} on {print}' <<<"$whole")"
    [[ -n "$page" ]] || { fail "synopsis_of_$command: no ' $name $command ' in the COMMANDS section"; continue; }
    for option in $(help_options "$tool" "$command"); do
      has "option_of_$command" "$option"
    done
  done
}

run_mode "man page" "$0 fake SCRIPTS_DIR FAKE_TOOL WORK_DIR | tool MAN_PAGE TOOL" "$@"
