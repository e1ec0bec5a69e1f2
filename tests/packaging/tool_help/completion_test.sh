#!/usr/bin/env bash
# The shell completions of pdev, driven the way each shell drives them: for
# bash COMP_WORDS and COMP_CWORD set, then the function that `complete -p`
# names; for fish `complete -C`; for zsh the completion function with the
# completion system's builtins stood in for. The candidates come from the
# tool (`pdev __complete`) and the sample database.
#
#   completion_test.sh tool BASH_FILE ZSH_FILE FISH_FILE TOOL WORK_DIR
#
# zsh and fish are checked where they are installed, and skipped otherwise.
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
# word is the one being completed; bash splits "--opt=value" into "--opt",
# "=", "value", so the cases do too). Whatever the function writes to
# stderr is a failure: it would show in the middle of the typed line.
replies() {
  COMP_WORDS=("$TOOL" "${@:2}")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$FN" pdev "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>"$WORK/stderr"
  [[ -s "$WORK/stderr" ]] && fail "'$*' writes to stderr: $(cat "$WORK/stderr")"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd ' ' -
}

# check NAME EXPECTED WORD... : the replies to WORD... must be EXPECTED.
check() {
  local name="$1" expected="$2"
  shift 2
  local got
  got="$(replies "$@")"
  [[ "$got" == "$expected" ]] || fail "$name: '$*' completes to '$got', expected '$expected'"
}

# contains NAME WORD WORDS... : WORD must be among the replies to WORDS...
contains() {
  local name="$1" word="$2"
  shift 2
  local got
  got=" $(replies "$@") "
  [[ "$got" == *" $word "* ]] || fail "$name: '$*' completes to '$got', which lacks '$word'"
}

bash_cases() {
  load "$BASH_FILE" pdev
  local commands
  commands="$(help_commands "$TOOL" | sort | paste -sd ' ' -)"
  [[ -n "$commands" ]] || { echo "FAIL: $TOOL --help lists no commands" >&2; exit 1; }
  check every_command "$commands" pdev ""
  check command_prefix "lifespan list" pdev li
  local command option
  for command in $commands; do
    for option in $(help_options "$TOOL" "$command"); do
      contains "option_of_$command" "$option" pdev "$command" -
    done
  done

  # Each kind of value, from the sample database (the tool's default) and
  # in the scope the line's other options give.
  local lists="attributes bumps configurations devices dies families model-types molecules package-rails"
  lists+=" power-models rails speed-grades topcells voltages"
  check list_names "$lists" pdev list ""
  check help_commands "$commands" pdev help ""
  check families "helix" pdev --family ""
  check configurations "helix_production helix_prototype" pdev list dies --config ""
  check dies "Z1801 Z1802" pdev tree --die ""
  check topcells_of_a_die "TOP_EDGE TOP_FABRIC" pdev model-names --die Z1801 --topcell ""
  check topcells_of_another_die "TOP_FABRIC" pdev model-names --die Z1802 --topcell ""
  check molecules "LUT6 LUTRAM" pdev category --die Z1801 --topcell TOP_FABRIC --molecule LUT
  local dsp=(pdev category --die Z1801 --topcell TOP_FABRIC --molecule DSP58)
  check attributes "CASCADE= CASCADE=OFF CASCADE=ON DSP_MODE= DSP_MODE=FP32 DSP_MODE=INT8" "${dsp[@]}" --attr ""
  check attribute_values "FP32 INT8" "${dsp[@]}" --attr DSP_MODE = ""
  check attribute_value_prefix "FP32" "${dsp[@]}" --attr DSP_MODE = F
  check attribute_given_once "CASCADE= CASCADE=OFF CASCADE=ON" "${dsp[@]}" --attr DSP_MODE = FP32 --attr ""
  check devices "hx2205 hx3310 hx4510" pdev vid --device ""
  check speed_grades "SG_1 SG_2" pdev vid --device hx4510 --speed-grade ""
  check power_models "PM_PRELIMINARY PM_PRODUCTION" pdev vid --device hx4510 --speed-grade SG_2 --power-model ""
  check bumps "VCCAUX_BUMP VCCINT_BUMP" pdev som --die Z1801 --bump ""
  check supply_rails "VCCAUX_PM VCCINT_PM" pdev rail --device hx4510 --rail ""
  check package_rails "VCCAUX VCCINT VCC_IO" pdev mos --device hx4510 --rail ""
  check package_rails_given_once "VCCAUX VCC_IO" pdev mos --device hx4510 --rail VCCINT --rail ""
  check supply_rails_of_a_file "VCCAUX_PM VCCINT_PM" pdev rail --supply "$SAMPLE/helix/supply/hx4510_supply.json" --rail ""
  local aux=(pdev rail --device hx4510 --rail VCCAUX_PM)
  check instance_path_first_step "BANK_0/ BANK_1/" "${aux[@]}" --path ""
  check instance_path_next_step "BANK_1/AUX_LDO_1" "${aux[@]}" --path BANK_1/
  check instance_path_that_leads_nowhere "" "${aux[@]}" --path NOPE/
  check rail_without_instances "" pdev rail --device hx4510 --rail VCCINT_PM --path ""
  check value_after_equals "Z1801 Z1802" pdev list topcells --die = ""
  check no_die_no_topcells "" pdev list molecules --topcell ""

  # --format: each command's own choices.
  check tree_formats "dot text" pdev tree --format ""
  check check_formats "github json sarif text" pdev check --format ""
  check format_after_equals "json" pdev check --format = j

  # Options: those of the command and the global ones, less those given.
  check options_given_are_left_out "--db --debug --default-voltage" pdev vid --device hx4510 --d
  check repeatable_option_offered_again "--attr" "${dsp[@]}" --attr DSP_MODE = FP32 --at
  check flag_takes_no_value "lifespan list" pdev --json li
  check value_that_names_a_command "$commands" pdev --family vid ""
  check nothing_after_a_command_without_arguments "" pdev lifespan x

  # --db completes folders only; file options complete files.
  mkdir -p "$WORK/files/wide-db" "$WORK/files/wavy" && touch "$WORK/files/wheel.json" || exit 1
  # (No subshell: a failure counted in one would be lost.)
  cd "$WORK/files" || exit 1
  check db_folders_only "wavy wide-db" pdev --db w
  check db_folders_after_equals "wavy wide-db" pdev --db = w
  check power_file "wavy wheel.json wide-db" pdev savings --power w
  cd - >/dev/null || exit 1

  # A database that is missing, or broken (a family that cannot be opened, a
  # die model that does not parse): nothing, and no word of it.
  cp -rL "$SAMPLE/." "$WORK/broken-family" && cp -rL "$SAMPLE/." "$WORK/broken-die" || exit 1
  printf '{"SOM": [' >"$WORK/broken-family/helix/ddb_helix_som_pwr.json"
  printf '{' >"$WORK/broken-die/helix/micro/Z1801/cat_r1.category.json"
  local db
  for db in "$WORK/no-such-db" "$WORK/broken-family" "$WORK/files/wheel.json"; do
    check "missing_or_broken_db_${db##*/}" "" pdev --db "$db" vid --device ""
    check "missing_or_broken_db_dies_${db##*/}" "" pdev --db "$db" tree --die ""
    check "missing_or_broken_db_still_commands_${db##*/}" "$commands" pdev --db "$db" ""
  done
  check broken_die_model "" pdev --db "$WORK/broken-die" model-names --die Z1801 --topcell ""
  check other_die_of_a_broken_one "TOP_FABRIC" pdev --db "$WORK/broken-die" model-names --die Z1802 --topcell ""
  check unknown_family "" pdev --family nope vid --device ""
  check unknown_die "" pdev model-names --die Z9999 --topcell ""
  local out
  out="$("$TOOL" __complete --db "$WORK/broken-die" category --die Z1801 --topcell "" 2>&1)" ||
    fail "__complete on a broken database exits $?"
  [[ "$out" == "words" ]] || fail "__complete on a broken database says '$out'"
}

fish_cases() {
  if ! command -v fish >/dev/null; then
    echo "fish is not installed: its completion is not checked"
    return
  fi
  # fish_check NAME EXPECTED LINE: the sorted candidates of LINE (their
  # descriptions dropped).
  fish_check() {
    local got
    got="$(PATH="$(dirname "$TOOL"):$PATH" fish --no-config -c "source '$FISH_FILE'; complete -C '$3'" 2>&1 |
      cut -f1 | sort | paste -sd ' ' -)"
    [[ "$got" == "$2" ]] || fail "fish_$1: '$3' completes to '$got', expected '$2'"
  }
  fish_check dies "Z1801 Z1802" "pdev tree --die "
  fish_check attribute_values "DSP_MODE=FP32 DSP_MODE=INT8" \
    "pdev category --die Z1801 --topcell TOP_FABRIC --molecule DSP58 --attr DSP_MODE="
  fish_check format_after_equals "--format=json" "pdev check --format=j"
  cd "$WORK/files" || exit 1
  fish_check db_folders_only "wavy/ wide-db/" "pdev --db w"
  fish_check db_folders_after_equals "--db=wavy/ --db=wide-db/" "pdev --db=w"
  cd - >/dev/null || exit 1
  fish_check broken_db "" "pdev --db $WORK/broken-family vid --device "
}

zsh_cases() {
  if ! command -v zsh >/dev/null; then
    echo "zsh is not installed: its completion is not checked"
    return
  fi
  # zsh_check NAME EXPECTED WORD...: what the function hands the completion
  # system for WORD... (compadd's words, "=" after one added without a
  # suffix; "folders" or "files" for the path completers).
  zsh_check() {
    local name="$1" expected="$2" got
    shift 2
    got="$(PATH="$(dirname "$TOOL"):$PATH" zsh -f -c '
      fpath=("$1" $fpath); autoload -Uz _pdev; shift
      typeset -ga got
      compadd() { local mark=""; while [[ $1 != -- ]]; do [[ $1 == -S ]] && { mark="+"; shift; }; shift; done
                  shift; for w in "$@"; do got+=("$w$mark"); done }
      compset() { : }
      _path_files() { got+=(folders) }
      _files() { got+=(files) }
      words=("$@"); CURRENT=$#; _pdev; print -rl -- $got' zsh "$(dirname "$ZSH_FILE")" "$@" 2>&1 |
      sort | paste -sd ' ' -)"
    [[ "$got" == "$expected" ]] || fail "zsh_$name: '$*' completes to '$got', expected '$expected'"
  }
  zsh_check dies "Z1801 Z1802" pdev tree --die ""
  zsh_check attributes "CASCADE=+ CASCADE=OFF CASCADE=ON DSP_MODE=+ DSP_MODE=FP32 DSP_MODE=INT8" \
    pdev category --die Z1801 --topcell TOP_FABRIC --molecule DSP58 --attr ""
  zsh_check format_after_equals "--format=json" pdev check --format=j
  zsh_check db_folders "folders" pdev --db ""
  zsh_check broken_db "" pdev --db "$WORK/broken-family" vid --device ""
}

tool() {
  BASH_FILE="$(realpath "$1")" ZSH_FILE="$(realpath "$2")" FISH_FILE="$(realpath "$3")" || exit 1
  TOOL="$(realpath "$4")" WORK="$5"
  SAMPLE="$(dirname "$TOOL")/../share/pdev/devdb"
  rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
  bash_cases
  fish_cases
  zsh_cases
}

run_mode "completion" "$0 tool BASH_FILE ZSH_FILE FISH_FILE TOOL WORK_DIR" "$@"
