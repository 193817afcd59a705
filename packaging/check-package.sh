#!/usr/bin/env bash
# check-package.sh DEB SIMPORT_DIR [DEB_AGAIN]
# Checks a built package as a user's machine gets it: DEB_AGAIN (the same commit built again
# elsewhere) holds the same bytes; lintian --pedantic finds no error and no warning; dpkg
# installs it; the installed README's links lead to installed files; a normal user runs the
# installed programs (their version and licence, an installed example on the parallel port,
# with the installed port-access library and with the simulated one) and the installed window on
# a virtual display (it opens and its Help menu finds the installed documents); the service unit
# passes systemd-analyze; a purge after an instance was enabled leaves nothing behind and prints
# nothing. Needs root (dpkg), Xvfb and xdotool.
set -euo pipefail
deb=$(realpath "$1") simport=$(realpath "$2") again=${3:+$(realpath "$3")}
user=nobody
work=$(mktemp -d)
chmod 755 "$work"
fail() {
    echo "package check: FAIL: $*" >&2
    exit 1
}
as_user() { runuser -u "$user" -- "$@"; }

[ "$(id -u)" -eq 0 ] || fail "run as root: dpkg installs and purges the package"
dpkg-query -W -f='${Status}' lexaro 2>/dev/null | grep -q 'install ok installed' &&
    fail "lexaro is installed already; purge it first"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    dpkg --purge lexaro >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# Reproducible: the same commit built in another folder at another time gives the same bytes.
if [ -n "$again" ]; then
    if ! cmp -s "$deb" "$again"; then
        # Which members and files differ, to start from.
        diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") >&2 || true
        mkdir "$work/one" "$work/two"
        dpkg-deb -R "$deb" "$work/one" && dpkg-deb -R "$again" "$work/two"
        diff -rq "$work/one" "$work/two" >&2 || true
        fail "two builds of the same sources differ: $deb and $again"
    fi
    echo "package check: a second build gives the same bytes"
fi

# Info and pedantic tags are shown; an error or a warning fails the check.
lintian_ok=true
lintian --pedantic -I --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || lintian_ok=false
grep -v 'running with root privileges' "$work/lintian" || true
$lintian_ok || fail "lintian reports errors or warnings"

dpkg -i "$deb" >/dev/null
dpkg -L lexaro >"$work/files"
doc=/usr/share/doc/lexaro
examples=$doc/examples

# The installed README and the documents it links: every relative link leads to an installed file.
for page in "$doc/README.md" "$doc"/docs/*.md; do
    while IFS= read -r target; do
        target=${target%%#*}
        [ -n "$target" ] || continue
        [ -e "$(dirname "$page")/$target" ] || fail "$page links $target, which is not installed"
    done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:')
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
    grep -q '^License: GPL-3+' "$doc/copyright" || fail "$doc/copyright is no DEP-5 file naming GPL-3+"

# Each program names its version and licence, without a display.
package_version=$(dpkg-query -W -f='${Version}' lexaro)
for program in lexaro-cli lexaro lexaro-logview; do
    version=$(as_user env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version) ||
        fail "$program --version exits with $?"
    [ "$(head -n 1 <<<"$version")" = "$program $package_version" ] || fail "$program --version: $version"
    grep -q '^License GPLv3+: GNU GPL version 3 or later' <<<"$version" ||
        fail "$program --version names no licence: $version"
    as_user env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help 2>/dev/null | grep -qi '^usage' ||
        fail "$program --help printed no usage on standard output"
done
[ "$(as_user man -w lexaro-cli)" = /usr/share/man/man1/lexaro-cli.1.gz ] || fail "man -w lexaro-cli"

# The installed library, found in lib/<multiarch>/lexaro/ beside the installed executable. A
# normal user cannot open /dev/port, so nothing reaches a real port: the library says so and
# the run goes on.
out=$(cd "$work" && as_user lexaro-cli run "$examples/blink.lxp" --port lpt1 2>"$work/err") ||
    fail "run on lpt1: $(cat "$work/err")"
grep -qx 'Port: LPT1 (0378)' "$work/err" || fail "run on lpt1: $(cat "$work/err")"
grep -q 'Could not load' "$work/err" && fail "the installed port-access library was not found"
[ "$(echo "$out" | wc -l)" -eq 6 ] || fail "run on lpt1 printed: $out"

# The simulated port: the installed lexaro-cli beside the simulated library, as in the build.
mkdir "$work/sim"
cp /usr/bin/lexaro-cli "$simport/libinpout32.so" "$work/sim/"
chown -R "$user" "$work/sim"
out=$(cd "$work" && as_user env LEXARO_SIMPORT="$work/sim/ports" \
    "$work/sim/lexaro-cli" run "$examples/blink.lxp" --port lpt1 --json 2>"$work/err") ||
    fail "run on the simulated port: $(cat "$work/err")"
[ "$(echo "$out" | tail -n 1)" = '{"event":"end","status":0,"reason":"finished"}' ] ||
    fail "run on the simulated port printed: $out"
data=$(od -An -tx2 -j $((0x378 * 2)) -N 2 "$work/sim/ports" | tr -d ' ')
[ "$data" = ff00 ] || fail "the simulated data register holds $data after the run, not ff00"

# The window from /usr/bin, on a virtual display of the user's own. Its Help menu shows the
# document it finds in a help window of its own, with no desktop opener on the PATH; the menus
# are driven by keyboard (File, then right past View to Help, down to Readme).
mkdir "$work/home" "$work/bin"
chown "$user" "$work/home"
# Becomes the user and execs the program: started in the background, $! is the program itself
# (the subshell execs setpriv, which execs the program).
as_user_exec() { exec setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups "$@"; }
as_user_exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
as_user_exec env HOME="$work/home" DISPLAY="$DISPLAY" PATH="$work/bin:/usr/bin:/bin" lexaro \
    >"$work/window.log" 2>&1 &
window=$!
pids+=("$window")
window_id=$(timeout 20 xdotool search --sync --onlyvisible --name Lexaro | head -n 1) ||
    fail "the window did not open: $(cat "$work/window.log")"
# Without a usable parallel port the window says so once in a box of its own: close it first.
if box=$(timeout 10 xdotool search --sync --onlyvisible --name 'The relays are not driven' | head -n 1); then
    xdotool windowfocus --sync "$box"
    xdotool key Return
    sleep 0.5
fi
xdotool windowfocus --sync "$window_id"
xdotool key alt+f
sleep 0.5
xdotool key Right
sleep 0.3
xdotool key Right
sleep 0.5
xdotool key Down Return
timeout 20 xdotool search --sync --onlyvisible --name 'Lexaro Help - Lexaro readme' >/dev/null ||
    fail "Help > Readme did not show the installed readme.html: $(cat "$work/window.log")"
# SIGTERM closes the window as File > Exit does.
kill -TERM "$window"
wait "$window" || fail "the window's exit status after SIGTERM: $?"
unset DISPLAY

# The service as installed, with an instance name.
mkdir "$work/unit"
cp /usr/lib/systemd/system/lexaro-cli@.service "$work/unit/lexaro-cli@porch.service"
verdict=$(cd "$work/unit" && systemd-analyze verify --man=no "$work/unit/lexaro-cli@porch.service" 2>&1) ||
    fail "systemd-analyze verify: $verdict"
[ -z "$verdict" ] || fail "systemd-analyze verify: $verdict"

# An instance enabled as docs/unattended.md says; the purge takes its link away too.
wants=/etc/systemd/system/multi-user.target.wants
wants_existed=false
[ -d "$wants" ] && wants_existed=true
systemctl enable lexaro-cli@porch.service >/dev/null 2>&1 || fail "systemctl enable lexaro-cli@porch"
[ -L "$wants/lexaro-cli@porch.service" ] || fail "systemctl enable made no link in $wants"

# Quiet: nothing on the terminal (udev's reload only where udevd runs).
purge_output=$(dpkg --purge lexaro 2>&1 >/dev/null) || fail "dpkg --purge: $purge_output"
[ -z "$purge_output" ] || fail "the purge printed: $purge_output"
left=()
while IFS= read -r link; do left+=("$link"); done < <(find /etc/systemd -name 'lexaro-cli@*')
$wants_existed || [ ! -e "$wants" ] || left+=("$wants")
while IFS= read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        # A folder stays only while it holds something or another package owns it.
        [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1 && left+=("$path")
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=("$path")
    fi
done <"$work/files"
[ -e /etc/lexaro ] && left+=(/etc/lexaro)
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
echo "package check: $(basename "$deb") installs, runs as $user (the window too), and purges" \
    "without leftovers"
