#!/usr/bin/env bash
# Measures every --contrast setting with `ridgekit eval` (EER of the desk's
# enrollment, the first impression given three times) on a sample set and on
# harder versions made from it (scripts/contrast_variants.py: grey range
# squeezed, gamma, uneven lighting, 569 dpi on a 296x560 sensor with the
# finger centred and placed high, a 300x300 dark crop), over all fingers, the
# fingers auto was tuned on (101..105) and the others (106..110). Prints a
# Markdown table, what auto chose on each set with the median time of the
# choice, and the resolution rows: the 569-dpi sets rescaled (--dpi 569) and
# taken as they are (cropped without rescaling).
#
# usage: scripts/contrast_figures.sh [SAMPLE_DIR] [WORK_DIR]
#   SAMPLE_DIR  default ../shared/data/fingerprints/FVC2002_DB1_B
#   WORK_DIR    where the sets and the JSON reports go (default a temporary
#               directory)
# TOOL (default build/tool/ridgekit) names the tool to measure.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SAMPLES="${1:-$ROOT/../shared/data/fingerprints/FVC2002_DB1_B}"
WORK="${2:-$(mktemp -d)}"
TOOL="${TOOL:-$ROOT/build/tool/ridgekit}"
SETS=(samples squeezed gamma uneven dpi569 dpi569high crop300)
MODES=(none stretch equalize auto)
mkdir -p "$WORK"
[ -d "$WORK/variants/crop300" ] || python3 "$ROOT/scripts/contrast_variants.py" "$SAMPLES" "$WORK/variants"

# The set's folder of one part: all fingers, or links to the tuning fingers
# (101..105) or the others.
part_dir() {
  local set="$1" part="$2" source="$WORK/variants/$1"
  [ "$set" = samples ] && source="$SAMPLES"
  if [ "$part" = all ]; then echo "$source"; return; fi
  local dir="$WORK/parts/$part/$set"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    for f in "$source"/*_*.*; do
      finger="$(basename "$f")"; finger="${finger%%_*}"
      if { [ "$part" = tuning ] && [ "$finger" -le 105 ]; } ||
         { [ "$part" = others ] && [ "$finger" -gt 105 ]; }; then
        ln -sf "$f" "$dir/"
      fi
    done
  fi
  echo "$dir"
}

# eval of one set, part and mode; extra options after them.
run() {
  local set="$1" part="$2" mode="$3"; shift 3
  local json="$WORK/$set-$part-$mode$*.json"
  json="${json// /}"
  "$TOOL" eval "$(part_dir "$set" "$part")" --contrast "$mode" "$@" --json "$json" > /dev/null 2>&1
  echo "$json"
}

eer() {
  python3 -c 'import json, sys; print("%.1f %%" % (100 * json.load(open(sys.argv[1]))["modes"][0]["eer"]))' "$1"
}

dpi_of() { case "$1" in dpi569*) echo "--dpi 569";; esac; }

echo "| set | --contrast | EER all | EER fingers 101..105 (tuning) | EER fingers 106..110 |"
echo "|---|---|---|---|---|"
for set in "${SETS[@]}"; do
  for mode in "${MODES[@]}"; do
    cells=()
    # shellcheck disable=SC2046
    for part in all tuning others; do cells+=("$(eer "$(run "$set" "$part" "$mode" $(dpi_of "$set"))")"); done
    echo "| $set | $mode | ${cells[0]} | ${cells[1]} | ${cells[2]} |"
  done
done

echo
echo "| set | auto chose none / stretch / equalize | median time of the choice |"
echo "|---|---|---|"
for set in "${SETS[@]}"; do
  # shellcheck disable=SC2046
  python3 - "$(run "$set" all auto $(dpi_of "$set"))" "$set" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
chosen = report["contrast_choice"]["chosen"]
timing = report["timing"]["contrast_choice"]
print("| %s | %d / %d / %d | %.2f ms |" % (sys.argv[2], chosen["none"], chosen["stretch"],
                                           chosen["equalize"], timing["median_ms"]))
PY
done

echo
echo "| 569-dpi set | --contrast | rescaled (--dpi 569) | as it is (cropped, not rescaled) |"
echo "|---|---|---|---|"
for set in dpi569 dpi569high; do
  for mode in none stretch auto; do
    echo "| $set | $mode | $(eer "$(run "$set" all "$mode" --dpi 569)") | $(eer "$(run "$set" all "$mode")") |"
  done
done
