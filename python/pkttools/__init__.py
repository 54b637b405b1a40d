"""pkttools: files of 32-bit event and tag packets as numpy arrays, read by the engine of the
programs pktdump, pktcut and pkthist.

A packet file is a bare sequence of 4-byte packets, least significant byte first; each is an event
(a prompt flag and a bin address, ba) or a tag: an elapsed time in ms (TAG32_ElapsedTime), a bed
position (TAG32_HorizBedPos), a tally of lost events (TAG32_LostEventTally), or a tag of no known
kind (TAG32_Other). See packet(5).

Every reader takes the same selection keywords, meaning what pktdump's options mean, applied in the
same order: the range cuts the file by position, the time window applies inside it.

    skip=0         packets passed over first (a seek in a regular file)
    count=None     at most this many packets read after them, every kind counted
    from_ms=None   the window opens at the first TAG32_ElapsedTime with ms >= from_ms
    to_ms=None     and ends before the first from its start on with ms > to_ms
    bisect=False   the window's ends found by bisection (a regular file): where the time tags
                   never step back, the same result as reading

A path is a str, bytes or os.PathLike. A file that cannot be opened raises OSError (its subclass
for the errno, FileNotFoundError say, with the filename), a directory IsADirectoryError, a read
error OSError; a bad keyword value ValueError (a wrong type TypeError), naming the keyword and
saying what is wrong. Arrays are numpy's own, filled in place while the GIL is released; a result
is whole or an exception is raised, never a part of it.

Over many files and many machines, the same readers run on Dask: see pkttools.dask, which is
imported only when asked for (import pkttools.dask; it needs Dask, pandas and distributed).

    >>> import pkttools, pandas
    >>> s = pkttools.summary("run.pkt")                         # what the file holds
    >>> e = pandas.DataFrame(pkttools.events("run.pkt", from_ms=30000, to_ms=30999))
    >>> r = pkttools.rates("run.pkt", 1000)                     # the count rate, second by second
"""
from . import _pkttools

__version__ = _pkttools.version

# The kinds of packets, the integers of PacketKind.
EVENT = _pkttools.EVENT
TAG32_ElapsedTime = _pkttools.TAG32_ElapsedTime
TAG32_HorizBedPos = _pkttools.TAG32_HorizBedPos
TAG32_LostEventTally = _pkttools.TAG32_LostEventTally
TAG32_Other = _pkttools.TAG32_Other

__all__ = [
    "EVENT", "TAG32_ElapsedTime", "TAG32_HorizBedPos", "TAG32_LostEventTally", "TAG32_Other",
    "summary", "events", "tags", "words", "rates", "histogram", "iterate",
    "decode", "classify", "make_event", "make_elapsed_time", "make_horiz_bed_pos",
    "make_lost_event_tally", "write",
]


def summary(path, *, kinds=None, skip=0, count=None, from_ms=None, to_ms=None, bisect=False):
    """The numbers of pktdump --summary for the selection, as a dict.

    Keys: "file" (the path as given, as str), "packets" (whole packets of the selection, every
    kind), "bytes" (4 * packets + tail_bytes), "tail_bytes" (the 1 to 3 bytes after the last whole
    packet where the data ended inside the selection, else 0), and one key per kind shown, named as
    in the listing, each a dict:

        EVENT                 {count, prompt0, prompt1}
        TAG32_ElapsedTime     {count, first_ms, last_ms, steps_back}
        TAG32_HorizBedPos     {count, first, last, min, max}      (of hbp_se)
        TAG32_LostEventTally  {count, first, last, max, sum}
        TAG32_Other           {count}

    A kind counted 0 has {"count": 0} alone. kinds: a list of the names pktdump takes ("event",
    "time", "position", "tally", "other" or the listing's) or of the kind constants: the kinds
    shown; by default all five. "file", "packets" and "bytes" always count every kind.
    """
    return _pkttools.summary(path, kinds=kinds, skip=skip, count=count, from_ms=from_ms, to_ms=to_ms,
                             bisect=bisect)


def events(path, *, skip=0, count=None, from_ms=None, to_ms=None, bisect=False):
    """The events of the selection, as a dict of numpy arrays of one length, one element an event:

        "pkt_cnt"  int64   its position in the file, from 1
        "prompt"   uint8   1 or 0
        "ba"       uint32  its bin address
        "ms"       int32   the ms of the last TAG32_ElapsedTime before it in the file, looked for
                           before the selection's start where needed; -1 where there is none
    """
    return _pkttools.events(path, skip=skip, count=count, from_ms=from_ms, to_ms=to_ms, bisect=bisect)


def tags(path, *, kinds=None, skip=0, count=None, from_ms=None, to_ms=None, bisect=False):
    """The tags of the selection, as a dict of numpy arrays of one length, one element a tag:

        "pkt_cnt"  int64   its position in the file, from 1
        "kind"     uint8   its kind (TAG32_ElapsedTime ... TAG32_Other)
        "ew1"      uint32  the word as read
        "value"    int64   ms, hbp_se or lost by its kind; 0 for TAG32_Other

    kinds: as summary's, tags only; by default the four tag kinds.
    """
    return _pkttools.tags(path, kinds=kinds, skip=skip, count=count, from_ms=from_ms, to_ms=to_ms,
                          bisect=bisect)


def words(path, *, skip=0, count=None, from_ms=None, to_ms=None, bisect=False):
    """The selected packets as they are, (first, array): a uint32 array of the words, and the
    pkt_cnt of its first element (0 when it is empty). The selection is one run of consecutive
    packets; a regular file's part past the window's start is read straight into the array.
    """
    return _pkttools.words(path, skip=skip, count=count, from_ms=from_ms, to_ms=to_ms, bisect=bisect)


def rates(path, interval_ms, *, skip=0, count=None, from_ms=None, to_ms=None, bisect=False):
    """The count-rate table of pktdump --rates, as a dict of numpy arrays, a row an element.

    interval_ms: the intervals' width, from 1. A row is a stretch of the selection that lies in one
    interval [k * interval_ms, (k + 1) * interval_ms), by the ms of the last TAG32_ElapsedTime at or
    before each packet (packets before the first time tag: -1 and -1); a new row starts wherever the
    interval changes. Columns: "start_ms", "end_ms", "packets", "prompts", "delayeds", "lost"
    (int64), and "position" (float64: the hbp_se of the last TAG32_HorizBedPos at or before the
    row's last packet in the selection, NaN before any).
    """
    return _pkttools.rates(path, interval_ms, skip=skip, count=count, from_ms=from_ms, to_ms=to_ms,
                           bisect=bisect)


def histogram(path, *, bins=None, frames=None, net=False, skip=0, count=None, from_ms=None, to_ms=None,
              bisect=False):
    """pkthist's array: the events of the selection counted per bin address.

    By default shape (2, bins), row 0 the prompts and row 1 the delayeds, uint32 (uint64 for 2^32
    events or more); with net=True shape (bins,), prompts minus delayeds, int32 (int64 from 2^31
    events). bins: the arrays' length, 1 to 2^30, events with ba of bins or more counted in none;
    by default 1 + the largest ba selected, found by a first pass (a regular file only). frames:
    pkthist's SPEC string ("6x10s,4x60s", "@FILE"): a list of arrays then, one per frame, the first
    frame starting at from_ms (default 0); to_ms is not taken with frames.
    """
    return _pkttools.histogram(path, bins=bins, frames=frames, net=net, skip=skip, count=count,
                               from_ms=from_ms, to_ms=to_ms, bisect=bisect)


def iterate(path, what="events", *, step=1_000_000, kinds=None, skip=0, count=None, from_ms=None, to_ms=None,
            bisect=False):
    """Yields the results of events(), tags() or words() (what: "events", "tags", "words") for
    consecutive runs of at most step packets of the selection, packets of every kind counted (those
    passed over by the range or before the window do not count), runs with nothing to yield skipped.
    Put end to end they equal one call's result exactly (an event's ms carried across runs); memory
    stays bounded by step. kinds: as tags', with what="tags" only.
    """
    parts = _pkttools.iterate(path, what, step=step, kinds=kinds, skip=skip, count=count, from_ms=from_ms,
                              to_ms=to_ms, bisect=bisect)
    while True:
        part = parts.next()
        if part is None:
            return
        yield part


def decode(words):
    """The fields of each word (any array of uint32, or what converts to one), as a dict of arrays:
    "kind" (uint8), "ew1", "prompt", "ba", "ms", "hbp" (uint32), "hbp_se" (int32), "lost" (uint32);
    fields that do not belong to a word's kind are 0.
    """
    return _pkttools.decode(words)


def classify(words):
    """The kind of each word, a uint8 array."""
    return _pkttools.classify(words)


def make_event(prompt, ba):
    """Events of these prompts and bin addresses (arrays or scalars, broadcast): bit 0 of prompt at
    bit 30, the low 30 bits of ba; values too wide are cut to their field's width."""
    return _pkttools.make_event(prompt, ba)


def make_elapsed_time(ms):
    """Elapsed-time tags carrying the low 29 bits of ms."""
    return _pkttools.make_elapsed_time(ms)


def make_horiz_bed_pos(pos):
    """Bed-position tags carrying the low 20 bits of pos in two's complement (-1 gives 0xC40FFFFF)."""
    return _pkttools.make_horiz_bed_pos(pos)


def make_lost_event_tally(lost):
    """Lost-event tallies carrying the low 20 bits of lost."""
    return _pkttools.make_lost_event_tally(lost)


def write(path, words):
    """Creates or replaces the packet file at path with the words (an array of uint32, or what
    converts to one), least significant byte first; written under a temporary name in its directory
    and renamed once complete, so that a failure leaves the old file as it was."""
    _pkttools.write(path, words)


_SELECTION = """
    Selection: skip=0 packets passed over first (a seek in a regular file); count=None, at most
    this many packets read after them, every kind counted; from_ms=None, the window opens at the
    first TAG32_ElapsedTime in the range with ms >= from_ms; to_ms=None, it ends before the first
    from there with ms > to_ms; bisect=False, the window's ends found by bisection in a regular file
    (the same result as reading where the time tags never step back). from_ms and to_ms are 0 to
    536870911.

    Errors: OSError (FileNotFoundError, PermissionError, IsADirectoryError...) where the file
    cannot be opened or read; ValueError (TypeError for a wrong type) for a bad keyword value,
    naming the keyword. No partial result is ever returned.
    """
for _reader in (summary, events, tags, words, rates, histogram, iterate):
    _reader.__doc__ += _SELECTION
del _reader
