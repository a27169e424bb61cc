#!/usr/bin/env bash
# Installs what the build needs, builds the four programs when they are missing
# or out of date, makes a fresh demo data set in demo-data/, runs the import in it
# and shows the result. Arguments go to talvor-demo (for example --rows 100000).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

source scripts/install_packages.sh
install_packages "${build_packages[@]}"

bin=build/release/tools
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
echo "== Building talvor-demo, talvor-import, talvor-inspect and talvor-browse (the first build takes a minute or two)"
cmake --build build/release -j"$(nproc)" --target talvor-demo talvor-import talvor-inspect talvor-browse

echo "== Demo data set in demo-data/"
rm -rf demo-data
"$bin/talvor-demo" demo-data "$@"

echo "== Import (talvor-import in demo-data/)"
(cd demo-data && "$root/$bin/talvor-import")

echo
echo "== The first material rows"
"$bin/talvor-inspect" rows demo-data/material.dbf --limit 5 --fields MATL_NO,DESC,UOM,KG_M,PRICESKU,PRICEMILL

echo
echo "== The four indexes, each checked whole and against its table"
for n in pricesku finph metkit metprice; do
  report=$("$bin/talvor-inspect" check "demo-data/$n.ntx" --table "demo-data/$n.dbf" || true)
  tree=$(grep -qx OK <<<"$report" && echo OK || echo DAMAGED)
  table=$(grep -qx 'TABLE OK' <<<"$report" && echo OK || echo MISMATCH)
  printf '%-13s %6s keys   tree %s   table %s\n' "$n.ntx" "$(sed -n 's/^keys //p' <<<"$report")" "$tree" "$table"
done

echo
echo "== Browse a table: (cd demo-data && ../$bin/talvor-browse metprice)   (F1 shows the keys, Esc leaves)"
