"""pkttools.dask against its targets, on the benchmark's acquisitions in the page cache:

    dask_bench.py HUGE SECOND_HUGE MEDIUM RUNS

    histogram() of HUGE and SECOND_HUGE (two copies of the 1 GiB file), bins=4194304, on a
      LocalCluster of 2 worker processes with 1 thread each (its start not counted), over
      pkttools.histogram() of the same two files one after the other in this process     at most 0.65
    each worker's peak memory during it, over what it started with: at most its partition's
      arrays (none: the module counts as it reads) plus one 64-bit histogram, plus 64 MiB
    events(MEDIUM).groupby("prompt").ba.count() with the synchronous scheduler, over the same
      in pandas over pkttools.events(MEDIUM)                                                at most 1.5

Each pair is timed in turn, RUNS times, and the medians compared. Every result is checked against
the single process's first. Run by bench/run with Debian's python3 (and its Dask), PYTHONPATH set
to the module's build.
"""
import os
import resource
import statistics
import sys
import time

import numpy as np
import pandas as pd

import distributed
import pkttools
import pkttools.dask

BINS = 4194304


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def rss_now():
    import psutil
    return psutil.Process().memory_info().rss


def peak_rss():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def in_turn(ours, theirs, runs):
    """The seconds of each of two commands, timed in turn."""
    a, b = [], []
    for _ in range(runs):
        a.append(seconds(ours))
        b.append(seconds(theirs))
    return a, b


def report(name, ours, theirs, target, reference):
    a, b = statistics.median(ours), statistics.median(theirs)
    verdict = "met" if a / b <= target else "MISSED"
    print(f"pkttools.dask {name}: {a:.3f} s, over {reference} {b:.3f} s = {a / b:.2f} (target at most {target})"
          f"  {verdict}")
    print(f"  (best of {len(ours)}: {min(ours):.3f} s / {min(theirs):.3f} s = {min(ours) / min(theirs):.2f})")
    return verdict == "met"


def main():
    huge, second, medium, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    ok = True

    # The cluster's start is not counted; its workers import the module once, before timing.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        client.run(lambda: bool(__import__("pkttools.dask")))
        start = client.run(rss_now)
        one = lambda: [pkttools.histogram(p, bins=BINS) for p in (huge, second)]
        many = lambda: client.compute(pkttools.dask.histogram([huge, second], bins=BINS)).result()
        got, want = many(), one()
        assert all(np.array_equal(got[i], want[i]) for i in range(2))
        peaks = client.run(peak_rss)
        del got, want
        ours, theirs = in_turn(many, one, runs)
        ok &= report("histogram() of 2 x 1 GiB, 2 worker processes", ours, theirs, 0.65,
                     "pkttools.histogram() of each in turn")
        # Larger partitions: fewer partial histograms of 32 MiB to fill from cold, move and add.
        larger = lambda: client.compute(pkttools.dask.histogram([huge, second], bins=BINS,
                                                                partition_packets=1 << 26)).result()
        ours = [seconds(larger) for _ in range(runs)]
        report("the same with partition_packets=2**26 (for the record)", ours, theirs, 0.65,
               "pkttools.histogram() of each in turn")
        hist = BINS * 2 * 8
        for address, peak in sorted(peaks.items()):
            grown = peak - start[address]
            verdict = "met" if grown <= hist + (64 << 20) else "MISSED"
            ok &= verdict == "met"
            print(f"  worker peak memory: {grown / 2**20:.0f} MiB above its start, over one 64-bit histogram "
                  f"({hist / 2**20:.0f} MiB) + 64 MiB  {verdict}")

    dask_count = lambda: pkttools.dask.events(medium).groupby("prompt").ba.count().compute(scheduler="synchronous")
    pandas_count = lambda: pd.DataFrame(pkttools.events(medium)).groupby("prompt").ba.count()
    pd.testing.assert_series_equal(dask_count(), pandas_count())
    ours, theirs = in_turn(dask_count, pandas_count, runs)
    ok &= report("events().groupby('prompt').ba.count(), synchronous, 256 MiB", ours, theirs, 1.5,
                 "pandas over pkttools.events()")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
