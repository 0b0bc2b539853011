#!/usr/bin/env bash
# Measures every --contrast setting on a sample set as it is and on a
# low-contrast version made from it (scripts/low_contrast.py), and prints EER
# and FNMR at level 1 of both enrollment modes as a Markdown table.
#
# usage: scripts/contrast_figures.sh [SAMPLE_DIR] [WORK_DIR]
#   SAMPLE_DIR  default ../shared/data/fingerprints/FVC2002_DB1_B
#   WORK_DIR    where the low-contrast set and the JSON reports go (default a
#               temporary directory)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SAMPLES="${1:-$ROOT/../shared/data/fingerprints/FVC2002_DB1_B}"
WORK="${2:-$(mktemp -d)}"
TOOL="$ROOT/build/tool/ridgekit"
mkdir -p "$WORK"
python3 "$ROOT/scripts/low_contrast.py" "$SAMPLES" "$WORK/low_contrast"

echo "| data | --contrast | EER (1st ×3) | FNMR level 1 (1st ×3) | EER (first three) | FNMR level 1 (first three) |"
echo "|---|---|---|---|---|---|"
for set in samples low_contrast; do
  dir="$SAMPLES"
  [ "$set" = low_contrast ] && dir="$WORK/low_contrast"
  for mode in none stretch equalize auto; do
    json="$WORK/$set-$mode.json"
    "$TOOL" eval "$dir" --contrast "$mode" --json "$json" > /dev/null
    python3 - "$json" "$set" "$mode" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
cells = []
for m in report["modes"]:
    level1 = next(l for l in m["levels"] if l["level"] == 1)
    cells += ["%.1f %%" % (100 * m["eer"]), "%.1f %%" % (100 * level1["fnmr"])]
print("| %s | %s | %s |" % (sys.argv[2], sys.argv[3], " | ".join(cells)))
PY
  done
done
