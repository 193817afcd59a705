#!/usr/bin/env bash
# Lexaro's developer entry point.
#   ./dev.sh run    install what is missing, build, open the window on an example program (a
#                   staircase light); without a display, run it with lexaro-cli
#   ./dev.sh test   install what is missing, build and run every test: a normal build,
#                   an AddressSanitizer+UBSan build, the threaded tests under ThreadSanitizer,
#                   the fuzz targets briefly, and the Debian package (as for package)
#   ./dev.sh package  build the Debian package (build-deb/lexaro_*.deb) and, as root, check it:
#                   lintian, install with dpkg, run as a normal user, purge without leftovers
#   ./dev.sh bench [SOAK_SECONDS]  build and run the benchmarks, the soak run last (default 600 s)
#   ./dev.sh fuzz [SECONDS]  build the fuzz targets with clang's libFuzzer (ASan+UBSan) and run
#                   each for SECONDS (default 300); what they find lands in build-fuzz/artifacts
#   ./dev.sh deps   only install what is missing
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config clang-format libgtest-dev libgmock-dev libbenchmark-dev faketime
          qt6-base-dev qt6-qpa-plugins xvfb xauth xdotool imagemagick fonts-dejavu-core
          desktop-file-utils appstream shared-mime-info
          clang libclang-rt-14-dev
          groff-base systemd dpkg-dev file lintian man-db
          dbus-daemon dbus-session-bus-common  # a bus of its own for the RealtimeKit test
          rt-tests stress-ng)  # bench_scheduler load only (its load and floor); not the program's
JOBS=$(nproc 2>/dev/null || echo 2)

deps() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with:  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build DIR [cmake options...]: configures every time, so options left in a cache by an
# earlier command never carry over.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DLEXARO_BUILD_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS" ${TARGETS:+--target $TARGETS}
}

# The window edited with keys and clicks under Xvfb: run in the normal build only (the sanitizer
# builds check the same code through the widget tests, at a fraction of the time).
GUI_BLACK_BOX_TESTS='^lexaro_editing_test$'

run_tests() {
    .ci/check-format
    build build
    ctest --test-dir build --output-on-failure -j "$JOBS"
    build build-asan -DLEXARO_SANITIZE=address -DLEXARO_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$JOBS" -E "$GUI_BLACK_BOX_TESTS"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        build-asan/app/simport/bench_soak "${LEXARO_CI_SOAK_SECONDS:-60}"
    build build-tsan -DLEXARO_SANITIZE=thread -DLEXARO_BUILD_BENCH=OFF
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L threaded
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        build-tsan/app/simport/bench_soak "${LEXARO_CI_SOAK_SECONDS:-60}"
    # Bounded: each fuzz target runs for LEXARO_CI_FUZZ_SECONDS (30 by default).
    fuzz "${LEXARO_CI_FUZZ_SECONDS:-30}"
    package
}

FUZZ_TARGETS=(project_file hid_descriptor uevent debug_block cli_options dry_run)

# fuzz SECONDS: each target runs for SECONDS on a working corpus that starts from the seeds in
# fuzz/corpus (the repository's seeds stay as they are). A failing input is kept in
# build-fuzz/artifacts/TARGET/; copy it to fuzz/crashes/TARGET/ with its fix.
fuzz() {
    local seconds=$1
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DLEXARO_FUZZ=ON -DLEXARO_SANITIZE=address \
        -DLEXARO_BUILD_TESTS=OFF -DLEXARO_BUILD_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$JOBS" --target "${FUZZ_TARGETS[@]/#/fuzz_}"
    local failed=0
    for t in "${FUZZ_TARGETS[@]}"; do
        mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t"
        cp -n fuzz/corpus/"$t"/* "build-fuzz/corpus/$t/" 2>/dev/null || true
        echo "== fuzz_$t for ${seconds}s"
        if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
            -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t/" \
            "build-fuzz/corpus/$t" 2>"build-fuzz/fuzz_$t.log"; then
            failed=1
            tail -40 "build-fuzz/fuzz_$t.log" >&2
        fi
        grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|Done )' "build-fuzz/fuzz_$t.log" || true
    done
    return $failed
}

# The package is built with the prefix /usr, in a folder of its own.
package() {
    cmake -S . -B build-deb -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DLEXARO_BUILD_TESTS=OFF \
        -DLEXARO_BUILD_BENCH=OFF >/dev/null
    cmake --build build-deb -j "$JOBS"
    rm -f build-deb/lexaro_*.deb
    (cd build-deb && cpack -G DEB >/dev/null)
    local deb
    deb=$(ls build-deb/lexaro_*.deb)
    echo "built $deb"
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root: the package is not installed and checked (packaging/check-package.sh)" >&2
        return 0
    fi
    packaging/check-package.sh "$deb" build-deb/app/simport
}

case "${1:-run}" in
    deps) deps ;;
    run)
        deps
        TARGETS="lexaro lexaro-cli" build build
        if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
            ./build/app/lexaro examples/staircase-light.lxp
        else
            echo "No display: running the example with lexaro-cli instead of the window."
            ./build/app/lexaro-cli run examples/staircase-light.lxp
        fi
        ;;
    test)
        deps
        run_tests
        ;;
    package)
        deps
        package
        ;;
    fuzz)
        deps
        fuzz "${2:-300}"
        ;;
    bench)
        deps
        build build
        for b in build/bench/bench_*; do "$b"; done
        build/app/simport/bench_soak "${2:-600}"
        ;;
    *)
        echo "usage: $0 [run|test|package|bench [SOAK_SECONDS]|fuzz [SECONDS]|deps]" >&2
        exit 2
        ;;
esac
