"""The Python module against its targets, on a realistic acquisition in the page cache:

    python_bench.py FILE RUNS_NUMPY RUNS

    events()                 over the fastest plain numpy for the same four arrays     at most 0.3
    summary()                over dd if=FILE of=/dev/null bs=256K                      at most 1.5
    words()                  over np.fromfile of the same packets                      at most 1.3
    iterate(step=1_000_000)  over every event: peak memory above the interpreter's     at most 64 MiB

Each pair is timed in turn, RUNS times (events() RUNS_NUMPY times: numpy's take seconds), and the
medians compared; the memory is measured in a child interpreter of its own. Run by bench/run with
Debian's python3 and PYTHONPATH set to the module's build.
"""
import resource
import statistics
import subprocess
import sys
import time

import numpy as np

import pkttools


def numpy_events(path):
    """The fastest plain numpy found for events(): the four arrays from np.fromfile, the ms of each
    event by searching the time tags' places."""
    words = np.fromfile(path, dtype="<u4")
    at = np.flatnonzero(words < 0x80000000)
    events = words[at]
    times = np.flatnonzero((words >> 29) == 4)
    ms_of_times = np.empty(times.size + 1, dtype=np.int32)
    ms_of_times[0] = -1
    ms_of_times[1:] = words[times] & 0x1FFFFFFF
    return {
        "pkt_cnt": at + 1,
        "prompt": (events >> 30).astype(np.uint8),
        "ba": events & 0x3FFFFFFF,
        "ms": ms_of_times[np.searchsorted(times, at)],
    }


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def dd(path):
    subprocess.run(["dd", f"if={path}", "of=/dev/null", "bs=256K", "status=none"], check=True)


def peak_of_iterate(path):
    """The peak memory of a child that imports the module, then iterates over every event."""
    code = (
        "import resource, sys, numpy, pkttools\n"
        "base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "n = sum(p['ba'].size for p in pkttools.iterate(sys.argv[1], step=1_000_000))\n"
        "print(n, base, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"
    )
    out = subprocess.run([sys.executable, "-c", code, path], check=True, capture_output=True, text=True).stdout
    events, base, peak = (int(v) for v in out.split())
    return events, base, peak


def main():
    path, runs_numpy, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    # First, while this interpreter is small: a child's peak is measured from the fork on.
    events, base, peak = peak_of_iterate(path)
    # Each result checked against its reference.
    got, want = pkttools.events(path), numpy_events(path)
    for name in want:
        assert np.array_equal(got[name], want[name]) and got[name].dtype == want[name].dtype, name
    assert np.array_equal(pkttools.words(path)[1], np.fromfile(path, dtype="<u4"))
    del got, want

    pairs = {
        "events": (lambda: pkttools.events(path), lambda: numpy_events(path), 0.3, "numpy"),
        "summary": (lambda: pkttools.summary(path), lambda: dd(path), 1.5, "dd bs=256K"),
        "words": (lambda: pkttools.words(path), lambda: np.fromfile(path, dtype="<u4"), 1.3, "np.fromfile"),
    }
    times = {name: ([], []) for name in pairs}
    for i in range(runs):
        for name, (ours, theirs, _, _) in pairs.items():
            if name == "events" and i >= runs_numpy:
                continue
            times[name][0].append(seconds(ours))
            times[name][1].append(seconds(theirs))
    failed = False
    for name, (_, _, target, reference) in pairs.items():
        a, b = statistics.median(times[name][0]), statistics.median(times[name][1])
        verdict = "met" if a / b <= target else "MISSED"
        failed = failed or verdict != "met"
        print(f"pkttools.{name}(): {a:.3f} s, over {reference} {b:.3f} s = {a / b:.2f} (target at most {target})"
              f"  {verdict}")
        print(f"  (best of {len(times[name][0])}: {min(times[name][0]):.3f} s / {min(times[name][1]):.3f} s = "
              f"{min(times[name][0]) / min(times[name][1]):.2f})")
    verdict = "met" if peak - base <= 64 * 1024 else "MISSED"
    failed = failed or verdict != "met"
    print(f"pkttools.iterate(step=1_000_000) over {events} events: peak {peak / 1024:.1f} MiB, "
          f"{(peak - base) / 1024:.1f} MiB above the interpreter's {base / 1024:.1f} MiB (target at most 64)  {verdict}")
    print(f"  (this interpreter's own peak, events() included: "
          f"{resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MiB)")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
