#!/usr/bin/env bash
# One entry point for a new machine: ./run.sh setup | build | test | demo | bench | fuzz [seconds]
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)

# What an embedded import needs: the compiler, the Firebird client and engine.
demo_packages=(g++ cmake make pkg-config firebird-dev libfbclient2 firebird3.0-server-core)
# What the tests, benchmarks and fuzz targets add. isql-fb (firebird3.0-utils) sets
# up the tests' own server; the server program itself comes from its package file,
# never installed (see server_program).
dev_packages=(googletest libgtest-dev libbenchmark-dev firebird3.0-utils
              unrtf
              clang libclang-rt-14-dev llvm)

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() { # package...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_if_needed apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

setup() { install_packages "${demo_packages[@]}" "${dev_packages[@]}"; }

# The Firebird server program for the tests' own server (scripts/fbserver.sh).
# Installing its package (firebird3.0-server) would set up and start a service of
# the machine's on port 3050, so where the machine has not got it, the program is
# taken out of the package file (apt-get download, the version of the installed
# engine) into build-test/firebird-server/; nothing of the package's is installed.
server_program() {
  if [ -x /usr/sbin/firebird ]; then echo /usr/sbin/firebird; return 0; fi
  local dir=$here/build-test/firebird-server version
  if [ ! -x "$dir/usr/sbin/firebird" ]; then
    version=$(dpkg-query -W -f='${Version}' firebird3.0-server-core) || return 1
    rm -rf "$dir" && mkdir -p "$dir/deb" || return 1
    if ! ( cd "$dir/deb" && apt-get download -qq "firebird3.0-server=$version" 2>/dev/null ) ||
       ! dpkg-deb -x "$dir"/deb/firebird3.0-server_*.deb "$dir"; then
      rm -rf "$dir"
      return 1
    fi
  fi
  echo "$dir/usr/sbin/firebird"
}

ncpu() { nproc 2>/dev/null || echo 2; }

build_dir() { # name, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERV_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(ncpu)"
}

build() { setup; build_dir build; }

test_all() {
  setup
  build_dir build-test -DKERV_SANITIZE=ON
  local rc=0
  # The leak checker stays off by default: its thread tracer crashes now and then at
  # the exit of a program that had the Firebird client's threads running, which
  # fails a passing test. KERV_LEAK_CHECK=1 turns it on (with tests/lsan.supp).
  local leaks=0
  [ "${KERV_LEAK_CHECK:-0}" = 1 ] && leaks=1
  # The tests that need a Firebird server get one of their own for this run (see
  # scripts/fbserver.sh); it is gone when ctest ends.
  local server
  server=$(server_program) || server=""
  ( cd build-test && \
    ASAN_OPTIONS=detect_leaks=$leaks LSAN_OPTIONS="suppressions=$here/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    KERV_FIREBIRD_SERVER=${server:-/usr/sbin/firebird} \
    "$here/scripts/fbserver.sh" run ctest --output-on-failure -j "$(ncpu)" ) || rc=$?
  # Every fuzz target briefly: a crash or sanitizer report fails the test run.
  { build_fuzz && run_fuzz "${KERV_FUZZ_SECONDS:-10}"; } || rc=1
  return $rc
}

# The libFuzzer targets (fuzz/), built with clang in a build folder of their own.
fuzz_targets=(command_line comma_text infoblob font email frames summaries)

build_fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERV_WERROR=ON \
    -DKERV_FUZZ=ON >/dev/null &&
  cmake --build build-fuzz -j "$(ncpu)" --target kerv_fuzz
}

# Runs every target for the given seconds from its seed corpus (fuzz/corpus/<name>,
# read only) and what earlier runs found (build-fuzz/corpus/<name>); any crash,
# leak, hang or sanitizer report fails. Reproducers go to build-fuzz/artifacts/.
run_fuzz() { # seconds
  local seconds=${1:-60} rc=0 t log
  mkdir -p build-fuzz/artifacts
  for t in "${fuzz_targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$t"
    log="build-fuzz/fuzz_$t.log"
    local dict=()
    [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
    if UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
       "build-fuzz/fuzz/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
      echo "fuzz $t: $(sed -n 's/^stat::number_of_executed_units: //p' "$log") executions, no fault"
    else
      rc=1
      echo "fuzz $t: FAILED (log: $log)" >&2
      grep -E -A12 '^==[0-9]+==ERROR|runtime error|deadly signal|ALARM|out-of-memory' "$log" | head -n 40 >&2 || true
    fi
  done
  return $rc
}

fuzz() { # seconds per target
  setup
  build_fuzz
  run_fuzz "${1:-60}"
}

# ./run.sh bench [SCALE...]: a whole import of sample data at each scale (default
# $KERV_BENCH_SCALES, else 10; 100 takes the better part of an hour), first and repeated
# run beside the bare procedure loops, and the worker's peak memory, as one table.
# KERV_BENCH_PHASES=1 also runs the per-phase benchmarks (scales 10 and 100 each).
bench() {
  build
  export FIREBIRD="$here/build/fbroot"
  build/bench/bench_import "$@"
  if [ "${KERV_BENCH_PHASES:-0}" = 1 ]; then
    for b in build/bench/bench_*; do [ -x "$b" ] && [ "$b" != build/bench/bench_import ] && "$b"; done
  fi
  return 0
}

demo() {
  install_packages "${demo_packages[@]}"
  echo "Building kerv-import and kerv-import-worker (build log: build/build.log)..."
  mkdir -p build
  if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERV_WERROR=ON &&
         cmake --build build -j "$(ncpu)" --target kerv-import kerv-import-worker; } >build/build.log 2>&1; then
    tail -n 40 build/build.log >&2
    echo "The build failed; the whole log is in build/build.log" >&2
    exit 1
  fi
  export FIREBIRD="$here/build/fbroot"
  # The demo's databases live in build/demo unless another folder is named.
  local dir=(--dir "$here/build/demo")
  for a in "$@"; do case "$a" in --dir|--dir=*) dir=() ;; esac; done
  exec build/src/host/kerv-import demo "${dir[@]}" "$@"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  setup) setup ;;
  build) build ;;
  test) test_all ;;
  bench) bench "$@" ;;
  fuzz) fuzz "$@" ;;
  demo) demo "$@" ;;
  *) echo "usage: ./run.sh setup|build|test|demo|bench|fuzz [seconds]" >&2; exit 2 ;;
esac
