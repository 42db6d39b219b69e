#!/usr/bin/env bash
# The project's two commands: ./run.sh demo and ./run.sh test.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  test)
    "$root/scripts/install-deps.sh"
    if [ -n "${CI:-}" ]; then
      dir=build-ci
      configure_and_build "$dir" -DPANORA_SANITIZE=ON -DPANORA_BUILD_BENCH=OFF
      export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
      export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
      export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp}
    else
      dir=build
      configure_and_build "$dir"
    fi
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
    # Debian packages: built (from build/, or a release build when that is sanitized), checked,
    # installed and run.
    "$root/scripts/check-packages.sh" "$dir"
    # Every fuzz target, briefly, from its seed corpus (clang build in build-fuzz/).
    "$root/scripts/fuzz-smoke.sh"
    ;;
  demo)
    "$root/scripts/install-deps.sh"
    configure_and_build build
    exec "$root/scripts/demo.sh"
    ;;
  *)
    echo "usage: ./run.sh demo | ./run.sh test" >&2
    exit 2
    ;;
esac
