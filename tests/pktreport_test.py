"""pktreport's pages, their JSON checked against the other programs on a table of files and options:
the summary against pktdump --summary, the rates against pktdump --rates at the page's interval,
the histogram and the image against pkthist's arrays summed in numpy, the frames against the files
of pktcut --frames, the time's steps and jumps against pktdump's listing of the time tags. Then
hostile names, bad options, the page's fingerprint, and the output written whole or not at all.

    pktreport_test.py EMULATOR... -- PKTGEN PKTDUMP PKTCUT PKTHIST PKTREPORT DYGRAPHS_JS

Run by the test suite with Debian's python3 and its numpy, on every target (through its emulator).
"""
import base64
import hashlib
import html
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

split = sys.argv.index("--")
EMULATOR = sys.argv[1:split]
PKTGEN, PKTDUMP, PKTCUT, PKTHIST, PKTREPORT, DYGRAPHS_JS = map(os.path.abspath, sys.argv[split + 1:])
failures = []


def fail(what):
    failures.append(what)


def run(program, args, status=0):
    r = subprocess.run(EMULATOR + [program] + args, capture_output=True)
    if r.returncode != status:
        fail(f"{os.path.basename(program)} {args}: status {r.returncode}, not {status}: {r.stdout!r:.300}")
    # A Windows program's text lines end in CRLF.
    return r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def page_of(path):
    with open(path, "rb") as f:
        return f.read()


def island(page):
    m = re.search(rb'<script type="application/json" id="pkt-report">(.*?)</script>', page, re.S)
    return json.loads(m.group(1))


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", re.sub(r"TAG32_|prompt [01]", "", text))]


# ---- Files ---------------------------------------------------------------------------------------

def write_words(path, words, tail=b""):
    with open(path, "wb") as f:
        f.write(np.asarray(words, dtype="<u4").tobytes() + tail)


def random_words(rng, n, tags_every, max_ba, step_back_every):
    """Events with random prompts and ba, and every few packets a time tag rising by 0 to 40 ms (now
    and then stepping back), a bed position, a tally, a tag of no known kind."""
    words = (rng.integers(0, 2, n, dtype=np.uint32) << 30) | rng.integers(0, max_ba, n, dtype=np.uint32)
    ms = np.cumsum(rng.integers(0, 40, n // tags_every + 1)).astype(np.uint32) + 3
    if step_back_every:
        ms[::step_back_every] = ms[::step_back_every] // 2
    where = np.arange(5, n, tags_every)
    words[where] = 0x80000000 | ms[: where.size]
    words[where[1::3] + 1] = 0xC4000000 | rng.integers(0, 1 << 20, where[1::3].size, dtype=np.uint32)
    words[where[2::5] + 1] = 0xBC000000 | rng.integers(0, 1 << 20, where[2::5].size, dtype=np.uint32)
    words[where[3::7] + 1] = 0xE0000000
    return words


# ---- Oracles: the other programs ------------------------------------------------------------------

def check_summary(what, data, path, selection):
    want = run(PKTDUMP, ["--summary"] + selection + [path])
    s = data["summary"]
    got = [s["packets"], s["bytes"], s["tail_bytes"]]
    for kind, keys in (("EVENT", ("prompt0", "prompt1")), ("TAG32_ElapsedTime", ("first_ms", "last_ms", "steps_back")),
                       ("TAG32_HorizBedPos", ("first", "last", "min", "max")),
                       ("TAG32_LostEventTally", ("first", "last", "max", "sum")), ("TAG32_Other", ())):
        got.append(s[kind]["count"])
        if s[kind]["count"]:
            got += [s[kind][k] for k in keys]
    if got != numbers("\n".join(want.splitlines()[1:])):
        fail(f"{what}: summary {got} against {want!r}")


def check_rates(what, data, path, selection):
    want = run(PKTDUMP, [f"--rates={data['interval_ms']}ms"] + selection + [path]).splitlines()
    r = data["rates"]
    got = ["start_ms,end_ms,packets,prompts,delayeds,lost,position"]
    for i in range(len(r["start_ms"])):
        row = [r[c][i] for c in ("start_ms", "end_ms", "packets", "prompts", "delayeds", "lost")]
        got.append(",".join(map(str, row)) + "," + ("" if r["position"][i] is None else str(r["position"][i])))
    if got != want:
        fail(f"{what}: rates at {data['interval_ms']} ms differ from pktdump's: {got[:4]} against {want[:4]}")


def time_tags(path, selection):
    """(pkt_cnt, ms) of each time tag of the selection, from pktdump's listing."""
    listing = run(PKTDUMP, ["--kinds=time"] + selection + [path])
    return [(int(a), int(b)) for a, b in re.findall(r"pkt_cnt: (\d+) .* ms\(d\): +(\d+)", listing)]


def check_time(what, data, path, selection, interval_given):
    tags = time_tags(path, selection)
    d = data["interval_ms"]
    back = [[c, a[1], m] for a, (c, m) in zip(tags, tags[1:]) if m < a[1]]
    jumps = [[c, a[1], m] for a, (c, m) in zip(tags, tags[1:]) if m - a[1] > d]
    a = data["anomalies"]
    if (a["steps_back"], a["steps_back_total"]) != (back[:1000], len(back)):
        fail(f"{what}: steps back {a['steps_back'][:3]} {a['steps_back_total']}, not {back[:3]} {len(back)}")
    if (a["jumps"], a["jumps_total"]) != (jumps[:1000], len(jumps)):
        fail(f"{what}: jumps {a['jumps'][:3]} {a['jumps_total']}, not {jumps[:3]} {len(jumps)}")
    if a["steps_back_total"] != data["summary"]["TAG32_ElapsedTime"].get("steps_back", 0):
        fail(f"{what}: the steps back's total is not the summary's")
    before = [r for r in zip(data["rates"]["start_ms"], data["rates"]["prompts"], data["rates"]["delayeds"])
              if r[0] < 0]
    if a["events_before_first_time"] != (before[0][1] + before[0][2] if before else 0):
        fail(f"{what}: events before the first time tag {a['events_before_first_time']}")
    # The default interval: the narrowest that holds the span of the time tags (the widest one along
    # the way, where time steps back) in 10,000.
    if not interval_given and tags:
        span = max(m - tags[0][1] for _, m in tags)
        want = min(w for w in (1, 10, 100, 1000, 10000, 60000, 600000, 3600000) if span <= 10000 * w)
        if d != want:
            fail(f"{what}: interval {d} ms, not {want} ms for a span of {span} ms")


def check_histogram(what, data, path, selection, tmp):
    h = data["histogram"]
    npy = os.path.join(tmp, "h.npy")
    bins = h["bins"]
    given = any(o.startswith("--bins") for o in selection)
    if not given and bins <= 1 << 24:
        # Without --bins, as many bins as pkthist finds: 1 + the largest address, or none.
        run(PKTHIST, selection + [path, npy])
        if np.load(npy).shape != (2, bins):
            fail(f"{what}: {bins} bins where pkthist has {np.load(npy).shape[1]}")
    if bins == 0:
        if h["prompts"] or h["delayeds"] or h["group"] != 1:
            fail(f"{what}: a histogram of no bins {h}")
        return
    if bins <= 1 << 24:
        report = run(PKTHIST, [f"--bins={bins}"] + selection + [path, npy])
        counts = np.load(npy).astype(np.uint64)
        outside = int(re.search(r"outside: (\d+)", report).group(1))
    else:  # too many bins for an array of each: the whole file's events, grouped from the format
        words = np.fromfile(path, dtype="<u4")
        events = words[(words >> 31) == 0]
        counts = None
        outside = 0
    group = h["group"]
    if counts is None:
        ba = (events & 0x3FFFFFFF).astype(np.int64) // group
        prompt = (events >> 30) & 1
        n = -(-bins // group)
        groups = np.stack([np.bincount(ba[prompt == 1], minlength=n), np.bincount(ba[prompt == 0], minlength=n)])
        if h["prompts"] != groups[0].tolist() or h["delayeds"] != groups[1].tolist() or data["image"] is not None:
            fail(f"{what}: the groups differ from the file's events grouped")
        return
    if group & (group - 1) or -(-bins // group) > 4096 or (group > 1 and -(-bins // (group // 2)) <= 4096):
        fail(f"{what}: group {group} for {bins} bins")
    padded = np.zeros((2, -(-bins // group) * group), dtype=np.uint64)
    padded[:, :bins] = counts
    groups = padded.reshape(2, -1, group).sum(axis=2)
    if h["prompts"] != groups[0].tolist() or h["delayeds"] != groups[1].tolist():
        fail(f"{what}: the groups differ from pkthist's array summed")
    if h["outside"] != (outside if given else 0):
        fail(f"{what}: outside {h['outside']}, not {outside}")
    image = data["image"]
    if image is None:
        return
    width = image["width"]
    rows = -(-bins // width)
    r = max(1, -(-rows // 2048))
    if (image["row_group"], image["rows"], image["dtype"]) != (r, -(-rows // r), "<u4"):
        fail(f"{what}: image {image['row_group']} {image['rows']} {image['dtype']}")
    cells = np.zeros((2, -(-rows // r) * r * width), dtype=np.uint64)
    cells[:, :bins] = counts
    want = cells.reshape(2, -1, r, width).sum(axis=2)
    for row, key in ((0, "prompts"), (1, "delayeds")):
        got = np.frombuffer(base64.b64decode(image[key]), dtype="<u4").reshape(-1, width)
        if not np.array_equal(got, want[row]):
            fail(f"{what}: image {key} differs from pkthist's array in rows")


def check_frames(what, data, path, selection, spec, tmp):
    pattern = os.path.join(tmp, "f%d.pkt")
    report = run(PKTCUT, [f"--frames={spec}"] + selection + [path, pattern])
    frames = re.findall(r"frame: (\d+) start ms: (\d+) end ms: (\d+)", report)
    want = []
    for number, start, end in frames:
        s = numbers("\n".join(run(PKTDUMP, ["--summary", pattern % int(number)]).splitlines()[1:]))
        summary = file_counts(pattern % int(number))
        want.append({"frame": int(number), "start_ms": int(start), "end_ms": int(end), "packets": s[0],
                     "prompts": summary[0], "delayeds": summary[1], "lost": summary[2]})
    if data["frames"] != want:
        fail(f"{what}: frames {data['frames'][:2]} against pktcut's {want[:2]}")


def file_counts(path):
    """Prompts, delayeds and the lost tally's sum of a file, read by numpy from the format."""
    words = np.fromfile(path, dtype="<u4")
    events = words[(words >> 31) == 0]
    tallies = words[(words >> 26) == 0xBC >> 2]
    return [int(((events >> 30) & 1).sum()), int(events.size - ((events >> 30) & 1).sum()),
            int((tallies & 0xFFFFF).sum())]


def main():
    rng = np.random.default_rng(20261213)
    with tempfile.TemporaryDirectory() as tmp:
        def f(name):
            return os.path.join(tmp, name)

        run(PKTGEN, [f("pattern.pkt")])
        run(PKTGEN, ["--acquisition=2", "--rate=20000", f("acquisition.pkt")])
        write_words(f("random.pkt"), random_words(rng, 60000, 37, 3000, 11))
        write_words(f("ordered.pkt"), random_words(rng, 40000, 29, 70000, 0), b"\x01\x02")
        write_words(f("empty.pkt"), [])
        write_words(f("untimed.pkt"), [0x40000003, 0x00000005, 0xC4000010, 0x40000003, 0xBC000002])
        # Addresses that grow after the first block of 256 KiB: the image's array grows with counts in it.
        write_words(f("grow.pkt"), np.concatenate([
            [0x80000000], (rng.integers(0, 2, 70000, dtype=np.uint32) << 30) | rng.integers(0, 900, 70000, dtype=np.uint32),
            [0x80000005], (rng.integers(0, 2, 5000, dtype=np.uint32) << 30) | rng.integers(0, 70000, 5000, dtype=np.uint32)]))
        # Every event at address 0: one bin, as pkthist has it (1 + the largest address, not 2).
        write_words(f("zeros.pkt"), [0x80000000, 0x40000000, 0x00000000, 0xBC000001, 0x80000001, 0x40000000])
        # Time tags far apart: the rates' interval grows as the span does, back to 1 h.
        write_words(f("long.pkt"), [0x80000000, 0x40000001, 0x80000005, 0x00000002, 0x80000000 | 30000,
                                    0x40000003, 0x80000000 | 400000000, 0x00000004])
        cases = [
            ("pattern.pkt", [], None),
            ("acquisition.pkt", [], "3x500ms,0x200ms,2x300ms"), ("acquisition.pkt", ["--width=256"], "4x400ms"),
            ("random.pkt", [], None), ("random.pkt", ["--interval=7ms"], "5x50ms,0x30ms,9x40ms"),
            ("random.pkt", ["-s", "1000", "-n", "30000"], None), ("random.pkt", ["--bins=1500"], None),
            ("random.pkt", ["--bins=2500", "--width=7"], "20x20ms"), ("random.pkt", ["--from-ms=300", "--to-ms=9000"], None),
            ("ordered.pkt", ["--bisect", "--from-ms=2000", "--to-ms=30000"], None),
            ("ordered.pkt", ["--width=3", "--interval=1s"], None), ("ordered.pkt", ["--bins=9000000"], None),
            ("empty.pkt", [], None), ("empty.pkt", ["--width=5"], "2x1s"), ("untimed.pkt", ["--width=2"], None),
            ("long.pkt", [], "3x100ms"), ("grow.pkt", ["--width=100"], None),
            # No event at all, then events at address 0 alone: no bin, then one.
            ("pattern.pkt", ["-n", "3"], None), ("zeros.pkt", [], None), ("zeros.pkt", ["--width=4"], None),
        ]
        for name, options, spec in cases:
            what = f"{name} {options} {spec or ''}"
            frames = [f"--frames={spec}"] if spec else []
            out = f("page.html")
            status = run(PKTREPORT, options + frames + [f(name), out])
            page = page_of(out)
            data = island(page)
            if status != f" file: {out} packets: {data['summary']['packets']} intervals: " \
                         f"{len(data['rates']['start_ms'])} bytes: {len(page)}\n":
                fail(f"{what}: status line {status!r}")
            selection = [o for o in options if not o.startswith(("--width", "--interval", "--bins"))]
            hist_selection = [o for o in options if not o.startswith(("--width", "--interval"))]
            check_summary(what, data, f(name), selection)
            check_rates(what, data, f(name), selection)
            check_time(what, data, f(name), selection, any(o.startswith("--interval") for o in options))
            check_histogram(what, data, f(name), hist_selection, tmp)
            if spec:
                check_frames(what, data, f(name), selection, spec, tmp)
            elif data["frames"]:
                fail(f"{what}: frames without --frames")

        # Windows takes none of these names.
        if not any("wine" in e for e in EMULATOR):
            check_names(tmp)
        check_bad_options(tmp)
        check_fingerprint(tmp)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("every page as the other programs have it")


def check_names(tmp):
    """Names that would break out of their place: each shown as text and in the JSON as it was."""
    src = os.path.join(tmp, "pattern.pkt")
    for raw in (b"x</script><script>alert(1)</script>.pkt", b"q\"'&amp;<!--.pkt", b"ctl\x01\x1b\x7f.pkt",
                b"bad\xff\xfe utf8 \xc3\xa9.pkt", b"line\nsep\xe2\x80\xa8.pkt",
                b"euro \xe2\x82\xac clef \xf0\x9d\x84\x9e.pkt", b"overlong \xc1\xbf \xe0\x80\xaf surrogate \xed\xa0\x80.pkt"):
        path = os.path.join(tmp.encode(), raw)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(page_of(src))
        out = os.path.join(tmp, "name.html")
        subprocess.run(EMULATOR + [PKTREPORT, path, out.encode()], capture_output=True, check=True)
        page = page_of(out)
        shown = path.decode("utf-8", "replace")
        data = island(page)
        if data["file"] != shown or data["summary"]["file"] != shown:
            fail(f"name {raw!r}: JSON has {data['file']!r}")
        if page.lower().count(b"</script") != 3 or page.count(b"<!--") != 0:
            fail(f"name {raw!r}: a script or comment was ended or begun by it")
        text = re.search(rb"<h1>pktreport: <span class=\"name\">(.*?)</span></h1>", page, re.S)
        if text is None or re.search(rb"[<>\"'\x00-\x1f\x7f]", text.group(1)):
            fail(f"name {raw!r}: raw markup or control characters in the heading: {text and text.group(1)!r}")
        # Read back as HTML, the heading is the name, its control characters shown as their pictures.
        pictured = "".join(chr(0x2400 + ord(c)) if ord(c) < 0x20 else "\u2421" if c == "\x7f" else c for c in shown)
        if text is not None and html.unescape(text.group(1).decode()) != pictured:
            fail(f"name {raw!r}: the heading reads {html.unescape(text.group(1).decode())!r}, not {pictured!r}")


def check_bad_options(tmp):
    src = os.path.join(tmp, "random.pkt")
    out = os.path.join(tmp, "bad.html")
    cases = [
        (["--interval=5"], "Option --interval: "),
        (["--interval=0ms"], "Option --interval: "),
        (["--bins=0"], "Option --bins: "),
        (["--width=0"], "Option --width: "),
        (["--width=1073741825"], "Option --width: "),
        (["--frames=2x"], "Option --frames: "),
        (["--frames=1s", "--to-ms=5"], "Option --to-ms: not with --frames"),
        (["--from-ms=9", "--to-ms=5"], "Option --from-ms: 9 is greater than --to-ms 5"),
        (["--net"], "Unknown option --net"),
        # Only the read can tell: the span of the time tags holds more than a million.
        (["--interval=1ms"], "Option --interval: more than 1000000 intervals of 1 ms over the selection's span"),
    ]
    write_words(os.path.join(tmp, "wide.pkt"), [0x80000000, 0x40000001, 0x80000000 | 2000000])
    for options, line in cases:
        target = os.path.join(tmp, "wide.pkt") if options == ["--interval=1ms"] else src
        with open(out, "wb") as f:
            f.write(b"old")
        r = subprocess.run(EMULATOR + [PKTREPORT] + options + [target, out], capture_output=True)
        text = r.stdout.decode().replace("\r\n", "\n")
        if r.returncode != 1 or not text.startswith(line) or not text.endswith(
                " in_file_name out_file_name\nTry '" + text.split("Try '")[-1].split("'")[0] +
                "' for more information.\n") or "\nusage: " not in text:
            fail(f"{options}: {r.returncode} {text!r}")
        if page_of(out) != b"old" or sorted(os.listdir(tmp)).count("bad.html") != 1 or any(
                n.startswith(".bad.html.") for n in os.listdir(tmp)):
            fail(f"{options}: the output was touched")


def check_fingerprint(tmp):
    """The same bytes on every target: the page of the pattern and of a small acquisition with
    frames and an image, the embedded chart library (which Debian's package fixes) left out."""
    dygraphs = page_of(DYGRAPHS_JS)
    dygraphs = re.sub(rb"\n?//# sourceMappingURL=[^\n]*", b"", dygraphs)
    run(PKTGEN, ["--acquisition=1", "--rate=2000", "--seed=7", os.path.join(tmp, "small.pkt")])
    for name, options, want in (
            ("pattern.pkt", [], "e7ba5524c6b271d41be0de2f96ecda0527b36e6493e2a974cb790315dcd10b69"),
            ("small.pkt", ["--frames=4x200ms", "--width=32"], "272494c95d50e5a91c16b428d7a414e65be72322f39930f82159199afaa67299")):
        os.chdir(tmp)
        out = "fingerprint.html"
        run(PKTREPORT, options + [name, out])
        page = page_of(out)
        if page.count(dygraphs) != 1:
            fail(f"{name}: the page does not embed dygraphs as its package installs it")
        got = hashlib.sha256(page.replace(dygraphs, b"")).hexdigest()
        if got != want:
            fail(f"{name} {options}: fingerprint {got}, not {want}")
        if b"\r" in page:
            fail(f"{name}: a carriage return in the page")


if __name__ == "__main__":
    main()
