"""pkttools against an oracle written from the format's definition in plain Python and numpy (never by
calling the module): every reader over the selections' edges, iterate put end to end, the
encoders, a sparse file of more than 2^32 packets, and every error."""
import errno
import math
import os
import pathlib

import numpy as np
import pytest

import pkttools

DATA = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data"
PATTERN = DATA / "pattern.pkt"

TAGS = {"TAG32_ElapsedTime": 1, "TAG32_HorizBedPos": 2, "TAG32_LostEventTally": 3, "TAG32_Other": 4}


# ---- The oracle --------------------------------------------------------------------------------

def kind_of(w):
    """The kind of a word, from the format's rules."""
    if w >> 31 == 0:
        return 0
    if (w >> 28) & 0xE == 8:
        return 1
    if w >> 24 == 0xC4:
        return 2
    if (w >> 24) & 0xFC == 0xBC:
        return 3
    return 4


def hbp_se(w):
    hbp = w & 0xFFFFF
    return hbp - (1 << 20) if hbp & 0x80000 else hbp


def value_of(w):
    return {1: w & 0x1FFFFFFF, 2: hbp_se(w), 3: w & 0xFFFFF, 4: 0}[kind_of(w)]


def read_words(path):
    data = pathlib.Path(path).read_bytes()
    return [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data) - 3, 4)], len(data) % 4


def selected(words, skip=0, count=None, from_ms=None, to_ms=None):
    """The positions (from 0) of the selection, and whether it ran to the data's end with its window
    open (so that a tail is its own): the range first, then the window inside it."""
    first = min(skip, len(words))
    last = len(words) if count is None else min(len(words), skip + count)
    reaches_end = count is None or skip + count > len(words)
    start = first
    if from_ms is not None:
        start = next((i for i in range(first, last) if kind_of(words[i]) == 1 and words[i] & 0x1FFFFFFF >= from_ms), None)
        if start is None:
            return range(0), False
    stop = last
    if to_ms is not None:
        stop = next((i for i in range(start, last) if kind_of(words[i]) == 1 and words[i] & 0x1FFFFFFF > to_ms), last)
        reaches_end = reaches_end and stop == last
    return range(start, stop), reaches_end and skip <= len(words)


def ms_before(words, i):
    return next((words[j] & 0x1FFFFFFF for j in range(i - 1, -1, -1) if kind_of(words[j]) == 1), -1)


def oracle_events(words, positions):
    rows = [(i + 1, words[i] >> 30, words[i] & 0x3FFFFFFF, ms_before(words, i)) for i in positions if kind_of(words[i]) == 0]
    return {name: np.array([r[k] for r in rows], dtype=dtype)
            for k, (name, dtype) in enumerate((("pkt_cnt", np.int64), ("prompt", np.uint8), ("ba", np.uint32), ("ms", np.int32)))}


def oracle_tags(words, positions, kinds=(1, 2, 3, 4)):
    rows = [(i + 1, kind_of(words[i]), words[i], value_of(words[i])) for i in positions if kind_of(words[i]) in kinds]
    return {name: np.array([r[k] for r in rows], dtype=dtype)
            for k, (name, dtype) in enumerate((("pkt_cnt", np.int64), ("kind", np.uint8), ("ew1", np.uint32), ("value", np.int64)))}


def oracle_rates(words, positions, width):
    rows, position = [], math.nan
    for i in positions:
        w = words[i]
        k = kind_of(w)
        if k == 1 and (not rows or rows[-1][0] != (w & 0x1FFFFFFF) // width * width):
            start = (w & 0x1FFFFFFF) // width * width
            rows.append([start, start + width, 0, 0, 0, 0, position])
        elif not rows:
            rows.append([-1, -1, 0, 0, 0, 0, position])
        row = rows[-1]
        row[2] += 1
        if k == 0:
            row[3 if w >> 30 else 4] += 1
        if k == 3:
            row[5] += w & 0xFFFFF
        if k == 2:
            position = hbp_se(w)
        row[6] = position
    columns = {name: np.array([r[k] for r in rows], dtype=np.int64)
               for k, name in enumerate(("start_ms", "end_ms", "packets", "prompts", "delayeds", "lost"))}
    columns["position"] = np.array([r[6] for r in rows], dtype=np.float64)
    return columns


def assert_columns(got, want):
    assert sorted(got) == sorted(want)
    for name in want:
        assert got[name].dtype == want[name].dtype, name
        np.testing.assert_array_equal(got[name], want[name], err_msg=name)


@pytest.fixture(scope="module")
def steps_back(tmp_path_factory):
    """Every kind of packet, time stepping back, more than a read block of the engine, and a tail."""
    rng = np.random.default_rng(20261220)
    words = (rng.integers(0, 2, 70000, dtype=np.uint32) << 30) | rng.integers(0, 1 << 30, 70000, dtype=np.uint32)
    ms = 0
    for i in range(0, 70000, 37):
        ms = ms + int(rng.integers(0, 4)) if i % (37 * 11) else max(ms - 5, 0)
        words[i] = 0x80000000 | ms
    words[5::53] = 0xC4000000 | rng.integers(0, 1 << 20, words[5::53].size, dtype=np.uint32)
    words[7::97] = 0xBF000000 | rng.integers(0, 1 << 20, words[7::97].size, dtype=np.uint32)
    words[11::101] = 0xE1234567
    path = tmp_path_factory.mktemp("data") / "steps-back.pkt"
    path.write_bytes(words.astype("<u4").tobytes() + b"\x01\x02")
    return path


SELECTIONS = [
    {},
    {"skip": 38, "count": 2},
    {"skip": 41},
    {"skip": 1000},
    {"count": 0},
    {"from_ms": 1},
    {"from_ms": 2},
    {"to_ms": 0},
    {"from_ms": 1, "to_ms": 1},
    {"from_ms": 2, "to_ms": 3},
    {"skip": 3, "count": 20, "from_ms": 1},
    {"skip": 20, "to_ms": 0},
    {"from_ms": 536870911},
]


# ---- Readers -----------------------------------------------------------------------------------

@pytest.mark.parametrize("sel", SELECTIONS)
def test_events_tags_words_of_the_pattern_at_their_edges(sel):
    words, _ = read_words(PATTERN)
    positions, _ = selected(words, **sel)
    assert_columns(pkttools.events(PATTERN, **sel), oracle_events(words, positions))
    assert_columns(pkttools.tags(PATTERN, **sel), oracle_tags(words, positions))
    first, array = pkttools.words(PATTERN, **sel)
    assert first == (positions[0] + 1 if len(positions) else 0)
    np.testing.assert_array_equal(array, np.array([words[i] for i in positions], dtype=np.uint32))
    assert array.dtype == np.uint32


@pytest.mark.parametrize("sel", [{}, {"skip": 33000}, {"from_ms": 40}, {"from_ms": 300, "to_ms": 900},
                                 {"skip": 65530, "count": 9}, {"to_ms": 17}, {"count": 65537}])
def test_readers_of_a_file_whose_time_steps_back(steps_back, sel):
    words, _ = read_words(steps_back)
    positions, _ = selected(words, **sel)
    assert_columns(pkttools.events(steps_back, **sel), oracle_events(words, positions))
    assert_columns(pkttools.tags(steps_back, kinds=["position", pkttools.TAG32_Other], **sel),
                   oracle_tags(words, positions, kinds=(2, 4)))
    assert_columns(pkttools.rates(steps_back, 7, **sel), oracle_rates(words, positions, 7))
    first, array = pkttools.words(steps_back, **sel)
    np.testing.assert_array_equal(array, np.array([words[i] for i in positions], dtype=np.uint32))


def oracle_summary(path, words, tail, positions, reaches_end, kinds):
    per_kind = {k: [words[i] for i in positions if kind_of(words[i]) == k] for k in range(5)}
    got_tail = tail if reaches_end and len(positions) >= 0 else 0
    summary = {"file": os.fsdecode(path), "packets": len(positions), "bytes": 4 * len(positions) + got_tail,
               "tail_bytes": got_tail}
    names = ["EVENT", *TAGS]
    for k in kinds:
        ws = per_kind[k]
        entry = {"count": len(ws)}
        if ws and k == 0:
            entry.update(prompt0=sum(1 for w in ws if w >> 30 == 0), prompt1=sum(1 for w in ws if w >> 30 == 1))
        if ws and k == 1:
            ms = [w & 0x1FFFFFFF for w in ws]
            entry.update(first_ms=ms[0], last_ms=ms[-1], steps_back=sum(1 for a, b in zip(ms, ms[1:]) if b < a))
        if ws and k == 2:
            v = [hbp_se(w) for w in ws]
            entry.update(first=v[0], last=v[-1], min=min(v), max=max(v))
        if ws and k == 3:
            v = [w & 0xFFFFF for w in ws]
            entry.update(first=v[0], last=v[-1], max=max(v), sum=sum(v))
        summary[names[k]] = entry
    return summary


@pytest.mark.parametrize("sel", SELECTIONS + [{"count": 41}, {"count": 40}])
def test_summary(steps_back, tmp_path, sel):
    tailed = tmp_path / "tailed.pkt"
    tailed.write_bytes(PATTERN.read_bytes() + b"\x07\x08")
    for path in (PATTERN, tailed, steps_back):
        words, tail = read_words(path)
        positions, reaches_end = selected(words, **sel)
        assert pkttools.summary(path, **sel) == oracle_summary(path, words, tail, positions, reaches_end, range(5))
    words, tail = read_words(tailed)
    positions, reaches_end = selected(words, **sel)
    assert pkttools.summary(os.fsencode(tailed), kinds=["tally", pkttools.EVENT], **sel) == \
        oracle_summary(tailed, words, tail, positions, reaches_end, [0, 3])


def test_rates_of_the_pattern():
    words, _ = read_words(PATTERN)
    for width in (1, 2, 1000, 1 << 29):
        assert_columns(pkttools.rates(PATTERN, width), oracle_rates(words, range(len(words)), width))


def oracle_histogram(words, positions, bins, net):
    prompts, delayeds = np.zeros(bins, np.int64), np.zeros(bins, np.int64)
    for i in positions:
        w = words[i]
        if kind_of(w) == 0 and (w & 0x3FFFFFFF) < bins:
            (prompts if w >> 30 else delayeds)[w & 0x3FFFFFFF] += 1
    return (prompts - delayeds).astype(np.int32) if net else np.stack([prompts, delayeds]).astype(np.uint32)


def test_histograms(steps_back, tmp_path):
    words, _ = read_words(steps_back)
    # Its first 2000 packets, the events' ba cut to 12 bits: arrays of a few thousand bins.
    w2000 = [w & 0xC0000FFF if kind_of(w) == 0 else w for w in words[:2000]]
    small = tmp_path / "small.pkt"
    small.write_bytes(b"".join(w.to_bytes(4, "little") for w in w2000))
    largest = max(w & 0x3FFFFFFF for w in w2000 if kind_of(w) == 0)
    for kwargs, bins in (({}, largest + 1), ({"bins": 1 << 20}, 1 << 20), ({"bins": 5}, 5)):
        for net in (False, True):
            got = pkttools.histogram(small, net=net, **kwargs)
            want = oracle_histogram(w2000, range(2000), bins, net)
            assert got.dtype == want.dtype and got.shape == want.shape
            np.testing.assert_array_equal(got, want)
    # Frames, as pkthist's SPEC: from 10 ms, frames of 30 ms with a gap of 20 among them.
    frames = pkttools.histogram(steps_back, bins=1 << 30 >> 10, frames="2x30ms,0x20ms,1x30ms", from_ms=10)
    assert len(frames) == 3
    after, start = 0, 10
    for number, (n, width) in enumerate(((1, 30), (1, 30), (0, 20), (1, 30))):
        begin = next((i for i in range(after, len(words)) if kind_of(words[i]) == 1 and words[i] & 0x1FFFFFFF >= start), len(words))
        end = begin if begin == len(words) or words[begin] & 0x1FFFFFFF >= start + width else \
            next((i for i in range(begin, len(words)) if kind_of(words[i]) == 1 and words[i] & 0x1FFFFFFF >= start + width), len(words))
        if n:
            index = number if number < 2 else 2
            np.testing.assert_array_equal(frames[index], oracle_histogram(words, range(begin, end), 1 << 20, False))
        after, start = end, start + width


@pytest.mark.parametrize("what", ["events", "tags", "words"])
@pytest.mark.parametrize("step", [1, 2, 3, 7, 1000, 65536, 10 ** 6])
def test_iterate_put_end_to_end_is_one_call(steps_back, what, step):
    sel = {"skip": 100, "from_ms": 20} if step > 3 else {"skip": 100, "count": 400, "from_ms": 3}
    whole = getattr(pkttools, what)(steps_back, **sel)
    assert (whole[1] if what == "words" else whole["pkt_cnt"]).size > 0
    parts = list(pkttools.iterate(steps_back, what, step=step, **sel))
    if what == "words":
        assert all(p[1].size <= step and p[1].size > 0 for p in parts)
        assert parts[0][0] == whole[0]
        np.testing.assert_array_equal(np.concatenate([p[1] for p in parts]), whole[1])
        return
    assert all(0 < p["pkt_cnt"].size <= step for p in parts)
    for name in whole:
        np.testing.assert_array_equal(np.concatenate([p[name] for p in parts]), whole[name])


def test_iterate_counts_packets_of_every_kind_and_skips_empty_parts():
    # The pattern's tags of ms lie at packets 1, 20 and 39: parts of 10 packets hold 1, 1, 0 and 1.
    parts = list(pkttools.iterate(PATTERN, "tags", step=10, kinds=["time"]))
    assert [list(p["pkt_cnt"]) for p in parts] == [[1], [20], [39]]


def test_encoders_and_decoder_against_the_format():
    rng = np.random.default_rng(7)
    words = np.concatenate([rng.integers(0, 1 << 32, 20000, dtype=np.uint64).astype(np.uint32),
                            np.array([0, 0x7FFFFFFF, 0x80000000, 0x9FFFFFFF, 0xA0000000, 0xC40FFFFF, 0xC4080000,
                                      0xC3000000, 0xBF0FFFFF, 0xBB000000, 0xFFFFFFFF], dtype=np.uint32)])
    d = pkttools.decode(words)
    kinds = [kind_of(int(w)) for w in words]
    np.testing.assert_array_equal(d["kind"], kinds)
    np.testing.assert_array_equal(pkttools.classify(words), kinds)
    for i, w in enumerate(int(w) for w in words):
        k = kinds[i]
        assert d["ew1"][i] == w
        assert (d["prompt"][i], d["ba"][i]) == ((w >> 30 & 1, w & 0x3FFFFFFF) if k == 0 else (0, 0))
        assert d["ms"][i] == (w & 0x1FFFFFFF if k == 1 else 0)
        assert (d["hbp"][i], d["hbp_se"][i]) == ((w & 0xFFFFF, hbp_se(w)) if k == 2 else (0, 0))
        assert d["lost"][i] == (w & 0xFFFFF if k == 3 else 0)
    assert {name: a.dtype for name, a in d.items()} == {
        "kind": np.uint8, "ew1": np.uint32, "prompt": np.uint32, "ba": np.uint32, "ms": np.uint32, "hbp": np.uint32,
        "hbp_se": np.int32, "lost": np.uint32}
    np.testing.assert_array_equal(pkttools.make_event([0, 1, 2, 1], [5, 0x3FFFFFFF, 5, 1 << 30]),
                                  [5, 0x7FFFFFFF, 5, 0x40000000])
    np.testing.assert_array_equal(pkttools.make_elapsed_time([0, 1 << 29, 0x1FFFFFFF]), [0x80000000, 0x80000000, 0x9FFFFFFF])
    np.testing.assert_array_equal(pkttools.make_horiz_bed_pos([-1, 0x80000, 0, 524287]),
                                  [0xC40FFFFF, 0xC4080000, 0xC4000000, 0xC407FFFF])
    np.testing.assert_array_equal(pkttools.make_lost_event_tally([0, 0xFFFFF, 0x100001]), [0xBC000000, 0xBC0FFFFF, 0xBC000001])
    assert int(pkttools.make_event(1, 7)) == 0x40000007


def test_write_makes_the_file_the_words_hold(tmp_path):
    words = np.array([0x80000001, 0x1A0A0D0D, 0xBC000005], dtype=np.uint32)
    path = tmp_path / "w.pkt"
    path.write_bytes(b"old, longer than the new file")
    pkttools.write(path, words)
    assert path.read_bytes() == b"\x01\x00\x00\x80\x0d\x0d\x0a\x1a\x05\x00\x00\xbc"
    pkttools.write(os.fsencode(tmp_path / "list.pkt"), [1, 2])
    assert (tmp_path / "list.pkt").read_bytes() == b"\x01\x00\x00\x00\x02\x00\x00\x00"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["list.pkt", "w.pkt"], "no temporary file left"


def test_a_sparse_file_of_more_than_2_to_32_packets(tmp_path_factory):
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    path = pathlib.Path(tmp_path_factory.mktemp("sparse") if base is None else
                        __import__("tempfile").mkdtemp(dir=base)) / "big.pkt"
    try:
        with open(path, "wb") as f:
            f.truncate(1 << 34)
            f.seek(1 << 34)
            f.write(b"\x07\x00\x00\x80\x09\x00\x00\xbc\x01")
        s = pkttools.summary(path)
        assert s["packets"] == (1 << 32) + 2 and s["tail_bytes"] == 1 and s["bytes"] == (1 << 34) + 9
        assert s["EVENT"] == {"count": 1 << 32, "prompt0": 1 << 32, "prompt1": 0}
        assert s["TAG32_LostEventTally"] == {"count": 1, "first": 9, "last": 9, "max": 9, "sum": 9}
        e = pkttools.events(path, skip=(1 << 32) - 1)
        assert list(e["pkt_cnt"]) == [1 << 32] and list(e["ms"]) == [-1]
        assert list(pkttools.tags(path, skip=1 << 32)["pkt_cnt"]) == [(1 << 32) + 1, (1 << 32) + 2]
    finally:
        path.unlink()
        path.parent.rmdir()



@pytest.mark.parametrize("net, count, dtype, want", [
    (False, None, "<u8", [[0], [1 << 32]]),  # 2^32 prompt-0 events: a count a 32-bit array cannot hold
    (True, 1 << 31, "<i8", [-(1 << 31)]),     # -2^31: the first net count of 2^31 events
])
def test_wide_histograms_of_a_sparse_file(net, count, dtype, want):
    """Past 2^32 events (2^31 with net) the counts are 64-bit, in the same shape; each case reads up
    to 16 GiB of holes, so these run as a test of their own."""
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = pathlib.Path(__import__("tempfile").mkdtemp(dir=base))
    path = folder / "zeros.pkt"
    try:
        with open(path, "wb") as f:
            f.truncate(1 << 34)
        h = pkttools.histogram(path, bins=1, net=net, count=count)
        assert h.dtype == np.dtype(dtype) and h.tolist() == want
    finally:
        path.unlink()
        folder.rmdir()

# ---- Errors ------------------------------------------------------------------------------------

@pytest.mark.parametrize("call, error, text", [
    (lambda p: pkttools.events(p, skip=-1), ValueError, "skip: -1 is out of range (0 to 9223372036854775807)"),
    (lambda p: pkttools.events(p, count=1 << 63), ValueError, "count: 9223372036854775808 is out of range"),
    (lambda p: pkttools.tags(p, from_ms=1 << 29), ValueError, "from_ms: 536870912 is out of range (0 to 536870911)"),
    (lambda p: pkttools.words(p, from_ms=5, to_ms=4), ValueError, "from_ms: 5 is greater than to_ms 4"),
    (lambda p: pkttools.summary(p, kinds=["foo"]), ValueError, "kinds: 'foo' is no kind (event, time, position, tally, other)"),
    (lambda p: pkttools.summary(p, kinds=[9]), ValueError, "kinds: 9 is out of range (0 to 4)"),
    (lambda p: pkttools.summary(p, kinds="event"), TypeError, "kinds: a list of kinds"),
    (lambda p: pkttools.tags(p, kinds=["event"]), ValueError, "kinds: EVENT is no tag"),
    (lambda p: pkttools.rates(p, 0), ValueError, "interval_ms: 0 is out of range (1 to 536870912)"),
    (lambda p: pkttools.rates(p, 1.5), TypeError, "interval_ms: 1.5 is not a whole number"),
    (lambda p: pkttools.histogram(p, bins=0), ValueError, "bins: 0 is out of range (1 to 1073741824)"),
    (lambda p: pkttools.histogram(p, frames="2x"), ValueError, "frames: '2x' is no group of frames"),
    (lambda p: pkttools.histogram(p, frames="1s", to_ms=3), ValueError, "to_ms: not with frames"),
    (lambda p: list(pkttools.iterate(p, "lines")), ValueError, "what: 'lines' is none of events, tags, words"),
    (lambda p: list(pkttools.iterate(p, step=0)), ValueError, "step: 0 is out of range"),
    (lambda p: list(pkttools.iterate(p, kinds=["time"])), ValueError, "kinds: only with what='tags'"),
    (lambda p: pkttools.events(p, skip="5"), TypeError, "skip: '5' is not a whole number"),
])
def test_bad_keyword_values_name_the_keyword(call, error, text):
    with pytest.raises(error) as raised:
        call(PATTERN)
    assert str(raised.value).startswith(text)


# Every keyword of every reader, each with bad values: a ValueError that names the keyword, raised
# before anything is returned. The readers as a user calls them, iterate's generator run out.
READERS = {
    "summary": pkttools.summary,
    "events": pkttools.events,
    "tags": pkttools.tags,
    "words": pkttools.words,
    "rates": lambda p, **kw: pkttools.rates(p, 10, **kw),
    "histogram": pkttools.histogram,
    "iterate": lambda p, **kw: list(pkttools.iterate(p, **kw)),
    "iterate tags": lambda p, **kw: list(pkttools.iterate(p, "tags", **kw)),
}
SELECTION_BAD = [
    ("skip", {"skip": -1}), ("count", {"count": -1}), ("count", {"count": 1 << 63}),
    ("from_ms", {"from_ms": -1}), ("from_ms", {"from_ms": 1 << 29}), ("to_ms", {"to_ms": -1}),
    ("to_ms", {"to_ms": 1 << 29}), ("from_ms", {"from_ms": 5, "to_ms": 4}),
]
KINDS_BAD = [("kinds", {"kinds": ["foo"]}), ("kinds", {"kinds": [9]}), ("kinds", {"kinds": [-1]})]
TAG_KINDS_BAD = KINDS_BAD + [("kinds", {"kinds": ["event"]}), ("kinds", {"kinds": [pkttools.EVENT]})]
OWN_BAD = {
    "summary": KINDS_BAD,
    "tags": TAG_KINDS_BAD,
    "histogram": [("bins", {"bins": 0}), ("bins", {"bins": (1 << 30) + 1}), ("frames", {"frames": "2x"}),
                  ("frames", {"frames": "0s"}), ("to_ms", {"frames": "1s", "to_ms": 3})],
    "iterate": [("step", {"step": 0}), ("step", {"step": -5}), ("kinds", {"kinds": ["time"]})],
    "iterate tags": TAG_KINDS_BAD + [("step", {"step": 0})],
}
KEYWORD_CASES = [(name, keyword, values) for name in READERS
                 for keyword, values in SELECTION_BAD + OWN_BAD.get(name, [])]
KEYWORD_CASES += [("rates", "interval_ms", 0), ("rates", "interval_ms", (1 << 29) + 1),
                  ("iterate", "what", "lines")]


@pytest.mark.parametrize("name, keyword, values", KEYWORD_CASES)
def test_every_bad_keyword_of_every_reader_raises_naming_it(name, keyword, values):
    if keyword == "interval_ms":
        call = lambda: pkttools.rates(PATTERN, values)
    elif keyword == "what":
        call = lambda: list(pkttools.iterate(PATTERN, values))
    else:
        call = lambda: READERS[name](PATTERN, **values)
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value).startswith(keyword + ": "), str(raised.value)


def test_files_that_cannot_be_opened_or_read(tmp_path):
    readers = (pkttools.summary, pkttools.events, pkttools.tags, pkttools.words, pkttools.histogram,
               lambda p: pkttools.rates(p, 10), lambda p: list(pkttools.iterate(p)))
    for reader in readers:
        with pytest.raises(FileNotFoundError) as missing:
            reader(tmp_path / "missing.pkt")
        assert missing.value.errno == errno.ENOENT and missing.value.filename == tmp_path / "missing.pkt"
        with pytest.raises(IsADirectoryError):
            reader(tmp_path)
    # A file that opens and then fails to read: this process's own memory, which has nothing mapped
    # at address 0, reads as EIO there. Nothing is returned as if the file had ended.
    if os.access("/proc/self/mem", os.R_OK):
        for reader in readers:
            with pytest.raises(OSError) as failed:
                reader("/proc/self/mem")
            assert failed.value.errno == errno.EIO and failed.value.filename == "/proc/self/mem"
    # A pipe, as a path: no regular file (its writer stays open, so that opening it does not wait).
    reader, writer = os.pipe()
    try:
        pipe = f"/proc/self/fd/{reader}"
        with pytest.raises(ValueError, match="bisect: .* is not a regular file"):
            pkttools.events(pipe, bisect=True, from_ms=3)
        with pytest.raises(ValueError, match="bins: needed for"):
            pkttools.histogram(pipe)
    finally:
        os.close(reader)
        os.close(writer)
    with pytest.raises(FileNotFoundError):
        pkttools.write(tmp_path / "missing" / "w.pkt", [1])
    with pytest.raises(TypeError):
        pkttools.events(3.5)


def test_every_reader_reads_unless_told_to_bisect(tmp_path):
    """Where time steps back, bisection may find another window than reading: ms 10, 5000 events, ms 0
    and 5000 more. Reading opens the window from 5 ms at the first tag; bisection probes the middle,
    finds ms 0 there and no later tag that passes, so for it the window never opens."""
    words = np.full(10002, 0x40000001, dtype=np.uint32)
    words[0], words[5001] = 0x8000000A, 0x80000000
    path = tmp_path / "back.pkt"
    path.write_bytes(words.astype("<u4").tobytes())
    sel = {"from_ms": 5}
    assert pkttools.events(path, bisect=True, **sel)["pkt_cnt"].size == 0
    assert pkttools.events(path, **sel)["pkt_cnt"].size == 10000
    assert_columns(pkttools.tags(path, **sel), pkttools.tags(path, bisect=False, **sel))
    assert pkttools.words(path, **sel)[1].size == 10002
    assert pkttools.summary(path, **sel)["packets"] == 10002
    assert_columns(pkttools.rates(path, 1, **sel), pkttools.rates(path, 1, bisect=False, **sel))
    assert pkttools.histogram(path, bins=2, **sel).tolist() == [[0, 10000], [0, 0]]
    parts = list(pkttools.iterate(path, "words", **sel))
    assert len(parts) == 1 and parts[0][1].size == 10002


def test_bisection_finds_what_reading_finds(tmp_path):
    words = np.zeros(50000, dtype=np.uint32) | 0x40000001
    words[::100] = 0x80000000 | np.arange(500, dtype=np.uint32) * 2
    path = tmp_path / "rising.pkt"
    path.write_bytes(words.astype("<u4").tobytes())
    for sel in ({"from_ms": 301}, {"from_ms": 2, "to_ms": 401}, {"to_ms": 0}, {"from_ms": 998}, {"from_ms": 999}):
        assert_columns(pkttools.events(path, bisect=True, **sel), pkttools.events(path, **sel))
        assert pkttools.summary(path, bisect=True, **sel) == pkttools.summary(path, **sel)


def test_frames_start_at_0_without_from_ms(tmp_path):
    """Without from_ms the first frame starts at 0 ms: a time tag at 0 and the event after it lie in
    frame 1, [0, 10); the event after the tag at 10 in frame 2. The windows the module finds for
    pkttools.dask say the same by position: packets [0, 2) and [2, 4)."""
    path = tmp_path / "f.pkt"
    pkttools.write(path, [0x80000000, 0x40000003, 0x8000000A, 0x00000002])  # 0 ms, prompt ba 3, 10 ms, delayed ba 2
    h = pkttools.histogram(path, bins=4, frames="2x10ms")
    assert [x.tolist() for x in h] == [[[0, 0, 0, 1], [0, 0, 0, 0]], [[0, 0, 0, 0], [0, 0, 1, 0]]]
    assert pkttools._pkttools.windows(path, frames="2x10ms") == ([(0, 2), (2, 4)], 0)


def test_a_read_error_in_the_last_gap_between_frames_is_raised():
    """Frames that end with a gap read through it, and a read that fails there is an error, not a
    result: this process's own memory, read through /proc/self/mem, as a file of one page of
    packets (a time tag at 0 ms, events, a tag at 10 ms, events) followed by a page unmapped, which
    reads as EIO."""
    import ctypes
    import mmap
    if not os.access("/proc/self/mem", os.R_OK):
        pytest.skip("no /proc/self/mem to read")
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    page = mmap.PAGESIZE
    at = libc.mmap(None, 2 * page, mmap.PROT_READ | mmap.PROT_WRITE, mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
    assert at not in (None, ctypes.c_void_p(-1).value)
    try:
        words = np.zeros(page // 4, dtype="<u4")  # events: prompt 0, ba 0
        words[0], words[10] = 0x80000000, 0x8000000A
        ctypes.memmove(at, words.ctypes.data, page)
        assert libc.munmap(at + page, page) == 0
        skip = at // 4
        # The first frame reads well; the gap after it meets the unmapped page.
        with pytest.raises(OSError) as failed:
            pkttools.histogram("/proc/self/mem", bins=1, skip=skip, frames="1x10ms,0x1000ms")
        assert failed.value.errno == errno.EIO
        with pytest.raises(OSError) as failed:
            pkttools._pkttools.windows("/proc/self/mem", skip=skip, frames="1x10ms,0x1000ms")
        assert failed.value.errno == errno.EIO
        # Without the gap, the frame alone is read whole, and counted.
        h = pkttools.histogram("/proc/self/mem", bins=1, skip=skip, frames="1x10ms")
        assert [x.tolist() for x in h] == [[[0], [9]]]
    finally:
        libc.munmap(at, page)
