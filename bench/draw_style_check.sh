#!/bin/sh
# Checks draw_bench -style on the sample map: the default style sheet draws a PNG, and a
# sheet with a nested layer stops the run with exit status 10 and a message naming the
# code, line and column.
#
#   bench/draw_style_check.sh skelbor draw_bench sample.osm default.xml work-folder
#
# The work folder is made and emptied again.
set -eu
skelbor=$1 draw_bench=$2 osm=$3 style=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
"$skelbor" -route=no "$osm" "$work/sample.qvf1" > "$work/skelbor.log" 2>&1
"$draw_bench" -size=256,256 -style="$style" "$work/sample.qvf1" "$work/default.png" > /dev/null
head -c 8 "$work/default.png" | od -An -c | grep -q 'P   N   G' || { echo "no PNG written"; exit 1; }
printf '<GaldrimonStyleSheet>\n<layer>\n  <layer/>\n</layer></GaldrimonStyleSheet>\n' > "$work/bad.xml"
status=0
"$draw_bench" -style="$work/bad.xml" "$work/sample.qvf1" "$work/bad.png" 2> "$work/error.txt" || status=$?
if [ "$status" -ne 10 ] || ! grep -q 'line 3, column 2 (code 0x10020003)' "$work/error.txt" || [ -e "$work/bad.png" ]; then
    echo "a bad sheet gave status $status and: $(cat "$work/error.txt")"
    exit 1
fi
echo "draw_bench -style: ok"
