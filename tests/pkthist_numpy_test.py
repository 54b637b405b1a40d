"""pkthist's arrays as numpy.load reads them, with and without mmap_mode, against an oracle written
in numpy from the format's definition: random files of every kind of packet, whole and in frames.

    pkthist_numpy_test.py [EMULATOR...] PKTHIST

Run by the test suite with Debian's python3 and its numpy.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

PKTHIST = sys.argv[1:]  # the program, through its emulator where it has one
failures = []


def check(what, got, want):
    if not (np.array_equal(got, want) and got.dtype == want.dtype and got.shape == want.shape):
        failures.append(f"{what}: got {got.dtype} {got.shape} {got!r:.200}, want {want.dtype} {want.shape}")


def random_file(rng, path, n, tags_every, max_ba):
    """Events with random prompts and ba below max_ba, and every few packets a tag of each kind, the
    time tags rising by 0 to 3 ms and now and then stepping back."""
    words = (rng.integers(0, 2, n, dtype=np.uint32) << 30) | rng.integers(0, max_ba, n, dtype=np.uint32)
    ms = np.cumsum(rng.integers(0, 4, n // tags_every + 1)).astype(np.uint32)
    ms[::17] = ms[::17] // 2  # steps back
    positions = np.arange(0, n, tags_every)
    words[positions] = 0x80000000 | ms[: positions.size]
    words[positions[1::3] + 1] = 0xC4000000 | rng.integers(0, 1 << 20, positions[1::3].size, dtype=np.uint32)
    words[positions[2::5] + 1] = 0xBC000000 | 7
    words[positions[3::7] + 1] = 0xE0000000
    words.astype("<u4").tofile(path)
    return words


def oracle(words, bins, net):
    """pkthist's array from the definition: the events (bit 31 clear), by ba below bins, prompts in
    row 0 and delayeds in row 1; with net, prompts minus delayeds."""
    events = words[(words >> 31) == 0]
    ba = (events & 0x3FFFFFFF).astype(np.int64)
    prompt = (events >> 30) & 1
    inside = ba < bins
    prompts = np.bincount(ba[inside & (prompt == 1)], minlength=bins)[:bins]
    delayeds = np.bincount(ba[inside & (prompt == 0)], minlength=bins)[:bins]
    if net:
        return (prompts - delayeds).astype("<i4")
    return np.stack([prompts, delayeds]).astype("<u4")


def frame_words(words, start, end, after):
    """The packets of frame [start, end) searched from position `after`: from the first time tag
    with ms >= start up to the first from there with ms >= end; and where the next search starts."""
    is_time = (words >> 29) == 4
    ms = words & 0x1FFFFFFF
    candidates = np.nonzero(is_time[after:] & (ms[after:] >= start))[0]
    if candidates.size == 0:
        return words[:0], words.size
    p = after + candidates[0]
    if ms[p] >= end:
        return words[:0], p
    ends = np.nonzero(is_time[p:] & (ms[p:] >= end))[0]
    q = p + ends[0] if ends.size else words.size
    return words[p:q], q


def run(args):
    result = subprocess.run(PKTHIST + args, capture_output=True, text=True)
    if result.returncode != 0:
        failures.append(f"{args}: status {result.returncode}: {result.stdout}")
    return result.stdout


def main():
    rng = np.random.default_rng(20261219)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "in.pkt")
        words = random_file(rng, path, 300000, 97, 5000)
        largest = int((words[(words >> 31) == 0] & 0x3FFFFFFF).max())
        for options, bins, net in (([], largest + 1, False), (["--net"], largest + 1, True),
                                   (["--bins=4096"], 4096, False), (["--bins=4096", "--net"], 4096, True),
                                   (["--bins=9000"], 9000, False)):
            out = os.path.join(tmp, "out.npy")
            run(options + [path, out])
            want = oracle(words, bins, net)
            check(f"{options}", np.load(out), want)
            check(f"{options}, mmap_mode", np.load(out, mmap_mode="r"), want)
            with open(out, "rb") as f:
                header = f.read(10)
                if header[:8] != b"\x93NUMPY\x01\x00" or (10 + int.from_bytes(header[8:10], "little")) % 64:
                    failures.append(f"{options}: the data do not start at a multiple of 64 bytes")
        # Frames of 20 ms from 100 ms, a gap of 15 ms among them, as the frames' rule has them.
        pattern = os.path.join(tmp, "f%03d.npy")
        run(["--bins=5000", "--from-ms=100", "--frames=3x20ms,0x15ms,4x20ms", path, pattern])
        after, start, number = 0, 100, 0
        for count, duration in ((3, 20), (0, 15), (4, 20)):
            for _ in range(max(count, 1)):
                part, after = frame_words(words, start, start + duration, after)
                start += duration
                if count:
                    number += 1
                    check(f"frame {number}", np.load(pattern % number), oracle(part, 5000, False))
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("every array as numpy's oracle has it")


if __name__ == "__main__":
    main()
