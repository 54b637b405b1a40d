"""The fastest plain numpy found for pkthist's array: the reference of its benchmark.

    hist_numpy.py FILE BINS OUT.npy

Reads the packet file whole with np.fromfile, keeps the events (bit 31 clear), and counts them per
bin address with one np.bincount over prompt rows laid end to end: index = ba + BINS * (1 - prompt),
so row 0 holds the prompts and row 1 the delayeds, as pkthist's (2, BINS) array. Events whose ba is
BINS or more are left out. Tried and slower: two bincounts over masked arrays; np.add.at; np.unique.
Prints the events per second of the whole run, from the reading to the saving.
"""
import sys
import time

import numpy as np


def histogram(path, bins):
    words = np.fromfile(path, dtype="<u4")
    events = words[words < 0x80000000]
    ba = events & 0x3FFFFFFF
    index = ba + np.uint32(bins) * (np.uint32(1) - (events >> 30))
    counts = np.bincount(index[ba < bins], minlength=2 * bins)
    return counts.astype("<u4").reshape(2, bins), events.size


def main():
    path, bins, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    start = time.perf_counter()
    array, events = histogram(path, bins)
    np.save(out, array)
    seconds = time.perf_counter() - start
    print(f"{events} events in {seconds:.3f} s: {events / seconds / 1e6:.1f} million events a second")


if __name__ == "__main__":
    main()
