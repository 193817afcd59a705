#!/usr/bin/env bash
# staged_install_test.sh BUILD SIMPORT_DIR BIN_TO_LIBRARY_DIR DOC_DIR
# Installs BUILD into a temporary DESTDIR with prefix /usr, checks where each file went (the
# desktop files and help documents are checked in tests/desktop), then runs the staged
# lexaro-cli on the parallel port with the simulated library put in the installed library
# folder, from a folder holding a planted library that must not be loaded, and has it find its
# PNG module there.
set -euo pipefail
build=$1 simport=$2 bin_to_lib=$3 docdir=$4
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr
libdir=$(realpath -m "$usr/bin/$bin_to_lib")

expected=(
    bin/lexaro
    bin/lexaro-cli
    bin/lexaro-logview
    lib/udev/rules.d/60-lexaro-relay-board.rules
    "$docdir"/examples/blink.lxp
    "$docdir"/README.md
    "$docdir"/docs/cli.md
    "$docdir"/docs/unattended.md
    share/man/man1/lexaro.1.gz
    share/man/man1/lexaro-cli.1.gz
    share/man/man1/lexaro-logview.1.gz
    share/man/man5/lexaro.5.gz
    share/bash-completion/completions/lexaro-cli
    share/lexaro/web/index.html
    share/lexaro/web/app.js
    share/lexaro/web/style.css
    lib/systemd/system/lexaro-cli@.service
    lib/systemd/user/lexaro-cli@.service
)
for f in "${expected[@]}"; do [ -f "$usr/$f" ] || fail "not installed: /usr/$f"; done
for name in libinpout32.so libinpoutx64.so liblexaro-png.so; do
    [ -f "$libdir/$name" ] || fail "$name not in $libdir"
    [ ! -e "$usr/bin/$name" ] || fail "$name installed into bin/"
done
case "$libdir" in "$usr"/lib/*/lexaro | "$usr"/lib/lexaro) ;; *) fail "library folder $libdir" ;; esac

# The simulated port in place of the real one, so the staged program writes a register file.
cp "$simport/libinpout32.so" "$libdir/libinpout32.so"
mkdir "$stage/project"
echo "not a library" >"$stage/project/libinpout32.so"
cd "$stage/project"
export LEXARO_SIMPORT=$stage/ports

out=$("$usr/bin/lexaro-cli" set 1------1 --port lpt1 2>"$stage/err") || fail "set: $(cat "$stage/err")"
[ "$out" = 10000001 ] || fail "set printed '$out'"
grep -qx 'Port: LPT1 (0378)' "$stage/err" || fail "set: $(cat "$stage/err")"
data=$(od -An -tx2 -j $((0x378 * 2)) -N 2 "$LEXARO_SIMPORT" | tr -d ' ')
[ "$data" = ff81 ] || fail "data register holds $data, not ff81"

rm "$LEXARO_SIMPORT"  # the run starts from a port that reads 0
out=$("$usr/bin/lexaro-cli" run "$usr/$docdir/examples/blink.lxp" --port lpt1 2>"$stage/err") ||
    fail "run: $(cat "$stage/err")"
[ "$(echo "$out" | tail -n 1 | cut -d' ' -f3)" = 00000000 ] || fail "run printed: $out"
data=$(od -An -tx2 -j $((0x378 * 2)) -N 2 "$LEXARO_SIMPORT" | tr -d ' ')
[ "$data" = ff00 ] || fail "after the run the data register holds $data, not ff00"
# The PNG module, found in the installed library folder as well.
"$usr/bin/lexaro-cli" plot "$usr/$docdir/examples/blink.lxp" -o "$stage/blink.png" 2>"$stage/err" ||
    fail "plot: $(cat "$stage/err")"
[ "$(head -c 4 "$stage/blink.png" | tail -c 3)" = PNG ] || fail "plot wrote no PNG picture"

# The service units as systemd reads them, with an instance and the staged executable.
for form in system user; do
    unit=$usr/lib/systemd/$form/lexaro-cli@.service
    installed_exec=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
    mkdir -p "$stage/verify-$form"
    sed "s|$installed_exec|$usr/bin/lexaro-cli|" "$unit" >"$stage/verify-$form/lexaro-cli@porch.service"
    scope=--system
    [ "$form" = user ] && scope=--user
    # The user manager wants a runtime folder, which a test run may lack.
    if ! verdict=$(cd "$stage/verify-$form" && XDG_RUNTIME_DIR=$stage/verify-$form \
        systemd-analyze $scope verify --man=no "$stage/verify-$form/lexaro-cli@porch.service" 2>&1); then
        fail "systemd-analyze verify ($form): $verdict"
    fi
    [ -z "$verdict" ] || fail "systemd-analyze verify ($form) warns: $verdict"
done
# The system unit stays well confined with the real-time class and locked memory allowed.
exposure=$(cd "$stage/verify-system" &&
    systemd-analyze security --offline=yes --no-pager "$stage/verify-system/lexaro-cli@porch.service" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: //p')
case $exposure in
*" OK"* | *" SAFE"*) ;;
*) fail "systemd-analyze security rates the system unit '$exposure', not OK" ;;
esac

echo "staged install: layout and port library lookup as expected"
