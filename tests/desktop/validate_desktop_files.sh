#!/bin/sh
# The launcher, the metainfo and the MIME type pass the freedesktop tools without a remark, and
# the MIME database maps *.lxp to Lexaro's type. Exits 77 (skipped) when a tool is missing.
set -eu
dir=$1
for tool in desktop-file-validate appstreamcli update-mime-database; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

remarks=$(desktop-file-validate "$dir/com.zenbor.Lexaro.desktop" 2>&1) || { echo "$remarks"; exit 1; }
[ -z "$remarks" ] || { echo "desktop-file-validate: $remarks"; exit 1; }

appstreamcli validate --no-net "$dir/com.zenbor.Lexaro.metainfo.xml"

mime=$(mktemp -d)
trap 'rm -rf "$mime"' EXIT
mkdir "$mime/packages"
cp "$dir/lexaro-mime.xml" "$mime/packages/lexaro.xml"
update-mime-database "$mime"
grep -qx 'application/x-lexaro-project:\*\.lxp' "$mime/globs" || {
    echo "the MIME database does not map *.lxp to application/x-lexaro-project"
    exit 1
}
echo "desktop files valid"
