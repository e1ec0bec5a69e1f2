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

# The text of section $2 of the rendered page $1: from its heading to the next.
section() {
  awk -v name="$2" '/^[A-Z]/ {on = ($0 == name); next} on {print}' <<<"$1"
}

tool() {
  local man_page="$1" tool command option
  tool="$(realpath "$2")" || exit 1
  WORK_ERR="$(mktemp)" || exit 1
  trap 'rm -f "$WORK_ERR"' EXIT
  page="$(render "$man_page")"
  local name whole="$page"
  name="$(basename "$man_page" .1)"
  # The sections a reader looks for, in the order man pages give them.
  local headings expected="NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS EXIT STATUS ENVIRONMENT FILES EXAMPLES SEE ALSO"
  headings="$(grep -E '^[A-Z][A-Z ]+$' <<<"$whole" | paste -sd ' ' -)"
  [[ "$headings" == "$expected" ]] || fail "sections: the page has '$headings', expected '$expected'"
  grep -q "zNumber" <<<"$(section "$whole" DESCRIPTION)" || fail "description: zNumber is not explained"
  grep -q "NO_COLOR" <<<"$(section "$whole" ENVIRONMENT)" || fail "environment: NO_COLOR is missing"
  grep -q "share/pdev/devdb" <<<"$(section "$whole" FILES)" || fail "files: the default database is missing"
  local status
  for status in 0 1 2; do
    grep -qE "^ *$status( |$)" <<<"$(section "$whole" "EXIT STATUS")" || fail "exit_status: $status is not described"
  done

  local commands
  commands="$(help_commands "$tool")"
  [[ -n "$commands" ]] || { echo "FAIL: $tool --help lists no commands" >&2; exit 1; }
  page="$(section "$whole" OPTIONS)"
  for option in $(help_options "$tool"); do
    has "global_option" "$option"
  done
  local listed="" known=" $(help_options "$tool" | paste -sd ' ' -) "
  for command in $commands; do
    # The command's part of the COMMANDS section: from its synopsis to the next.
    page="$(section "$whole" COMMANDS | awk -v head=" $name $command " -v next_head=" $name " \
      'index($0, head) == 1 {on = 1; print; next} on && index($0, next_head) == 1 {exit} on {print}')"
    [[ -n "$page" ]] || { fail "synopsis_of_$command: no ' $name $command ' in the COMMANDS section"; continue; }
    for option in $(help_options "$tool" "$command"); do
      has "option_of_$command" "$option"
      known+="$option "
    done
  done
  # And the other way: every command the page shows a synopsis of, and every
  # option it names anywhere (prose and examples too), is one of the help.
  for command in $(section "$whole" COMMANDS | awk -v name="$name" '$1 == name {print $2}'); do
    [[ $'\n'"$commands"$'\n' == *$'\n'"$command"$'\n'* ]] || fail "page_command: '$command' is no command of the help"
  done
  for option in $(grep -oE '(^|[ [(])--[a-z][a-z-]*' <<<"$whole" | grep -oE -- '--[a-z-]+' | sort -u); do
    [[ "$known" == *" $option "* ]] || fail "page_option: the page names $option, which no help lists"
  done

  # Every example runs on the sample database: from the folder that holds
  # it (an example's ./devdb), its pdev part only (what it pipes into is
  # another program's).
  local example ran=0 words
  while IFS= read -r example; do
    example="${example%%|*}"
    read -ra words <<<"$example"
    (cd "$(dirname "$tool")/../share/pdev" && "$tool" "${words[@]:1}" >/dev/null 2>"$WORK_ERR") ||
      fail "example: '$example' fails: $(cat "$WORK_ERR")"
    ran=$((ran + 1))
  done < <(section "$whole" EXAMPLES | sed -n "s/^ *\($name \)/\1/p")
  ((ran > 0)) || fail "examples: the page shows no example of $name"
}

run_mode "man page" "$0 fake SCRIPTS_DIR FAKE_TOOL WORK_DIR | tool MAN_PAGE TOOL" "$@"
