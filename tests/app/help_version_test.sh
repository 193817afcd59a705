#!/usr/bin/env bash
# help_version_test.sh VERSION PROGRAM...
# Each program answers --help with a usage text on standard output and --version with its name,
# VERSION and the licence, as GNU programs do; both exit with 0, need no display and print
# nothing on standard error.
set -euo pipefail
version=$1
shift
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
err=$(mktemp)
trap 'rm -f "$err"' EXIT

for program in "$@"; do
    name=$(basename "$program")
    for option in --help --version; do
        status=0
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$option" 2>"$err") ||
            status=$?
        [ "$status" -eq 0 ] || fail "$name $option exits with $status"
        [ ! -s "$err" ] || fail "$name $option wrote to stderr: $(cat "$err")"
        case $option in
            --help) grep -qi "^usage: $name" <<<"$out" || fail "$name --help printed: $out" ;;
            --version)
                [ "$(head -n 1 <<<"$out")" = "$name $version" ] || fail "$name --version printed: $out"
                grep -qx 'License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.' \
                    <<<"$out" || fail "$name --version names no licence: $out"
                ;;
        esac
    done
done
[ "$failures" -eq 0 ] || exit 1
echo "--help and --version: usage, version and licence on standard output"
