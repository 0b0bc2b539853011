#!/usr/bin/env bash
# The tables of docs/accuracy.md for the two matchers: `ridgekit eval
# --matcher both` (impression-1 enrollment, the tool's protocol) on the
# sample set, on all ten fingers, on the fingers the template matcher was
# tuned on (101..105) and on the others (106..110), with plain probes and
# with the harder probes that `template_eval --write-variants` makes from
# the same images (the enrollments staying plain).
#
#   scripts/template_eval_tables.sh [SAMPLE_DIR] [WORK_DIR]
#
# Uses build/tool/ridgekit and build/bench/template_eval; prints Markdown.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SAMPLE="$(realpath "${1:-$ROOT/../shared/data/fingerprints/FVC2002_DB1_B}")"
WORK="${2:-$(mktemp -d)}"
TOOL="${TOOL:-$ROOT/build/tool/ridgekit}"
VARIANTS="${VARIANTS:-$ROOT/build/bench/template_eval}"
mkdir -p "$WORK"

# The fingers of each group, as folders of links to the images.
for group in tuning others; do
  rm -rf "${WORK:?}/$group"
  mkdir -p "$WORK/$group"
done
for image in "$SAMPLE"/*_*.bmp; do
  finger="$(basename "$image")"
  finger="${finger%%_*}"
  if [ "$finger" -ge 101 ] && [ "$finger" -le 105 ]; then
    ln -s "$image" "$WORK/tuning/"
  else
    ln -s "$image" "$WORK/others/"
  fi
done
"$VARIANTS" "$SAMPLE" --write-variants "$WORK/variants" >/dev/null

run() {  # run NAME DIR [PROBES]
  local out="$WORK/$1.json"
  if [ -n "${3:-}" ]; then
    "$TOOL" eval "$2" --contrast none --matcher both --probes "$3" --json "$out" >/dev/null
  else
    "$TOOL" eval "$2" --contrast none --matcher both --json "$out" >/dev/null
  fi
}
for group in all tuning others; do
  dir="$SAMPLE"
  [ "$group" != all ] && dir="$WORK/$group"
  run "plain-$group" "$dir"
  for variant in "$WORK"/variants/*/; do
    run "$(basename "$variant")-$group" "$dir" "$variant"
  done
done

python3 - "$WORK" <<'PY'
import json, os, sys
work = sys.argv[1]
order = ["plain", "turned+30", "turned-30", "shifted-80x60", "upper-half", "left-half",
         "middle-260x300", "contrast-lost", "noise-25"]
made = set(os.listdir(os.path.join(work, "variants"))) | {"plain"}
variants = [v for v in order if v in made] + sorted(made - set(order))
def pct(x):
    return "-" if x is None else f"{100 * x:.2f}"
print("| probes | fingers | codes EER | templates EER | templates FMR100 | templates FMR1000 "
      "| templates ZeroFMR | codes rank-1 | templates rank-1 | genuine / impostor |")
print("|---|---|---|---|---|---|---|---|---|---|")
for variant in variants:
    for group in ("all", "tuning", "others"):
        report = json.load(open(os.path.join(work, f"{variant}-{group}.json")))
        codes = report["modes"][0]
        tpl = report["templates"]["modes"][0]
        rank = lambda m: m["identification"]["cmc"][0]["rate"]
        print(f"| {variant} | {group} | {pct(codes['eer'])} | {pct(tpl['eer'])} | "
              f"{pct(tpl['fmr100'])} | {pct(tpl['fmr1000'])} | {pct(tpl['zero_fmr'])} | "
              f"{pct(rank(codes))} | {pct(rank(tpl))} | "
              f"{tpl['genuine']['comparisons']} / {tpl['impostor']['comparisons']} |")
PY
