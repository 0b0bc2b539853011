#!/usr/bin/env python3
"""The score scale's table of the template comparison, from impostor pairs.

Reads the lines "FINGER FINGER SIMILARITY" that template_eval
--impostor-scores writes and prints ridgekit/compare/score_scale_table.inc:
points (similarity, -10 log10 of the share of impostor similarities at or
above it) from the median up to the highest pairs, and the slope of the
exponential tail fitted to the highest tenth, by which the scale goes on
past the last point.

  build-rel/bench/template_eval DIR --impostor-scores impostors.txt
  scripts/template_score_table.py impostors.txt > ridgekit/compare/score_scale_table.inc
"""
import math
import sys


def main():
    scores = sorted(float(line.split()[2]) for line in open(sys.argv[1]) if line.strip())
    n = len(scores)
    points = [(0.0, 0.0)]  # the scale starts at 0
    # Shares 1/2, 1/4, ... while at least 4 pairs lie above: measured points.
    share = 0.5
    while share * n >= 4:
        at = scores[n - int(share * n)]
        points.append((at, -10 * math.log10(share)))
        share /= 2
    # The tail: log of the share above s falls linearly in s over the top tenth.
    top = scores[int(0.9 * n):]
    xs, ys = [], []
    for i, s in enumerate(top):
        xs.append(s)
        ys.append(-10 * math.log10((len(top) - i) / n))
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    # Points must rise strictly.
    kept = []
    for p in points:
        if not kept or (p[0] > kept[-1][0] and p[1] > kept[-1][1]):
            kept.append(p)
    print("// %d impostor pairs; made by scripts/template_score_table.py." % n)
    print("constexpr std::array<ScalePoint, %d> kScalePoints = {{" % len(kept))
    for s, v in kept:
        print("    {%.7ff, %.3ff}," % (s, v))
    print("}};")
    print("// Score a unit of similarity past the last point (the fitted tail).")
    print("constexpr float kTailScorePerSimilarity = %.1ff;" % slope)


if __name__ == "__main__":
    main()
