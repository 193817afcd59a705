#!/usr/bin/env bash
# Lexaro's developer entry point.
#   ./dev.sh run    install what is missing, build, run an example program (a staircase light)
#   ./dev.sh test   install what is missing, build and run every test: a normal build,
#                   an AddressSanitizer+UBSan build, and the threaded tests under ThreadSanitizer
#   ./dev.sh package  build the Debian package (build-deb/lexaro_*.deb) and, as root, check it:
#                   lintian, install with dpkg, run as a normal user, purge without leftovers
#   ./dev.sh bench  build and run the benchmarks
#   ./dev.sh deps   only install what is missing
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config clang-format libgtest-dev libgmock-dev libbenchmark-dev
    groff-base systemd dpkg-dev file lintian man-db)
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

run_tests() {
    .ci/check-format
    build build
    ctest --test-dir build --output-on-failure -j "$JOBS"
    build build-asan -DLEXARO_SANITIZE=address -DLEXARO_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$JOBS"
    build build-tsan -DLEXARO_SANITIZE=thread -DLEXARO_BUILD_BENCH=OFF
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L threaded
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
        TARGETS=lexaro-cli build build
        ./build/app/lexaro-cli run examples/staircase-light.lxp
        ;;
    test)
        deps
        run_tests
        ;;
    package)
        deps
        package
        ;;
    bench)
        deps
        build build
        for b in build/bench/bench_*; do "$b"; done
        ;;
    *)
        echo "usage: $0 [run|test|package|bench|deps]" >&2
        exit 2
        ;;
esac
