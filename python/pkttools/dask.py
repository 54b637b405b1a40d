"""pkttools.dask: the readers of pkttools over many files and many workers, as lazy Dask collections.

Each function takes `paths`: a path (str, bytes or os.PathLike), a glob pattern (expanded in sorted
order), or a list of paths; and the selection keywords of pkttools (skip, count, from_ms, to_ms,
bisect), applied to each file as pkttools applies them to one. It returns a lazy collection that any
Dask scheduler computes: the default threads, the synchronous one, or a distributed.Client on a
LocalCluster or on a cluster elsewhere, whose workers see the files at the same paths.

Each file is cut by position into tasks of at most `partition_packets` packets (default 2**24, 64
MiB), each reading its part by seeking, never what comes before it; one small task per file first
finds where its selection lies (its time window, or its frames' windows: found by reading, or by
bisection with bisect=True). What is computed equals pkttools' result for each file, exactly,
however the files are cut: an event's ms is looked up before its task's start, rows of rates cut by
a task's edge are joined again, and summaries are merged from partial ones (counts add, first and
last come from the ends, minimum and maximum merge, a step back of time across an edge is counted
there, the tail belongs to the file's last part).

    events(paths, ...)      dask DataFrame: file, pkt_cnt, prompt, ba, ms
    tags(paths, ...)        dask DataFrame: file, pkt_cnt, kind, ew1, value
    rates(paths, interval_ms, ...)
                            dask DataFrame: file, start_ms, end_ms, packets, prompts, delayeds, lost,
                            position; one partition a file
    summary(paths, ...)     dask Delayed of a list of dicts, one a file
    histogram(paths, bins=N, ...)
                            dask Array (files, 2, bins), (files, frames, 2, bins), or without the 2
                            with net=True; uint64 (int64 with net)

`file` is a categorical of the paths as given (decoded as os.fsdecode does), first among the
columns; a DataFrame's index carries no meaning. The collections know their columns, dtypes and
shapes without reading a file.

Errors: a bad keyword value raises ValueError (TypeError for a wrong type) at the call, before
anything runs; a pattern that matches nothing FileNotFoundError; a path that is no file (missing, a
directory) the OSError of its kind at the call; a file that cannot be read pkttools' OSError naming
it, from compute().

    >>> import pkttools.dask as pd_
    >>> pd_.histogram("runs/*.pkt", bins=4194304).sum(axis=0).compute()     # every file's counts
    >>> pd_.events("run.pkt").groupby("prompt").ba.count().compute()
"""
import errno
import functools
import glob
import math
import os
import stat

import dask
import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd

import pkttools
from . import _pkttools

__all__ = ["events", "tags", "rates", "summary", "histogram", "PARTITION_PACKETS"]

PARTITION_PACKETS = 1 << 24  # 64 MiB of packets a task, by default

_EVENT_COLUMNS = {"pkt_cnt": np.int64, "prompt": np.uint8, "ba": np.uint32, "ms": np.int32}
_TAG_COLUMNS = {"pkt_cnt": np.int64, "kind": np.uint8, "ew1": np.uint32, "value": np.int64}
_RATE_COLUMNS = {"start_ms": np.int64, "end_ms": np.int64, "packets": np.int64, "prompts": np.int64,
                 "delayeds": np.int64, "lost": np.int64, "position": np.float64}
_KIND_NAMES = ("EVENT", "TAG32_ElapsedTime", "TAG32_HorizBedPos", "TAG32_LostEventTally", "TAG32_Other")


# ---- The plan, made at the call ---------------------------------------------------------------------

def _expand(paths):
    """The paths of `paths`, in order: a pattern expanded, sorted; a list as it is."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        text = os.fsdecode(paths)
        if glob.has_magic(text):
            found = sorted(glob.glob(text))
            if not found:
                raise FileNotFoundError(errno.ENOENT, "no file matches the pattern", text)
            return found
        return [paths]
    if not isinstance(paths, (list, tuple)):
        raise TypeError(f"paths: {paths!r} is no path, pattern or list of paths")
    for p in paths:
        if not isinstance(p, (str, bytes, os.PathLike)):
            raise TypeError(f"paths: {p!r} is no path")
    if not paths:
        raise ValueError("paths: no file given")
    return list(paths)


def _whole(key, value, lo):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{key}: {value!r} is not a whole number")
    if value < lo:
        raise ValueError(f"{key}: {value} is out of range ({lo} to {2**63 - 1})")
    return int(value)


class _Plan:
    """What the call knows of each file without reading it: its name, where its range lies (by its
    size), and the parts of at most `partition` packets that cut the range, each (a, b, n): its
    packets [a, b), read as skip=a, count=n. The last part's count reaches where the range does
    (None: to the data's end), so that reading ends there as it does in one pass, tail and all; an
    empty range is one part of the whole selection, so that every file is opened, as it would be."""

    def __init__(self, paths, partition, skip, count):
        self.paths = _expand(paths)
        self.names = [os.fsdecode(p) for p in self.paths]
        self.file_type = pd.CategoricalDtype(categories=list(dict.fromkeys(self.names)), ordered=False)
        self.parts = []
        for p in self.paths:
            st = os.stat(p)
            if stat.S_ISDIR(st.st_mode):
                raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), p)
            if not stat.S_ISREG(st.st_mode):
                raise ValueError(f"paths: {os.fsdecode(p)!r} is not a regular file")
            packets = st.st_size // 4
            end = packets if count is None else min(packets, skip + count)
            parts = [(a, min(a + partition, end), min(partition, end - a)) for a in range(skip, end, partition)]
            if parts:
                a, b, _ = parts[-1]
                parts[-1] = (a, b, None if count is None else skip + count - a)
            self.parts.append(parts or [(skip, skip, count)])

    def code(self, i):
        return self.file_type.categories.get_loc(self.names[i])


def _check(partition_packets, skip, count, from_ms, to_ms, bisect):
    """The keywords every function takes, checked by the module's own rules on an input with no
    data, so that the messages are pkttools'."""
    partition = _whole("partition_packets", partition_packets, 1)
    pkttools.summary(os.devnull, skip=skip, count=count, from_ms=from_ms, to_ms=to_ms)
    if not isinstance(bisect, (bool, np.bool_)):
        raise TypeError(f"bisect: {bisect!r} is not True or False")
    return partition


# ---- What each task does ------------------------------------------------------------------------

def _windows(path, frames, skip, count, from_ms, to_ms, bisect):
    """([(start, stop), ...], tail): where the selection, or each frame, lies in the file."""
    return _pkttools.windows(path, frames=frames, skip=skip, count=count, from_ms=from_ms, to_ms=to_ms,
                             bisect=bool(bisect))


def _cuts(window, a, b, n):
    """What the part [a, b) reads, (skip, count), in each window: where no window is asked (window
    None), skip=a, count=n; else the part cut by each window that the window task found, None where
    none of it lies there."""
    if window is None:
        return [(a, n)]
    out = []
    for start, stop in window[0]:
        lo, hi = max(a, start), min(b, stop)
        out.append((lo, hi - lo) if lo < hi else None)
    return out


def _frame(columns, types, file_type, code, n):
    df = pd.DataFrame({k: np.asarray(columns[k], dtype=t) for k, t in types.items()})
    df.insert(0, "file", pd.Categorical.from_codes(np.full(n, code, dtype=np.int32), dtype=file_type))
    return df


def _empty(types, file_type):
    return _frame({k: [] for k in types}, types, file_type, 0, 0)


def _table_part(read, types, path, code, file_type, window, a, b, n):
    """The part [a, b) of a file's table of `read` (pkttools.events, or tags with its kinds), as a
    DataFrame with "file" first."""
    (cut,) = _cuts(window, a, b, n)
    if cut is None:
        return _empty(types, file_type)
    t = read(path, skip=cut[0], count=cut[1])
    return _frame(t, types, file_type, code, len(t["pkt_cnt"]))


def _rates_part(path, interval_ms, window, a, b, n):
    (cut,) = _cuts(window, a, b, n)
    return None if cut is None else pkttools.rates(path, interval_ms, skip=cut[0], count=cut[1])


def _rates_join(code, file_type, *parts):
    """One file's table from its parts' tables, in order. A part's rows are the file's but at its
    start: the packets before its first time tag (start -1) lie in the interval of the row before,
    and its first row continues the row before wherever the interval is the same; a row before any
    bed position takes the last one before it."""
    parts = [p for p in parts if p is not None and len(p["start_ms"]) > 0]
    if not parts:
        return _empty(_RATE_COLUMNS, file_type)
    cols = {k: np.concatenate([p[k] for p in parts]) for k in _RATE_COLUMNS}
    start, end = cols["start_ms"].copy(), cols["end_ms"].copy()
    edges = np.cumsum([len(p["start_ms"]) for p in parts])[:-1]
    for i in edges:  # only a part's first row can lack its interval
        if start[i] == -1:
            start[i], end[i] = start[i - 1], end[i - 1]
    # Within a part, one row's interval differs from the next's: equal neighbours meet at an edge.
    joined = np.zeros(len(start), dtype=bool)
    joined[1:] = start[1:] == start[:-1]
    firsts = np.flatnonzero(~joined)
    lasts = np.append(firsts[1:] - 1, len(start) - 1)
    position = pd.Series(cols["position"]).ffill().to_numpy()
    out = {"start_ms": start[firsts], "end_ms": end[firsts], "position": position[lasts]}
    for k in ("packets", "prompts", "delayeds", "lost"):
        out[k] = np.add.reduceat(cols[k], firsts)
    return _frame(out, _RATE_COLUMNS, file_type, code, len(firsts))


def _summary_part(path, window, a, b, n):
    (cut,) = _cuts(window, a, b, n)
    return None if cut is None else pkttools.summary(path, skip=cut[0], count=cut[1])


def _summary_merge(name, shown, window, *parts):
    """One file's summary from its parts', in order. The tail is the window task's where a window
    was asked, else the last part's own: it read to where the range ends."""
    parts = [p for p in parts if p is not None]
    tail = window[1] if window is not None else parts[-1]["tail_bytes"] if parts else 0
    packets = sum(p["packets"] for p in parts)
    d = {"file": name, "packets": packets, "bytes": 4 * packets + tail, "tail_bytes": tail}

    def of(kind):
        return [p[kind] for p in parts if p[kind]["count"] > 0]

    merged = {}
    e = of("EVENT")
    merged["EVENT"] = {"count": sum(x["count"] for x in e)}
    if e:
        merged["EVENT"].update(prompt0=sum(x["prompt0"] for x in e), prompt1=sum(x["prompt1"] for x in e))
    t = of("TAG32_ElapsedTime")
    merged["TAG32_ElapsedTime"] = {"count": sum(x["count"] for x in t)}
    if t:
        across = sum(1 for x, y in zip(t, t[1:]) if y["first_ms"] < x["last_ms"])
        merged["TAG32_ElapsedTime"].update(first_ms=t[0]["first_ms"], last_ms=t[-1]["last_ms"],
                                           steps_back=sum(x["steps_back"] for x in t) + across)
    b = of("TAG32_HorizBedPos")
    merged["TAG32_HorizBedPos"] = {"count": sum(x["count"] for x in b)}
    if b:
        merged["TAG32_HorizBedPos"].update(first=b[0]["first"], last=b[-1]["last"],
                                           min=min(x["min"] for x in b), max=max(x["max"] for x in b))
    lt = of("TAG32_LostEventTally")
    merged["TAG32_LostEventTally"] = {"count": sum(x["count"] for x in lt)}
    if lt:
        merged["TAG32_LostEventTally"].update(first=lt[0]["first"], last=lt[-1]["last"],
                                              max=max(x["max"] for x in lt), sum=sum(x["sum"] for x in lt))
    merged["TAG32_Other"] = {"count": sum(p["TAG32_Other"]["count"] for p in parts)}
    for kind in _KIND_NAMES:
        if kind in shown:
            d[kind] = merged[kind]
    return d


def _histogram_part(counts, wide, path, bins, net, window, a, b, n):
    """Adds the counts of the part [a, b) in each window to `counts` (None: a new array), stacked:
    (windows, 2, bins) or (windows, bins); None where nothing was counted yet. A single window's
    first counts are the module's array as it is; `wide`, counts made 64-bit first. The parts of a
    chain count into one array, which only the chain's next task holds: a partial histogram as large
    as a part's packets is filled, moved and added once per chain, not once per part."""
    cuts = _cuts(window, a, b, n)
    for i, cut in enumerate(cuts):
        if cut is None:
            continue
        if counts is None and len(cuts) == 1:
            counts = pkttools.histogram(path, bins=bins, net=net, skip=cut[0], count=cut[1])[np.newaxis]
            continue
        if counts is None:
            counts = np.zeros((len(cuts),) + ((bins,) if net else (2, bins)), dtype=np.int64 if net else np.uint64)
        if wide and counts.dtype.itemsize < 8:
            counts = counts.astype(np.int64 if net else np.uint64)
        _pkttools.histogram_add(counts[i], path, net=net, skip=cut[0], count=cut[1])
    return counts


def _chains(parts, limit):
    """The parts of a file (each with the packets it may count) as chains of about the square root
    of their number: as many chains as parts in a chain, which keeps a large file's workers busy and
    fills few partial histograms. Each as [(part, packets so far in its chain)]."""
    length = max(1, math.isqrt(len(parts) - 1) + 1) if parts else 1
    chains = []
    for k in range(0, len(parts), length):
        so_far, chain = 0, []
        for part, packets in parts[k:k + length]:
            so_far = min(so_far + packets, limit)
            chain.append((part, so_far))
        chains.append(chain)
    return chains


def _add(x, y, wide):
    """x + y: in 64 bits where the events they count may reach 2^32 (net: 2^31), else in the parts'
    own 32 bits, which then cannot overflow, at half the bytes to move and add."""
    if x is None or y is None:
        return y if x is None else x
    if wide:
        return np.add(x, y, dtype=np.int64 if x.dtype.kind == "i" else np.uint64)
    return np.add(x, y)


def _sum(parts, net):
    """The sum of delayed arrays, each given with the packets it counts (each None where nothing was
    counted), two neighbours at a time: no task holds more than two partial results."""
    parts = list(parts)
    limit = 1 << (31 if net else 32)
    while len(parts) > 1:
        pairs = [(dask.delayed(_add, pure=False)(x, y, n + m >= limit), n + m)
                 for (x, n), (y, m) in zip(parts[0::2], parts[1::2])]
        parts = pairs + parts[len(parts) - len(parts) % 2:]
    return parts[0][0]


def _histogram_of(total, shape, dtype, frames):
    out = np.zeros(shape, dtype=dtype) if total is None else total.astype(dtype, copy=False)
    return out if frames else out[0]


# ---- The functions ------------------------------------------------------------------------------

def _window_tasks(plan, frames, skip, count, from_ms, to_ms, bisect):
    """A task per file that finds its window, or its frames'; None for each where neither is asked
    (the range alone, which the plan cut, is the selection)."""
    if frames is None and from_ms is None and to_ms is None:
        return [None] * len(plan.paths)
    return [dask.delayed(_windows, pure=False)(p, frames, skip, count, from_ms, to_ms, bisect)
            for p in plan.paths]


def _part_frames(plan, per_part, meta):
    parts = [task for i, p in enumerate(plan.paths) for task in per_part(i, p)]
    return dd.from_delayed(parts, meta=meta, verify_meta=False)


def _table(read, types, paths, partition_packets, skip, count, from_ms, to_ms, bisect):
    """The parts of every file's table of `read`, in order, as one DataFrame."""
    partition = _check(partition_packets, skip, count, from_ms, to_ms, bisect)
    plan = _Plan(paths, partition, skip, count)
    windows = _window_tasks(plan, None, skip, count, from_ms, to_ms, bisect)
    meta = _empty(types, plan.file_type)
    part = dask.delayed(_table_part, pure=False)
    return _part_frames(plan, lambda i, p: [part(read, types, p, plan.code(i), plan.file_type, windows[i], a, b, n)
                                            for a, b, n in plan.parts[i]], meta)


def events(paths, *, partition_packets=PARTITION_PACKETS, skip=0, count=None, from_ms=None, to_ms=None,
           bisect=False):
    """The events of each file's selection as one dask DataFrame, files in the order of `paths`:
    columns "file" (categorical), "pkt_cnt" (int64), "prompt" (uint8), "ba" (uint32), "ms" (int32),
    as pkttools.events. Partitions of at most partition_packets packets each."""
    return _table(pkttools.events, _EVENT_COLUMNS, paths, partition_packets, skip, count, from_ms, to_ms, bisect)


def tags(paths, *, kinds=None, partition_packets=PARTITION_PACKETS, skip=0, count=None, from_ms=None, to_ms=None,
         bisect=False):
    """The tags of each file's selection as one dask DataFrame, files in the order of `paths`:
    columns "file" (categorical), "pkt_cnt" (int64), "kind" (uint8), "ew1" (uint32), "value"
    (int64), as pkttools.tags; kinds as its."""
    pkttools.tags(os.devnull, kinds=kinds)
    return _table(functools.partial(pkttools.tags, kinds=kinds), _TAG_COLUMNS, paths, partition_packets, skip,
                  count, from_ms, to_ms, bisect)


def rates(paths, interval_ms, *, partition_packets=PARTITION_PACKETS, skip=0, count=None, from_ms=None, to_ms=None,
          bisect=False):
    """The count-rate table of each file's selection (pkttools.rates), as one dask DataFrame with
    a partition a file: columns "file" (categorical), then "start_ms", "end_ms", "packets",
    "prompts", "delayeds", "lost" (int64) and "position" (float64, NaN before any bed position).
    Each file's parts are read in parallel and their rows joined where a task's edge cut one."""
    partition = _check(partition_packets, skip, count, from_ms, to_ms, bisect)
    pkttools.rates(os.devnull, interval_ms)
    plan = _Plan(paths, partition, skip, count)
    windows = _window_tasks(plan, None, skip, count, from_ms, to_ms, bisect)
    meta = _empty(_RATE_COLUMNS, plan.file_type)
    part = dask.delayed(_rates_part, pure=False)
    join = dask.delayed(_rates_join, pure=False)
    return _part_frames(plan, lambda i, p: [join(plan.code(i), plan.file_type,
                                                 *[part(p, interval_ms, windows[i], a, b, n) for a, b, n in plan.parts[i]])],
                        meta)


def summary(paths, *, kinds=None, partition_packets=PARTITION_PACKETS, skip=0, count=None, from_ms=None, to_ms=None,
            bisect=False):
    """The summary of each file's selection, as a dask Delayed of a list of dicts equal to
    [pkttools.summary(p, ...) for p in paths], each merged from the partial summaries of its parts;
    kinds as pkttools.summary's."""
    partition = _check(partition_packets, skip, count, from_ms, to_ms, bisect)
    shown = [k for k in pkttools.summary(os.devnull, kinds=kinds) if k in _KIND_NAMES]
    plan = _Plan(paths, partition, skip, count)
    windows = _window_tasks(plan, None, skip, count, from_ms, to_ms, bisect)
    part = dask.delayed(_summary_part, pure=False)
    merge = dask.delayed(_summary_merge, pure=False)
    files = [merge(plan.names[i], shown, windows[i], *[part(p, windows[i], a, b, n) for a, b, n in plan.parts[i]])
             for i, p in enumerate(plan.paths)]
    return dask.delayed(list, pure=False)(files)


def histogram(paths, *, bins, frames=None, net=False, partition_packets=PARTITION_PACKETS, skip=0, count=None,
              from_ms=None, to_ms=None, bisect=False):
    """pkthist's counts of each file, as one dask Array: shape (files, 2, bins), row 0 the prompts
    and row 1 the delayeds, uint64; with frames (pkthist's SPEC) (files, frames, 2, bins); with
    net=True prompts minus delayeds, int64, without the axis of 2. bins (required: one shape for
    every file) 1 to 2**30; events with ba of bins or more are counted in none. Equal in value to
    pkttools.histogram of each file, summed from the parts' counts."""
    partition = _check(partition_packets, skip, count, from_ms, to_ms, bisect)
    if bins is None:
        raise ValueError("bins: needed, one shape for every file")
    pkttools.histogram(os.devnull, bins=bins, frames=frames, net=net, to_ms=to_ms)
    nframes = None if frames is None else _pkttools.frame_count(frames)
    plan = _Plan(paths, partition, skip, count)
    windows = _window_tasks(plan, frames, skip, count, from_ms, to_ms, bisect)
    dtype = np.dtype(np.int64 if net else np.uint64)
    limit = 1 << (31 if net else 32)  # the events from which 32-bit counts might overflow
    shape = ((1 if frames is None else nframes),) + ((bins,) if net else (2, bins))
    part = dask.delayed(_histogram_part, pure=False)
    finish = dask.delayed(_histogram_of, pure=False)
    arrays = []
    for i, p in enumerate(plan.paths):
        # A part that reads to the data's end may find more than the plan saw: counted as if at the limit.
        parts = [((a, b, n), b - a if n is not None else limit) for a, b, n in plan.parts[i]]
        sums = []
        for chain in _chains(parts, limit):
            counts = None
            for (a, b, n), so_far in chain:
                counts = part(counts, so_far >= limit, p, bins, bool(net), windows[i], a, b, n)
            sums.append((counts, so_far))
        total = _sum(sums, net)
        value = finish(total, shape, dtype, frames is not None)
        arrays.append(da.from_delayed(value, shape=shape if frames is not None else shape[1:], dtype=dtype))
    return da.stack(arrays)
