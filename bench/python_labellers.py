#!/usr/bin/python3
"""What a user might run instead of quorl: reads quorl.in in the current directory, labels it with
scipy.ndimage.label or OpenCV's connectedComponentsWithStats (both with 4-connectivity: edges only,
never corners) and writes quorl's answer, the region count and the largest region's size, to
standard output. The grid is held whole, as both libraries need.

    python_labellers.py scipy|opencv
"""
import sys

import numpy as np


def read_grid():
    data = np.fromfile('quorl.in', dtype=np.uint8)
    end = int(np.argmax(data == 10)) + 1
    n, m = (int(word) for word in bytes(data[:end]).split()[:2])
    rows = data[end:]
    if n <= 0 or m <= 0:
        return np.zeros((0, 0), dtype=np.uint8)
    if rows.size >= n * (m + 1) and np.all(rows[m:n * (m + 1):m + 1] == 10):
        # Every row line exactly m cells long, as the bench's grids are.
        return (rows[:n * (m + 1)].reshape(n, m + 1)[:, :m] == ord('1')).astype(np.uint8)
    grid = np.zeros((n, m), dtype=np.uint8)
    for i, line in enumerate(bytes(rows).split(b'\n')[:n]):
        cells = np.frombuffer(line[:m], dtype=np.uint8) == ord('1')
        grid[i, :cells.size] = cells
    return grid


def main():
    grid = read_grid()
    if grid.size == 0:
        print(0, 0)
    elif sys.argv[1] == 'scipy':
        from scipy import ndimage
        labels, count = ndimage.label(grid)  # the default structure: the four edge neighbours
        sizes = np.bincount(labels.ravel())
        print(count, int(sizes[1:].max()) if count else 0)
    else:
        import cv2
        count, _, stats, _ = cv2.connectedComponentsWithStats(grid, connectivity=4)
        areas = stats[1:, cv2.CC_STAT_AREA]
        print(count - 1, int(areas.max()) if count > 1 else 0)


if __name__ == '__main__':
    main()
