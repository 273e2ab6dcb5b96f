# Sourced by the test scripts: every test run records its counts in one
# folder so that the test command can end with one line for all of them.
# TARVINE_RESULTS names the folder; a script run alone makes its own.

results_init() {
  if [ -z "${TARVINE_RESULTS:-}" ]; then
    TARVINE_RESULTS="$(mktemp -d)"
    export TARVINE_RESULTS
    results_owner=1
  fi
  mkdir -p "$TARVINE_RESULTS"
}

# record NAME PASSED FAILED SKIPPED
results_record() {
  printf '%s %s %s %s\n' "$2" "$3" "$4" "$1" >> "$TARVINE_RESULTS/counts"
  echo "== $1: $2 passed, $3 failed, $4 skipped"
}

# The attribute NAME of the first element of an XML report.
_xml_attr() { grep -o "$2=\"[0-9]*\"" "$1" | head -n 1 | grep -o '[0-9]*' || echo 0; }

# record_junit NAME FILE: a CTest --output-junit report; a missing report is one failure.
results_record_junit() {
  local name="$1" file="$2"
  if [ ! -s "$file" ]; then results_record "$name" 0 1 0; return; fi
  local tests failures skipped disabled
  tests=$(_xml_attr "$file" tests); failures=$(_xml_attr "$file" failures)
  skipped=$(_xml_attr "$file" skipped); disabled=$(_xml_attr "$file" disabled)
  # A test program that was not built is a failure, not a skip.
  local missing
  missing=$(grep -c 'skipped message="Unable to find executable"' "$file" || true)
  failures=$((failures + missing)); skipped=$((skipped - missing))
  results_record "$name" $((tests - failures - skipped - disabled)) "$failures" $((skipped + disabled))
}

# record_ctest NAME FILE STATUS: a CTest run's report and its exit status. A run
# that exits non-zero without a failed test in its report (no test found, a
# report not written, ctest itself broken) is one failure more.
results_record_ctest() {
  local name="$1" file="$2" status="$3" before after
  before=$(_results_failed)
  results_record_junit "$name" "$file"
  after=$(_results_failed)
  if [ "$status" != 0 ] && [ "$after" = "$before" ]; then
    results_record "$name: ctest exited with status $status" 0 1 0
  fi
}

_results_failed() {
  local total=0 p f _
  if [ -f "$TARVINE_RESULTS/counts" ]; then
    while read -r p f _; do total=$((total + f)); done < "$TARVINE_RESULTS/counts"
  fi
  echo "$total"
}

# record_gtest NAME FILE: a GoogleTest --gtest_output=xml report.
results_record_gtest() {
  local name="$1" file="$2"
  if [ ! -s "$file" ]; then results_record "$name" 0 1 0; return; fi
  local tests failures errors disabled skipped
  tests=$(_xml_attr "$file" tests); failures=$(_xml_attr "$file" failures)
  errors=$(_xml_attr "$file" errors); disabled=$(_xml_attr "$file" disabled)
  skipped=$(grep -c 'result="skipped"' "$file" || true)
  results_record "$name" $((tests - failures - errors - disabled - skipped)) $((failures + errors)) \
    $((disabled + skipped))
}

# The last line of a test command: all counts together.
results_summary() {
  local passed=0 failed=0 skipped=0 p f s
  if [ -f "$TARVINE_RESULTS/counts" ]; then
    while read -r p f s _; do
      passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
    done < "$TARVINE_RESULTS/counts"
  fi
  # A test command that ran no test has not passed.
  if [ $((passed + failed)) = 0 ]; then
    echo "no test ran"
    failed=1
  fi
  [ "$skipped" = 0 ] || echo "($skipped skipped, with their reasons in the output above)"
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
