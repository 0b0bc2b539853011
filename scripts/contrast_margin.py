#!/usr/bin/env python3
"""Tunes the margin of --contrast auto on more comparisons than the desk's
protocol gives. For each set (the sample set and the harder versions that
contrast_variants.py makes) and each fixed setting (none, stretch,
equalize), every picture is extracted, enrolled on its own (its code given
three times, as the desk does) and compared with every enrolled picture of
the set. The EER is then taken over every pair of impressions: genuine, each
impression of a finger against each other impression's enrolled code
(56 a finger); impostor, impression k of a finger against impression k of
every other finger (the same share of genuine to impostor at every k).

auto is measured without running it again for every margin: it gives what
the setting it chose gives (tool/library/contrast_choice_test.cpp checks
that), so its scores are the fixed settings' scores of the setting that the
measures of `extract --contrast auto --json` and the margin choose (none
unless another scores more than the margin above it, then the highest).
The measures are those of the JSON report (four decimals).

Prints one table per part: fingers 101..105 (what the margin was tuned
on), 106..110, and all.

usage: contrast_margin.py VARIANTS_DIR [SAMPLE_DIR] [MARGIN...]
  VARIANTS_DIR  what contrast_variants.py wrote (scripts/contrast_figures.sh
                WORK_DIR/variants)
  SAMPLE_DIR    default ../shared/data/fingerprints/FVC2002_DB1_B
  MARGIN        the margins to try (default 0.04 0.06 0.08 0.10 0.12)
TOOL (default build/tool/ridgekit) names the tool, JOBS (default 4) the
processes run at once.
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.environ.get("TOOL", os.path.join(ROOT, "build", "tool", "ridgekit"))
JOBS = int(os.environ.get("JOBS", "4"))
SETS = ["samples", "squeezed", "gamma", "uneven", "dpi569", "dpi569high", "crop300"]
MODES = ["none", "stretch", "equalize"]
PARTS = [("fingers 101..105 (tuning)", lambda f: f <= 105),
         ("fingers 106..110", lambda f: f > 105), ("all", lambda f: True)]


def run(args):
    return subprocess.run([TOOL] + args, capture_output=True, text=True).stdout


def pictures(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if "_" in n and os.path.splitext(n)[1].lower() in (".bmp", ".pgm", ".png"))


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def dpi_options(name):
    return ["--dpi", "569"] if name.startswith("dpi569") else []


def measure_set(name, folder, work, pool):
    """Every picture's choice measures and the scores of every (probe,
    setting) against every (enrolled, setting)."""
    files = pictures(folder)
    auto = json.loads(run(["extract", "--json", "--contrast", "auto"] + dpi_options(name) + files))
    measures = {stem(i["file"]): {m["contrast"]: m["score"] for m in i["contrast_choice"]["measures"]}
                for i in auto["images"] if i.get("contrast_choice")}
    enrolled = []
    for mode in MODES:
        codes = os.path.join(work, name, mode)
        os.makedirs(codes, exist_ok=True)
        run(["extract", "--contrast", mode, "--out-dir", codes, "--code"] + dpi_options(name) + files)
        for f in files:
            code = os.path.join(codes, stem(f) + ".code")
            if os.path.exists(code):
                enrolled.append((stem(f), mode, code))

    def enroll(item):
        picture, mode, code = item
        out = code[:-5] + ".enrolled"
        run(["enroll", code, "-o", out])
        return (picture, mode, out) if os.path.exists(out) else None

    enrolled_codes = [e for e in pool.map(enroll, enrolled) if e]
    by_path = {path: (picture, mode) for picture, mode, path in enrolled_codes}

    def compare(item):
        picture, mode, code = item
        report = json.loads(run(["match", "--json", code] + [p for _, _, p in enrolled_codes]) or "{}")
        return (picture, mode), {by_path[c["enrolled"]]: c.get("score", 0)
                                 for c in report.get("comparisons", [])}

    return measures, dict(pool.map(compare, enrolled))


def preferred(scores, margin):
    needed, chosen = scores.get("none", 0) * (1 + margin), "none"
    for mode in MODES[1:]:
        if scores.get(mode, 0) > needed:
            needed, chosen = scores[mode], mode
    return chosen


def eer(genuine, impostor):
    """The EER as eval reports it (tool/eval/verification_metrics.cpp)."""
    thresholds = sorted(set(genuine + impostor))
    thresholds.append(thresholds[-1] + 1)
    g, i = len(genuine), len(impostor)
    points = [(sum(s >= t for s in impostor), sum(s < t for s in genuine)) for t in thresholds]
    at1 = next(p for p in reversed(points) if p[1] * i <= p[0] * g)
    at2 = next(p for p in points if p[1] * i >= p[0] * g)
    total = lambda p: p[1] * i + p[0] * g  # noqa: E731
    low, high = (at1[1] / g, at1[0] / i) if total(at1) <= total(at2) else (at2[0] / i, at2[1] / g)
    return 100 * (low + high) / 2


def all_pairs_eer(scores, choose, keep):
    names = sorted({p for p, _ in scores})
    fingers = sorted({int(n.split("_")[0]) for n in names if keep(int(n.split("_")[0]))})
    impressions = sorted({n.split("_")[1] for n in names})

    def score(probe, enrolled):
        return scores.get((probe, choose(probe)), {}).get((enrolled, choose(enrolled)), 0)

    genuine, impostor = [], []
    for f in fingers:
        for a in impressions:
            for b in impressions:
                if a != b:
                    genuine.append(score("%d_%s" % (f, a), "%d_%s" % (f, b)))
            for g in fingers:
                if g != f:
                    impostor.append(score("%d_%s" % (f, a), "%d_%s" % (g, a)))
    return eer(genuine, impostor)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    variants = sys.argv[1]
    samples = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        ROOT, "..", "shared", "data", "fingerprints", "FVC2002_DB1_B")
    margins = [float(m) for m in sys.argv[3:]] or [0.04, 0.06, 0.08, 0.10, 0.12]
    data = {}
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        for name in SETS:
            data[name] = measure_set(name, samples if name == "samples" else
                                     os.path.join(variants, name), work, pool)
    for title, keep in PARTS:
        print("\nEER over every impression pair, %s\n" % title)
        print("| --contrast | " + " | ".join(SETS) + " |")
        print("|---" * (len(SETS) + 1) + "|")
        rows = [(mode, lambda measures, mode=mode: (lambda p: mode)) for mode in MODES]
        rows += [("auto, margin %.2f" % m, lambda measures, m=m:
                  (lambda p: preferred(measures.get(p, {}), m))) for m in margins]
        for label, chooser in rows:
            cells = ["%.1f %%" % all_pairs_eer(data[s][1], chooser(data[s][0]), keep) for s in SETS]
            print("| %s | %s |" % (label, " | ".join(cells)))


if __name__ == "__main__":
    main()
