#!/usr/bin/env bash
# The generated bash completion, driven the way bash drives it: COMP_WORDS
# and COMP_CWORD set, then the function that `complete -p` names.
#
#   completion_test.sh fake SCRIPTS_DIR FAKE_TOOL WORK_DIR
#       generates the completion of the fake tool and checks a table of
#       command lines against it, and that a failed generation keeps the
#       old file
#   completion_test.sh tool COMPLETION_FILE TOOL
#       checks the completion of the real tool against the tool's own help:
#       every command it lists, and every option of each command
set -uo pipefail
export LC_ALL=C
# shellcheck source=test_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_common.sh"

# Loads a completion script; FN becomes the function it registers for $2.
load() {
  # shellcheck disable=SC1090
  source "$1" || { echo "FAIL: sourcing $1" >&2; exit 1; }
  local spec
  spec="$(complete -p "$2" 2>/dev/null)" || { echo "FAIL: $1 registers no completion for $2" >&2; exit 1; }
  [[ "$spec" =~ -F\ ([^ ]+) ]] || { echo "FAIL: $2 is not completed by a function: $spec" >&2; exit 1; }
  FN="${BASH_REMATCH[1]}"
}

# The sorted replies, space separated, for the command line "$@" (the last
# word is the one being completed).
replies() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$FN" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd ' ' -
}

# check NAME EXPECTED WORD... : the replies to WORD... must be EXPECTED.
check() {
  local name="$1" expected="$2"
  shift 2
  local got
  got="$(replies "$@")"
  if [[ "$got" != "$expected" ]]; then
    fail "$name: '$*' completes to '$got', expected '$expected'"
  fi
}

# contains NAME WORD WORDS... : WORD must be among the replies to WORDS...
contains() {
  local name="$1" word="$2"
  shift 2
  local got
  got=" $(replies "$@") "
  [[ "$got" == *" $word "* ]] || fail "$name: '$*' completes to '$got', which lacks '$word'"
}

fake() {
  local scripts tool work="$3"
  scripts="$(realpath "$1")" && tool="$(realpath "$2")" || exit 1
  rm -rf "$work" && mkdir -p "$work/files" || exit 1
  local out="$work/fake-tool.bash"
  "${PYTHON:-python3}" "$scripts/gen_bash_completion.py" "$tool" "$out" || { echo "FAIL: generating $out" >&2; exit 1; }
  load "$out" fake-tool
  touch "$work/files/widget.json" "$work/files/wheel.txt"
  cd "$work/files" || exit 1

  local alpha="--dry-run --help --input --shape --tag"
  check commands_first "alpha beta-gamma" fake-tool ""
  check command_prefix "alpha" fake-tool al
  check program_options "--help --store --verbose --version" fake-tool --
  check short_and_long "--help --store --verbose --version -h -v" fake-tool -
  check value_that_names_a_command "alpha beta-gamma" fake-tool --store alpha ""
  check flag_takes_no_value "alpha" fake-tool -v al
  check command_options "$alpha" fake-tool alpha --
  check options_when_nothing_else "$alpha -h" fake-tool alpha ""
  check program_options_not_after_command "" fake-tool alpha --st
  check choices "odd-one round square" fake-tool alpha --shape ""
  check choice_prefix "odd-one" fake-tool alpha --shape o
  check choices_after_equals "odd-one round square" fake-tool alpha --shape =
  check choice_after_equals "round" fake-tool alpha --shape = r
  check options_after_a_value "$alpha" fake-tool alpha --shape round --
  check options_after_an_equals_value "$alpha" fake-tool alpha --shape = round --
  check files_for_a_value "wheel.txt widget.json" fake-tool alpha --input w
  check repeated_option_value "widget.json" fake-tool alpha --tag a=b --tag wi
  check nested_commands "list merge" fake-tool beta-gamma ""
  check nested_command_options "--all --help" fake-tool beta-gamma list --
  check nested_after_program_option "list merge" fake-tool --store x beta-gamma ""
  check files_for_positionals "wheel.txt widget.json" fake-tool beta-gamma merge w
  check long_option_name "--into-a-group-with-a-long-name" fake-tool beta-gamma merge --i
  check unknown_command_keeps_the_path "" fake-tool nope --a

  # A program whose help fails: the generator says so and keeps the old file.
  local before
  before="$(cat "$out")"
  if "${PYTHON:-python3}" "$scripts/gen_bash_completion.py" /bin/false "$out" 2>"$work/error.txt"; then
    fail "generator_failure: succeeded on /bin/false"
  fi
  grep -q "exited with 1" "$work/error.txt" || fail "generator_failure: message '$(cat "$work/error.txt")'"
  [[ "$(cat "$out")" == "$before" ]] || fail "generator_failure: the old completion was changed"
}

tool() {
  local file="$1" tool="$2"
  load "$file" pdev
  local commands
  commands="$(help_commands "$tool" | sort | paste -sd ' ' -)"
  [[ -n "$commands" ]] || { echo "FAIL: $tool --help lists no commands" >&2; exit 1; }
  check every_command "$commands" pdev ""
  local command option
  for command in $commands; do
    for option in $(help_options "$tool" "$command"); do
      contains "option_of_$command" "$option" pdev "$command" -
    done
  done
  # A value's choices come from the help's {a,b} list only when the help prints one.
  check check_formats "github json sarif text" pdev check --format ""
}

run_mode "completion" "$0 fake SCRIPTS_DIR FAKE_TOOL WORK_DIR | tool COMPLETION_FILE TOOL" "$@"
