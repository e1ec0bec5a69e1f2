# Sourced by the man page and completion tests: failure counting, the run of
# one mode, and what the real tool's help lists, read independently of the
# generators (so that a generator that misreads the help is caught).

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The commands that `TOOL --help` lists, one a line.
help_commands() {
  "$1" --help | awk '/^Subcommands:/ {on = 1; next} on && /^  [^ ]/ {print $1}'
}

# Every option name (-x, --long) that `TOOL [COMMAND] --help` lists, one a line.
help_options() {
  "$1" ${2:+"$2"} --help | grep -oE '^  -[^ ]+' | tr ',' '\n' | sed 's/^ *//'
}

# run_mode WHAT USAGE MODE ARGS...: runs the function MODE (fake or tool)
# with ARGS, then reports and exits.
run_mode() {
  local what="$1" usage="$2" mode="${3:-}"
  shift 3 2>/dev/null || shift $#
  case "$mode" in
    fake | tool) "$mode" "$@" ;;
    *) echo "usage: $usage" >&2; exit 2 ;;
  esac
  if ((failures > 0)); then
    echo "$failures $what check(s) failed" >&2
    exit 1
  fi
  echo "$what checks passed"
}
