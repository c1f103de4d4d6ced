#!/usr/bin/python3
"""Draws the whole-run table of bench/run.sh as a bar chart: for each file, quorl's time and the
batched baseline's, each over the read baseline's (one 128-byte read call per block), which is 1.

    chart.py WHOLE_RUNS_TSV OUTPUT_PNG
"""
import csv
import sys

import matplotlib

matplotlib.use('Agg')
import matplotlib.pyplot as plt  # noqa: E402


def main():
    with open(sys.argv[1]) as table:
        rows = list(csv.DictReader(table, delimiter='\t'))
    names = [row['file'] for row in rows]
    quorl = [float(row['quorl']) / float(row['read_baseline']) for row in rows]
    batched = [float(row['batched_baseline']) / float(row['read_baseline']) for row in rows]
    figure, axes = plt.subplots(figsize=(10, 4.8))
    positions = range(len(rows))
    width = 0.38
    axes.bar([p - width / 2 for p in positions], quorl, width, label='quorl')
    axes.bar([p + width / 2 for p in positions], batched, width, label='batched baseline')
    axes.axhline(1.0, color='black', linewidth=1, label='read baseline (one read call per block)')
    axes.axhline(0.6, color='grey', linewidth=1, linestyle='--', label='target for random grids')
    axes.set_xticks(list(positions))
    axes.set_xticklabels(names, rotation=30, ha='right', fontsize=8)
    axes.set_ylabel("whole run's time over the read baseline's")
    axes.set_title('quorl whole runs (bench/run.sh, interleaved medians)')
    axes.legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=100)


if __name__ == '__main__':
    main()
