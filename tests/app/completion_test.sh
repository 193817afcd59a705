#!/usr/bin/env bash
# completion_test.sh CLI COMPLETION_SCRIPT
# The bash completion of lexaro-cli, as bash calls it: COMP_WORDS split as bash splits a command
# line (an "=" is a word of its own), COMP_CWORD the last word, and what _lexaro_cli leaves in
# COMPREPLY compared with what each case expects, for every command.
set -euo pipefail
cli=$(realpath "$1") script=$(realpath "$2")
failures=0

# complete WORD...: what the completion offers for the last word, sorted, on one line.
complete() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
             _lexaro_cli; [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' _ \
        "$script" "$cli" "$@" | sort | tr '\n' ' '
}
# expect "OFFERED" WORD...: the completion of the command line WORD... offers exactly OFFERED.
expect() {
    local expected=$1 got
    shift
    got=$(complete "$@")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: completing 'lexaro-cli $*': got '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir lights
touch porch.lxp notes.txt timeline.svg picture.png

# The commands, help among them, and the program's own options.
expect "boards help plot run serve set show simulate " ""
expect "help " he
expect "--help --version " --
expect "run " r

# Every command's options are those its help lists in its option lines.
expect "--board --catch-up --help --json --loop --no-loop --port " run -
expect "--help --json --port " show -
expect "--board --help --port " set -
expect "--for --from --help --json --loop --no-loop " simulate -
expect "--for --from --help --loop --no-loop --output --width " plot -
expect "--help " boards -
expect "--allow-host --board --catch-up --help --listen --loop --mqtt --name --no-loop --port --start --tls-cert --tls-key --token-file --web-root " serve -
expect "" boards ""

# Files: .lxp projects and folders, pictures for -o; set takes relays, not files.
expect "lights porch.lxp " run ""
expect "lights porch.lxp " show ""
expect "lights porch.lxp " simulate --for 1d ""
expect "lights picture.png timeline.svg " plot porch.lxp -o ""
expect "lights picture.png timeline.svg " plot porch.lxp --output = ""
expect "" set ""

# Option values, written "--port usb" or "--port=usb" (bash makes "=" a word of its own).
expect "lpt1 lpt2 lpt3 " run porch.lxp --port lpt
expect "lpt1 lpt2 lpt3 none usb " run --port =
expect "usb " run --port = u
expect "lights porch.lxp " run --port = usb ""
expect "--port=lpt1 --port=lpt2 --port=lpt3 " run --port=lpt
expect "lpt1 lpt2 lpt3 none usb " set 1-0-~~-- --port ""
expect "0 278 378 3BC " show porch.lxp --port ""
expect "0 278 378 3BC " show porch.lxp --port =
expect "" simulate porch.lxp --from ""
expect "" simulate porch.lxp --from = 2026
expect "" plot porch.lxp --width ""
expect "lights porch.lxp " serve ""
expect "lights " serve porch.lxp --web-root ""
expect "lights notes.txt picture.png porch.lxp timeline.svg " serve --token-file ""
expect "" serve --listen 127

# help completes the commands it describes.
expect "serve set show simulate " help s

[ "$failures" -eq 0 ] || exit 1
echo "bash completion: every command, its options and values as expected"
