#!/usr/bin/env bash
# Lexaro's developer entry point.
#   ./dev.sh run    install what is missing, build, open the window on an example program (a
#                   staircase light); without a display, run it with lexaro-cli. Builds the
#                   port-access libraries and the simulated-port copies the README uses too.
#   ./dev.sh test   install what is missing, build and run every test: a normal build,
#                   an AddressSanitizer+UBSan build, the threaded tests under ThreadSanitizer,
#                   the fuzz targets briefly, and the Debian package from the normal build (as
#                   for package); prints the time of each phase at the end
#   ./dev.sh package  build the Debian package from the normal build (build/lexaro_*.deb) and, as
#                   root, check it: a second build from a copy of the sources gives the same
#                   bytes, lintian --pedantic, install with dpkg, run as a normal user, purge
#                   without leftovers
#   ./dev.sh bench [SOAK_SECONDS]  build and run the benchmarks, the soak run last (default 600 s)
#   ./dev.sh fuzz [SECONDS]  build the fuzz targets with clang's libFuzzer (ASan+UBSan) and run
#                   each for SECONDS (default 300); what they find lands in build-fuzz/artifacts
#   ./dev.sh deps   only install what is missing
# Builds go through ccache when it is installed (CCACHE_DISABLE=1 turns it off).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config clang-format libgtest-dev libgmock-dev libbenchmark-dev faketime
          qt6-base-dev qt6-qpa-plugins xvfb xauth xdotool imagemagick fonts-dejavu-core
          desktop-file-utils appstream shared-mime-info
          clang libclang-rt-14-dev
          groff-base systemd dpkg-dev file lintian man-db ccache
          dbus-daemon dbus-session-bus-common  # a bus of its own for the RealtimeKit test
          rt-tests stress-ng  # bench_scheduler load only (its load and floor); not the program's
          libboost-dev libssl-dev nlohmann-json3-dev libmosquitto-dev libnova-dev  # serve, sun
          mosquitto mosquitto-clients curl openssl python3  # a broker, HTTP client, certificates for serve's tests
          chromium chromium-driver python3-selenium)  # the web page in a real browser
JOBS=$(nproc 2>/dev/null || echo 2)

# The compiler cache, where installed: a build folder configured afresh, another branch or a
# sanitizer build after a switch back compiles only what changed.
LAUNCHER=()
if command -v ccache >/dev/null; then
    LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Debian's build flags with every hardening feature (fortify, stack protector, relro, bindnow);
# they map the source folder to "." in what the compiler writes. The normal build uses them, as
# the package is made from it.
debian_flags() {
    local cppflags ldflags
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    ldflags=$(dpkg-buildflags --get LDFLAGS)
    DEBIAN_FLAGS=(
        "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags"
        "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags"
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
        "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
        "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags")
}

# The time of each phase, printed at the end of a test run (also when one fails): the time it
# took, and the processor time of what it ran (on a busy machine the first grows, the second not).
PHASES=()
CURRENT_PHASE=""
# TICKS: the processor time, in seconds, of the finished child processes of this shell (read in
# the shell itself: a command substitution would be a process of its own).
children_seconds() {
    local stat fields
    read -r stat </proc/$$/stat
    read -ra fields <<<"${stat##*) }"
    TICKS=$(((fields[13] + fields[14]) / $(getconf CLK_TCK)))
}
minutes() { printf '%4d:%02d' $(($1 / 60)) $(($1 % 60)); }
# phase NAME COMMAND...: runs COMMAND as the phase NAME.
phase() {
    local name=$1 start=$SECONDS ticks
    children_seconds
    ticks=$TICKS
    shift
    CURRENT_PHASE=$name
    echo "== $name"
    "$@"
    children_seconds
    PHASES+=("$(printf '%-30s' "$name") $(minutes $((SECONDS - start)))    $(minutes $((TICKS - ticks)))")
    CURRENT_PHASE=""
}
print_phases() {
    local line
    children_seconds
    echo "== phases (min:s)                    took     processor time"
    for line in "${PHASES[@]}"; do echo "$line"; done
    [ -z "$CURRENT_PHASE" ] || echo "$CURRENT_PHASE: failed or interrupted"
    echo "$(printf '%-30s' total) $(minutes $SECONDS)    $(minutes "$TICKS")"
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}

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
# earlier command never carry over; builds TARGETS, or everything.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "${LAUNCHER[@]}" -DLEXARO_BUILD_TESTS=ON -DLEXARO_BUILD_BENCH=ON \
        "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS" ${TARGETS:+--target $TARGETS}
}

# The normal build, configured for /usr with Debian's flags: the tests run on it and the
# package is made from it. ccache's base_dir, where one is set, would hand the compiler relative
# source paths, which end up in the binaries other than the absolute ones the flags map to ".":
# not here, so a package built with the cache and one without are the same.
normal_build() {
    debian_flags
    CCACHE_BASEDIR= build build -DCMAKE_INSTALL_PREFIX=/usr "${DEBIAN_FLAGS[@]}"
}

# The window driven with keys and clicks under Xvfb (editing, the save question, the port label
# and help): run in the normal build only (the sanitizer builds check the same code through the
# widget tests, at a fraction of the time).
GUI_BLACK_BOX_TESTS='^(lexaro_editing_test|lexaro_window_test|lexaro_port_help_test)$'

# Each sanitizer build compiles only what its checks run: ASan+UBSan the whole test suite, TSan
# the threaded tests and the soak run, the fuzz build the fuzz targets.
run_tests() {
    local soak=${LEXARO_CI_SOAK_SECONDS:-60}
    trap print_phases EXIT
    phase "format check" .ci/check-format
    phase "build" normal_build
    phase "tests" ctest --test-dir build --output-on-failure -j "$JOBS"
    phase "build, ASan+UBSan" build build-asan -DLEXARO_SANITIZE=address -DLEXARO_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        phase "tests, ASan+UBSan" \
        ctest --test-dir build-asan --output-on-failure -j "$JOBS" -E "$GUI_BLACK_BOX_TESTS"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        phase "soak, ASan+UBSan" build-asan/app/simport/bench_soak "$soak"
    TARGETS="threaded_tests bench_soak" \
        phase "build, TSan (threaded tests)" \
        build build-tsan -DLEXARO_SANITIZE=thread -DLEXARO_BUILD_BENCH=OFF
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        phase "tests, TSan" ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L threaded
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        phase "soak, TSan" build-tsan/app/simport/bench_soak "$soak"
    phase "build, fuzz targets" fuzz_build
    # Bounded: each fuzz target runs for LEXARO_CI_FUZZ_SECONDS (30 by default).
    phase "fuzz" fuzz_run "${LEXARO_CI_FUZZ_SECONDS:-30}"
    phase "package" package
}

FUZZ_TARGETS=(project_file hid_descriptor uevent debug_block cli_options dry_run)

# fuzz SECONDS: each target runs for SECONDS on a working corpus that starts from the seeds in
# fuzz/corpus (the repository's seeds stay as they are). A failing input is kept in
# build-fuzz/artifacts/TARGET/; copy it to fuzz/crashes/TARGET/ with its fix.
fuzz_build() {
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja "${LAUNCHER[@]}" -DLEXARO_FUZZ=ON \
        -DLEXARO_SANITIZE=address -DLEXARO_BUILD_TESTS=OFF -DLEXARO_BUILD_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$JOBS" --target "${FUZZ_TARGETS[@]/#/fuzz_}"
}
fuzz_run() {
    local seconds=$1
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

# make_deb DIR: the Debian package from the build in DIR (configured for /usr), as
# DIR/lexaro_VERSION_ARCH.deb. SOURCE_DATE_EPOCH dates what it holds.
make_deb() {
    rm -f "$1"/lexaro_*.deb
    (cd "$1" && cpack -G DEB >/dev/null)
    ls "$1"/lexaro_*.deb
}

# The package from the normal build. As root it is checked (packaging/check-package.sh) beside
# a second package built from a copy of the sources in another folder, without the compiler
# cache: the two must be the same bytes.
package() {
    normal_build
    local deb
    deb=$(make_deb build)
    echo "built $deb"
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root: the package is not installed and checked (packaging/check-package.sh)" >&2
        return 0
    fi
    local again
    again=$(mktemp -d)
    mkdir "$again/src"
    tar -c --exclude=./.git --exclude='./build*' . | tar -x -C "$again/src"
    echo "building the package again in $again/src"
    (
        cd "$again/src"
        export CCACHE_DISABLE=1
        debian_flags
        cmake -S . -B build -G Ninja -DCMAKE_INSTALL_PREFIX=/usr "${DEBIAN_FLAGS[@]}" >/dev/null
        cmake --build build -j "$JOBS" >/dev/null
        make_deb build >/dev/null
    )
    packaging/check-package.sh "$deb" build/app/simport "$again"/src/build/lexaro_*.deb
    rm -rf "$again"
}

# The date of every file in the package: the last commit's, so two builds of one commit agree.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
    export SOURCE_DATE_EPOCH
fi

case "${1:-run}" in
    deps) deps ;;
    run)
        deps
        TARGETS="lexaro lexaro-cli inpout32 inpoutx64 inpout_sim" normal_build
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
        fuzz_build
        fuzz_run "${2:-300}"
        ;;
    bench)
        deps
        normal_build
        for b in build/bench/bench_*; do "$b"; done
        build/app/simport/bench_soak "${2:-600}"
        ;;
    *)
        echo "usage: $0 [run|test|package|bench [SOAK_SECONDS]|fuzz [SECONDS]|deps]" >&2
        exit 2
        ;;
esac
