"""A benchmark's floor and subject run in turn, several times, and judged by
their medians: one sample of a busy machine moves a ratio by a third, while
the median of pairs taken side by side moves little. Every run's figures are
printed, so a spread stays visible.

    floors, subjects = interleaved(lambda: floor_seconds(), lambda: page_seconds())
    ratios = [s / f for s, f in zip(subjects, floors)]
    print_runs([("floor s", floors, 3), ("page s", subjects, 3), ("ratio", ratios, 2)])
    met = median(ratios) <= GOAL
"""

import statistics
import sys

PAIRS = 5  # at least five: their median ignores two odd runs on either side


def median(values):
    return statistics.median(values)


def interleaved(floor, subject, pairs=PAIRS, alternate=False):
    """([floor() of each pair], [subject() of each pair]), run floor, subject,
    floor, subject, ... so that a slow stretch of the machine falls on both
    sides of a pair rather than on one side of the verdict. With `alternate`,
    every other pair runs its subject first, so neither side always meets the
    machine the other one left."""
    floors, subjects = [], []
    for i in range(pairs):
        if alternate and i % 2:
            subjects.append(subject())
            floors.append(floor())
        else:
            floors.append(floor())
            subjects.append(subject())
    return floors, subjects


def ratios(subjects, floors):
    """Each pair's subject over its floor."""
    return [s / f if f else float("inf") for s, f in zip(subjects, floors)]


def print_runs(columns):
    """A row per run, then the medians' row; `columns` holds (name, values,
    decimals)."""
    widths = [max(len(name), 10) for name, _, _ in columns]
    print(f"{'run':<8}" + "".join(f" {name:>{w}}" for (name, _, _), w in zip(columns, widths)))
    rows = max(len(values) for _, values, _ in columns)
    for r in range(rows):
        print(f"{r + 1:<8}" + "".join(f" {values[r]:>{w}.{d}f}" if r < len(values) else " " * (w + 1)
                                      for (_, values, d), w in zip(columns, widths)))
    print(f"{'median':<8}" + "".join(f" {median(values):>{w}.{d}f}" for (_, values, d), w in zip(columns, widths)))
    sys.stdout.flush()
