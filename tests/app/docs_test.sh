#!/usr/bin/env bash
# docs_test.sh CLI LOGVIEW SOURCE_DIR
# Every command and option that the help of lexaro-cli and lexaro-logview lists appears in its
# manual page, and every page renders without warnings. (The bash completion has a test of its
# own, completion_test.sh.)
set -euo pipefail
cli=$1 logview=$2 src=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The page's text with font changes and escaped hyphens undone.
page_text() { sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' "$1"; }

# page_has PAGE WORD...: each word stands in the page.
page_has() {
    local page=$1 text word
    shift
    text=$(page_text "$page")
    for word in "$@"; do
        grep -qF -- "$word" <<<"$text" || fail "$(basename "$page") lacks '$word'"
    done
}

for page in app/cli/lexaro-cli.1 app/logview/lexaro-logview.1 app/gui/lexaro.1 project/lexaro.5; do
    warnings=$(groff -man -Tutf8 -ww -z "$src/$page" 2>&1) || true
    [ -z "$warnings" ] || fail "$page: $warnings"
done

commands=$("$cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "no commands found in lexaro-cli --help"
page_has "$src/app/cli/lexaro-cli.1" $("$cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
for command in $commands; do
    # Each command is an entry of its own: a line ".B command" or ".BI "command ..."".
    grep -qE "^\.BI? \"?$command( |\"|\$)" "$src/app/cli/lexaro-cli.1" ||
        fail "lexaro-cli.1 has no entry for the command $command"
    page_has "$src/app/cli/lexaro-cli.1" \
        $("$cli" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
done
page_has "$src/app/logview/lexaro-logview.1" \
    $("$logview" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u)

[ "$failures" -eq 0 ] || exit 1
echo "manual pages: every command and option covered"
