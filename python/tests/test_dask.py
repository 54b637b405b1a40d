"""pkttools.dask against pkttools in one process, exactly: every function on files with a tail, time
stepping back, events before the first time tag, no time tag at all, and an empty one; with ranges,
windows, frames and bisection; cut into tasks of 1, 3, 1,000 packets and more than a file; under the
synchronous scheduler, on a LocalCluster of worker processes, on a scheduler and workers started by
Debian's own commands, and while a worker is killed. Runs where Debian's Dask is installed."""
import os
import pathlib
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pytest

import pkttools

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
pd = pytest.importorskip("pandas")
import pkttools.dask as pdask  # noqa: E402  (after the skip: it needs Dask)

T, P, L, O = pkttools.make_elapsed_time, pkttools.make_horiz_bed_pos, pkttools.make_lost_event_tally, 0xE0000000


def ev(prompt, ba):
    return int(pkttools.make_event(prompt, ba))


def words_of(*groups):
    return np.array([int(w) for g in groups for w in g], dtype=np.uint32)


def write(path, words, tail=b""):
    pkttools.write(path, words)
    with open(path, "ab") as f:
        f.write(tail)
    return str(path)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """Four files in one list: the first with events before its first time tag, time stepping back,
    every kind of tag and a tail of 3 bytes; one with no time tag and a tail of 1 byte; an empty
    one; and a longer one whose time runs forward, with bed steps and tallies."""
    d = tmp_path_factory.mktemp("dask")
    rng = np.random.default_rng(7)
    mixed = []
    mixed += [ev(1, 5), ev(0, 6), ev(1, 7)]                # before any time tag
    for ms in [0, 1, 2, 3, 7, 12, 5, 6, 20, 21, 3, 25, 40, 41, 42]:  # two steps back, jumps forward
        mixed.append(int(T(ms)))
        if ms % 5 == 0:
            mixed += [int(P(-ms)), int(L(ms + 1)), O]
        mixed += [ev(int(p), int(b)) for p, b in zip(rng.integers(0, 2, 9), rng.integers(0, 40, 9))]
    notime = [ev(1, 1), int(P(3)), ev(0, 2), int(L(4)), ev(1, 3), int(P(-2)), O] * 20
    longer = []
    for ms in range(0, 300):
        longer.append(int(T(ms)))
        if ms % 50 == 0:
            longer += [int(L(ms // 50)), int(P(-(ms // 50)))]
        longer += [ev(int(p), int(b)) for p, b in zip(rng.integers(0, 2, 3), rng.integers(0, 64, 3))]
    return [
        write(d / "mixed.pkt", np.array(mixed, dtype=np.uint32), b"\x01\x02\x03"),
        write(d / "notime.pkt", np.array(notime, dtype=np.uint32), b"\x09"),
        write(d / "empty.pkt", np.array([], dtype=np.uint32)),
        write(d / "longer.pkt", np.array(longer, dtype=np.uint32)),
    ]


# The selections, each applied to every file.
SELECTIONS = [
    {},
    {"skip": 7, "count": 150},
    {"skip": 2},
    {"count": 195},                              # to the last whole packet of mixed.pkt: no tail
    {"from_ms": 3, "to_ms": 21},
    {"from_ms": 3, "to_ms": 21, "bisect": True},
    {"from_ms": 20},
    {"to_ms": 6},
    {"skip": 40, "count": 500, "from_ms": 100, "to_ms": 200, "bisect": True},
]
PARTITIONS = [1, 3, 1000, 1 << 24]


def one_process_frame(reader, files, columns, **kw):
    """pkttools' result for each file as a DataFrame with "file" first, concatenated in order."""
    frames = []
    for p in files:
        df = pd.DataFrame(reader(p, **kw))
        df.insert(0, "file", p)
        frames.append(df)
    out = pd.concat(frames, ignore_index=True)
    out["file"] = pd.Categorical(out["file"], categories=list(dict.fromkeys(files)))
    return out.astype({k: v for k, v in columns.items()})


def check_frame(got, want):
    pd.testing.assert_frame_equal(got.reset_index(drop=True), want.reset_index(drop=True), check_exact=True)


EVENT_TYPES = {"pkt_cnt": "int64", "prompt": "uint8", "ba": "uint32", "ms": "int32"}
TAG_TYPES = {"pkt_cnt": "int64", "kind": "uint8", "ew1": "uint32", "value": "int64"}
RATE_TYPES = {k: "int64" for k in ("start_ms", "end_ms", "packets", "prompts", "delayeds", "lost")} | {
    "position": "float64"}


@pytest.mark.parametrize("partition", PARTITIONS)
@pytest.mark.parametrize("sel", SELECTIONS, ids=[str(s) for s in SELECTIONS])
def test_every_function_equals_one_process(files, sel, partition):
    with dask.config.set(scheduler="synchronous"):
        check_frame(pdask.events(files, partition_packets=partition, **sel).compute(),
                    one_process_frame(pkttools.events, files, EVENT_TYPES, **sel))
        check_frame(pdask.tags(files, partition_packets=partition, **sel).compute(),
                    one_process_frame(pkttools.tags, files, TAG_TYPES, **sel))
        for interval in (1, 5, 1000):
            check_frame(pdask.rates(files, interval, partition_packets=partition, **sel).compute(),
                        one_process_frame(lambda p, **k: pkttools.rates(p, interval, **k), files, RATE_TYPES, **sel))
        assert pdask.summary(files, partition_packets=partition, **sel).compute() == \
            [pkttools.summary(p, **sel) for p in files]
        for net in (False, True):
            h = pdask.histogram(files, bins=50, net=net, partition_packets=partition, **sel).compute()
            assert h.dtype == (np.int64 if net else np.uint64)
            for i, p in enumerate(files):
                assert np.array_equal(h[i], pkttools.histogram(p, bins=50, net=net, **sel))


FRAMES = [("2x5ms,0x3ms,1x10ms", {}), ("3x7ms", {"from_ms": 2}), ("4x50ms", {"from_ms": 10, "bisect": True}),
          ("1x1s", {"skip": 30, "count": 100})]


@pytest.mark.parametrize("partition", PARTITIONS)
@pytest.mark.parametrize("frames, sel", FRAMES)
def test_histograms_of_frames_equal_one_process(files, frames, sel, partition):
    with dask.config.set(scheduler="synchronous"):
        for net in (False, True):
            h = pdask.histogram(files, bins=64, frames=frames, net=net, partition_packets=partition, **sel)
            n = pkttools._pkttools.frame_count(frames)
            assert h.shape == ((len(files), n, 64) if net else (len(files), n, 2, 64))
            got = h.compute()
            for i, p in enumerate(files):
                assert np.array_equal(got[i], np.stack(pkttools.histogram(p, bins=64, frames=frames, net=net, **sel)))


def test_the_collections_know_their_shape_without_reading(files, tmp_path):
    """Columns, dtypes and shapes come from the call alone: the files can be gone by then, and only
    computing finds it out, naming the file."""
    gone = write(tmp_path / "gone.pkt", np.arange(100, dtype=np.uint32))
    paths = [files[0], gone]
    e = pdask.events(paths)
    t = pdask.tags(paths, kinds=["time"])
    r = pdask.rates(paths, 10)
    h = pdask.histogram(paths, bins=7, frames="3x1s")
    s = pdask.summary(paths)
    os.unlink(gone)
    assert list(e.columns) == ["file", "pkt_cnt", "prompt", "ba", "ms"]
    assert list(e.dtypes.astype(str)) == ["category", "int64", "uint8", "uint32", "int32"]
    assert list(e.dtypes["file"].categories) == paths
    assert list(t.columns) == ["file", "pkt_cnt", "kind", "ew1", "value"]
    assert list(r.dtypes.astype(str)) == ["category"] + ["int64"] * 6 + ["float64"]
    assert h.shape == (2, 3, 2, 7) and h.dtype == np.uint64
    assert pdask.histogram(paths[0], bins=7, net=True).shape == (1, 7)
    for collection in (e, t, r, h, s):
        with dask.config.set(scheduler="synchronous"), pytest.raises(FileNotFoundError) as raised:
            collection.compute()
        assert raised.value.filename == gone


def test_paths_as_a_pattern_a_path_or_a_list(files, tmp_path):
    folder = pathlib.Path(files[0]).parent
    s = pdask.summary(str(folder / "*.pkt")).compute(scheduler="synchronous")
    assert [x["file"] for x in s] == sorted(files)
    assert pdask.summary(pathlib.Path(files[0])).compute(scheduler="synchronous") == [pkttools.summary(files[0])]
    with pytest.raises(FileNotFoundError):
        pdask.events(str(tmp_path / "nothing*.pkt"))
    with pytest.raises(FileNotFoundError):
        pdask.events(str(tmp_path / "missing.pkt"))
    with pytest.raises(IsADirectoryError):
        pdask.events(str(tmp_path))


@pytest.mark.parametrize("call, error, text", [
    (lambda f: pdask.events(f, skip=-1), ValueError, "skip: -1 is out of range"),
    (lambda f: pdask.events(f, count=-1), ValueError, "count: -1 is out of range"),
    (lambda f: pdask.tags(f, from_ms=1 << 29), ValueError, "from_ms: 536870912 is out of range"),
    (lambda f: pdask.summary(f, from_ms=5, to_ms=4), ValueError, "from_ms: 5 is greater than to_ms 4"),
    (lambda f: pdask.summary(f, kinds=["foo"]), ValueError, "kinds: 'foo' is no kind"),
    (lambda f: pdask.tags(f, kinds=["event"]), ValueError, "kinds: EVENT is no tag"),
    (lambda f: pdask.rates(f, 0), ValueError, "interval_ms: 0 is out of range"),
    (lambda f: pdask.histogram(f, bins=0), ValueError, "bins: 0 is out of range"),
    (lambda f: pdask.histogram(f, bins=None), ValueError, "bins: needed"),
    (lambda f: pdask.histogram(f, bins=5, frames="2x"), ValueError, "frames: '2x' is no group of frames"),
    (lambda f: pdask.histogram(f, bins=5, frames="1s", to_ms=3), ValueError, "to_ms: not with frames"),
    (lambda f: pdask.events(f, partition_packets=0), ValueError, "partition_packets: 0 is out of range"),
    (lambda f: pdask.events(f, partition_packets=1.5), TypeError, "partition_packets: 1.5 is not a whole number"),
    (lambda f: pdask.events(f, bisect="yes"), TypeError, "bisect: 'yes' is not True or False"),
    (lambda f: pdask.events(f, skip="5"), TypeError, "skip: '5' is not a whole number"),
    (lambda f: pdask.events(3), TypeError, "paths: 3 is no path"),
    (lambda f: pdask.events([]), ValueError, "paths: no file given"),
])
def test_bad_keywords_raise_at_the_call(files, call, error, text):
    with pytest.raises(error) as raised:
        call(files[0])
    assert str(raised.value).startswith(text), str(raised.value)


def test_a_file_that_cannot_be_read_raises_naming_it():
    """/proc/self/mem opens and then fails to read (nothing is mapped at its start): EIO, from
    compute, for every function, at once."""
    if not os.access("/proc/self/mem", os.R_OK):
        pytest.skip("no /proc/self/mem to read")
    for collection in (pdask.events("/proc/self/mem"), pdask.tags("/proc/self/mem"),
                       pdask.rates("/proc/self/mem", 10), pdask.summary("/proc/self/mem"),
                       pdask.histogram("/proc/self/mem", bins=4)):
        with pytest.raises(OSError) as raised:
            collection.compute(scheduler="synchronous")
        assert raised.value.filename == "/proc/self/mem"


def test_import_pkttools_needs_no_dask():
    code = ("import sys; sys.modules['dask'] = None; import pkttools; "
            "assert 'pkttools.dask' not in sys.modules; print(pkttools.summary)")
    subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, timeout=60)


def test_help_of_each_function():
    for f in (pdask.events, pdask.tags, pdask.rates, pdask.summary, pdask.histogram):
        assert f.__doc__ and "pkttools" in f.__doc__, f.__name__


# ---- Real clusters, on 127.0.0.1 only ---------------------------------------------------------------

@pytest.fixture(scope="module")
def big(tmp_path_factory):
    """A file of a few million packets, long enough for a computation to be caught half way."""
    path = tmp_path_factory.mktemp("big") / "big.pkt"
    ms = np.repeat(np.arange(4000, dtype=np.uint32), 500)
    words = pkttools.make_event(ms & 1, (ms * 7919) % 4096)
    words[::500] = pkttools.make_elapsed_time(ms[::500])
    return write(path, words)


def check_on(client, files, big):
    """Every function on the cluster of `client`, against one process."""
    sel = {"skip": 3, "from_ms": 3, "to_ms": 40}
    check_frame(client.compute(pdask.events(files, partition_packets=7, **sel)).result(timeout=120),
                one_process_frame(pkttools.events, files, EVENT_TYPES, **sel))
    check_frame(client.compute(pdask.rates(files, 5, partition_packets=7)).result(timeout=120),
                one_process_frame(lambda p, **k: pkttools.rates(p, 5, **k), files, RATE_TYPES))
    assert client.compute(pdask.summary(files, partition_packets=11)).result(timeout=120) == \
        [pkttools.summary(p) for p in files]
    h = client.compute(pdask.histogram([big, files[0]], bins=4096, partition_packets=100000)).result(timeout=120)
    assert np.array_equal(h[0], pkttools.histogram(big, bins=4096))
    assert np.array_equal(h[1], pkttools.histogram(files[0], bins=4096))


def test_a_local_cluster_of_two_worker_processes(files, big):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        assert len(set(pids.values())) == 2 and os.getpid() not in pids.values()
        check_on(client, files, big)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_scheduler_and_workers_started_by_debians_commands(files, big, tmp_path):
    """`dask scheduler` and two `dask worker`s, each a process of its own on 127.0.0.1, started
    and stopped here; a worker killed during a computation, whose tasks the cluster runs again."""
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p))
    common = ["--no-dashboard"]
    procs = [subprocess.Popen(["dask", "scheduler", "--host", "127.0.0.1", "--port", str(port)] + common,
                              env=env, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=open(tmp_path / "log", "ab"))]
    try:
        for name in ("w1", "w2"):
            procs.append(subprocess.Popen(
                ["dask", "worker", address, "--host", "127.0.0.1", "--nthreads", "1", "--name", name,
                 "--local-directory", str(tmp_path / name)] + common,
                env=env, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=open(tmp_path / "log", "ab")))
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            check_on(client, files, big)

            # Half way through a histogram of many tasks, a worker process is killed: the nanny
            # starts another, the lost tasks run again, and the counts are still exact.
            h = pdask.histogram([big, big], bins=4096, partition_packets=5000)
            future = client.compute(h)
            deadline = time.monotonic() + 60
            while not any(client.processing().values()) and time.monotonic() < deadline:
                time.sleep(0.01)
            victim = next(addr for addr, tasks in client.processing().items() if tasks)
            pid = client.run(os.getpid, workers=[victim])[victim]
            os.kill(pid, signal.SIGKILL)
            assert not future.done(), "the computation ended before the worker was killed"
            got = future.result(timeout=120)
            one = pkttools.histogram(big, bins=4096)
            assert np.array_equal(got[0], one) and np.array_equal(got[1], one)
            assert future.status == "finished"
    finally:
        for p in reversed(procs):
            p.terminate()
        for p in procs:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def test_counts_added_in_place_by_the_parts_of_a_chain(files):
    """The module's histogram_add, which a chain of parts counts with: the parts' counts added into
    one array equal one call's; an array not of histogram()'s shape and type is refused."""
    p = files[3]
    for net in (False, True):
        whole = pkttools.histogram(p, bins=64, net=net)
        counts = pkttools.histogram(p, bins=64, net=net, count=500)
        pkttools._pkttools.histogram_add(counts, p, net=net, skip=500, count=300)
        pkttools._pkttools.histogram_add(counts, p, net=net, skip=800)
        assert np.array_equal(counts, whole) and counts.dtype == whole.dtype
        wide = pkttools.histogram(p, bins=64, net=net, count=500).astype(np.int64 if net else np.uint64)
        pkttools._pkttools.histogram_add(wide, p, net=net, skip=500)
        assert np.array_equal(wide, whole)
    for bad, net in [(np.zeros((2, 64), np.int32), False), (np.zeros(64, np.uint32), False),
                     (np.zeros((3, 64), np.uint32), False), (np.zeros((2, 128), np.uint32)[:, ::2], False),
                     (np.zeros((2, 64), np.float64), False), (np.zeros((2, 64), np.uint32), True),
                     (np.zeros(64, np.uint32), True), (np.zeros((2, 0), np.uint32), False)]:
        with pytest.raises(ValueError, match="counts: not an array of histogram"):
            pkttools._pkttools.histogram_add(bad, p, net=net)
    # The most bins there can be, 2^30: 4 GiB of counts that stay untouched, and so unallocated,
    # but for the few that count. Under a limit on the address space (ulimit -v, as a mutation run
    # sets) not even that much can be reserved: there the check is left out.
    try:
        most = np.zeros(1 << 30, np.int32)
    except MemoryError:
        most = None
    if most is not None:
        pkttools._pkttools.histogram_add(most, p, net=True)
        assert np.array_equal(most[:64], pkttools.histogram(p, bins=64, net=True))
    frozen = np.zeros((2, 64), np.uint32)
    frozen.flags.writeable = False
    with pytest.raises(ValueError):
        pkttools._pkttools.histogram_add(frozen, p)
    # A chain whose packets may reach 2^32 (net 2^31) makes its counts 64-bit before it adds more.
    for net in (False, True):
        first = pdask._histogram_part(None, False, p, 64, net, None, 0, 500, 500)
        assert first.dtype == (np.int32 if net else np.uint32)
        both = pdask._histogram_part(first, True, p, 64, net, None, 500, 1200, None)
        assert both.dtype == (np.int64 if net else np.uint64)
        assert np.array_equal(both[0], pkttools.histogram(p, bins=64, net=net))


def test_windows_of_many_read_blocks(big):
    """Windows that span several of the reader's blocks of 65536 packets: from the file's first
    packet to a to_ms found by reading, and from a from_ms to the end, whose rest is handed over by
    the file's size."""
    with dask.config.set(scheduler="synchronous"):
        for sel in ({"to_ms": 300}, {"from_ms": 3000}, {"from_ms": 100, "to_ms": 900, "bisect": True}):
            assert pdask.summary(big, partition_packets=50000, **sel).compute() == [pkttools.summary(big, **sel)]
            h = pdask.histogram(big, bins=4096, partition_packets=50000, **sel).compute()
            assert np.array_equal(h[0], pkttools.histogram(big, bins=4096, **sel))
