// The packet file format: one 32-bit word per packet, stored least significant byte first.
//
// Bit 31 tells the two families apart: 0 is an event, 1 is a tag. The tag kinds are told apart by
// fixed patterns in their top bits:
//
//   EVENT                 bit 31 = 0            bit 30 prompt, bits 29..0 ba
//   TAG32_ElapsedTime     bits 31..29 = 100     bits 28..0 ms
//   TAG32_HorizBedPos     top byte 0xC4         bits 19..0 hbp, 20-bit two's complement
//   TAG32_LostEventTally  bits 31..26 = 101111  bits 19..0 lost
//   TAG32_Other           any other tag         nothing
//
// The bits between a tag's pattern and its field carry nothing: encoders write them as 0, the
// decoder ignores them.
//
// Everything here is a pure function of its arguments except pkt_put and pkt_get, which move one
// packet to or from a stdio stream. Nothing here prints, exits or allocates.
#ifndef PACKET_PACKET_H
#define PACKET_PACKET_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

using PacketWord = std::uint32_t;

enum PacketKind {
    EVENT,
    TAG32_ElapsedTime,
    TAG32_HorizBedPos,
    TAG32_LostEventTally,
    TAG32_Other,
};

// The decoded view of one packet. Fields that do not belong to `kind` are 0; `ew1` is always the
// word as read.
struct PacketFields {
    PacketKind kind;
    std::uint32_t ew1;
    std::uint32_t prompt;  // EVENT: 0 or 1
    std::uint32_t ba;      // EVENT: 0 to 0x3FFFFFFF
    std::uint32_t ms;      // TAG32_ElapsedTime: 0 to 0x1FFFFFFF
    std::uint32_t hbp;     // TAG32_HorizBedPos: the raw 20-bit field
    std::int32_t hbp_se;   // TAG32_HorizBedPos: hbp sign-extended from bit 19
    std::uint32_t lost;    // TAG32_LostEventTally: 0 to 0xFFFFF
};

// The layout, named once. A kind's pattern is what its identifying bits hold after the shift and
// mask given beside it.
constexpr std::uint32_t PKT_TAG_BIT = 0x80000000u;  // bit 31: 0 event, 1 tag
constexpr unsigned PKT_PROMPT_SHIFT = 30;
constexpr std::uint32_t PKT_PROMPT_MASK = 0x1u;
constexpr std::uint32_t PKT_BA_MASK = 0x3FFFFFFFu;

constexpr unsigned PKT_MS_ID_SHIFT = 28;  // bits 31..29, read as the top hex digit without bit 28
constexpr std::uint32_t PKT_MS_ID_MASK = 0xEu;
constexpr std::uint32_t PKT_MS_ID = 0x8u;
constexpr std::uint32_t PKT_MS_TAG = 0x80000000u;
constexpr std::uint32_t PKT_MS_MASK = 0x1FFFFFFFu;

constexpr unsigned PKT_TOP_BYTE_SHIFT = 24;
constexpr std::uint32_t PKT_HBP_ID = 0xC4u;  // the whole top byte
constexpr std::uint32_t PKT_HBP_TAG = 0xC4000000u;
constexpr std::uint32_t PKT_HBP_MASK = 0xFFFFFu;
constexpr std::uint32_t PKT_HBP_SIGN = 0x80000u;  // bit 19
constexpr std::int32_t PKT_HBP_SPAN = 0x100000;   // 2^20: a negative hbp_se is hbp minus this

constexpr std::uint32_t PKT_LOST_ID_MASK = 0xFCu;  // top byte without its two low bits
constexpr std::uint32_t PKT_LOST_ID = 0xBCu;
constexpr std::uint32_t PKT_LOST_TAG = 0xBC000000u;
constexpr std::uint32_t PKT_LOST_MASK = 0xFFFFFu;

constexpr unsigned PKT_BYTES = 4;  // a packet on file

namespace pkt_detail {

// The word whose bytes, least significant first, are b[0..3], whatever the host's byte order.
inline PacketWord le32(const unsigned char *b)
{
    return static_cast<PacketWord>(b[0]) | (static_cast<PacketWord>(b[1]) << 8) |
           (static_cast<PacketWord>(b[2]) << 16) | (static_cast<PacketWord>(b[3]) << 24);
}

// One byte of `stream` or EOF, without taking the stream's lock where the C library offers that.
inline int get_byte(std::FILE *stream)
{
#if defined(__unix__) || defined(__APPLE__)
    return getc_unlocked(stream);
#elif defined(_WIN32)
    return _getc_nolock(stream);
#else
    return std::getc(stream);
#endif
}

}  // namespace pkt_detail

// Encoders. Each keeps only as many low bits of a value as its field has, silently; none fails.

// An event: bit 0 of `prompt` at bit 30, `ba` in bits 29..0. Bit 31 is always 0.
inline PacketWord pkt_make_event(std::uint32_t prompt, std::uint32_t ba)
{
    return ((prompt & PKT_PROMPT_MASK) << PKT_PROMPT_SHIFT) | (ba & PKT_BA_MASK);
}

// An elapsed-time tag carrying the low 29 bits of `ms`.
inline PacketWord pkt_make_elapsed_time(std::uint32_t ms)
{
    return PKT_MS_TAG | (ms & PKT_MS_MASK);
}

// A bed-position tag carrying the low 20 bits of `pos` in two's complement: -1 gives 0xC40FFFFF.
inline PacketWord pkt_make_horiz_bed_pos(std::int32_t pos)
{
    return PKT_HBP_TAG | (static_cast<std::uint32_t>(pos) & PKT_HBP_MASK);
}

// A lost-event tally carrying the low 20 bits of `lost`, always with top byte 0xBC.
inline PacketWord pkt_make_lost_event_tally(std::uint32_t lost)
{
    return PKT_LOST_TAG | (lost & PKT_LOST_MASK);
}

// The kind of any word. The three tag patterns exclude one another.
inline PacketKind pkt_classify(PacketWord w)
{
    if ((w & PKT_TAG_BIT) == 0)
        return EVENT;
    if (((w >> PKT_MS_ID_SHIFT) & PKT_MS_ID_MASK) == PKT_MS_ID)
        return TAG32_ElapsedTime;
    if ((w >> PKT_TOP_BYTE_SHIFT) == PKT_HBP_ID)
        return TAG32_HorizBedPos;
    if (((w >> PKT_TOP_BYTE_SHIFT) & PKT_LOST_ID_MASK) == PKT_LOST_ID)
        return TAG32_LostEventTally;
    return TAG32_Other;
}

// The kind and fields of any word; every word decodes, bits that carry nothing are ignored.
// Defined here, like the encoders, so that a caller's loop sees through it and keeps only the
// fields it uses.
inline PacketFields pkt_decode(PacketWord w)
{
    PacketFields f{};
    f.kind = pkt_classify(w);
    f.ew1 = w;
    switch (f.kind) {
    case EVENT:
        f.prompt = (w >> PKT_PROMPT_SHIFT) & PKT_PROMPT_MASK;
        f.ba = w & PKT_BA_MASK;
        break;
    case TAG32_ElapsedTime:
        f.ms = w & PKT_MS_MASK;
        break;
    case TAG32_HorizBedPos:
        f.hbp = w & PKT_HBP_MASK;
        // Sign-extend from bit 19 by arithmetic, not by converting a wide unsigned to signed.
        f.hbp_se = static_cast<std::int32_t>(f.hbp) - ((f.hbp & PKT_HBP_SIGN) != 0 ? PKT_HBP_SPAN : 0);
        break;
    case TAG32_LostEventTally:
        f.lost = w & PKT_LOST_MASK;
        break;
    case TAG32_Other:
        break;
    }
    return f;
}

// Writes the 4 bytes of `w` to `stream`, least significant first, whatever the host's byte order.
// Returns true only when the stream accepted all 4 (a buffered stream may still fail later, on
// flush or close, which the caller must check).
bool pkt_put(std::FILE *stream, PacketWord w);

// Writes words[0..n) to `stream`, each least significant byte first, whatever the host's byte
// order. Returns true only when the stream accepted all 4 n bytes (as pkt_put, a buffered stream
// may still fail on flush or close). For long runs of packets: one call per block.
bool pkt_put_many(std::FILE *stream, const PacketWord *words, std::size_t n);

// Reads the next 4 bytes of `stream` into `*w`, least significant first. Returns true only when all
// 4 were read; false at the end of the data, after a tail of 1 to 3 bytes (consumed and lost) or on
// a read error, which the caller tells apart with ferror(). Like getc_unlocked it takes no lock on
// the stream: a stream shared between threads needs the caller's flockfile(). Defined here because
// it is the inner loop of every reader: inline, each byte is a few instructions while the stream's
// buffer lasts.
inline bool pkt_get(std::FILE *stream, PacketWord *w)
{
    // Where the C library's FILE shows its read buffer, 4 waiting bytes are taken at once: exactly
    // what four unlocked getc calls do there, with one check instead of four. glibc's getc_unlocked
    // reads _IO_read_ptr and _IO_read_end (uClibc-ng defines __GLIBC__ but not these fields);
    // mingw-w64's msvcrt _getc_nolock is a macro over _ptr and _cnt (its UCRT hides them).
#if defined(__GLIBC__) && !defined(__UCLIBC__)
    if (stream->_IO_read_end - stream->_IO_read_ptr >= static_cast<std::ptrdiff_t>(PKT_BYTES)) {
        *w = pkt_detail::le32(reinterpret_cast<const unsigned char *>(stream->_IO_read_ptr));
        stream->_IO_read_ptr += PKT_BYTES;
        return true;
    }
#elif defined(__MINGW32__) && !defined(_UCRT)
    if (stream->_cnt >= static_cast<int>(PKT_BYTES)) {
        *w = pkt_detail::le32(reinterpret_cast<const unsigned char *>(stream->_ptr));
        stream->_ptr += PKT_BYTES;
        stream->_cnt -= static_cast<int>(PKT_BYTES);
        return true;
    }
#endif
    unsigned char b[PKT_BYTES];
    for (unsigned char &byte : b) {
        const int c = pkt_detail::get_byte(stream);
        if (c == EOF)
            return false;
        byte = static_cast<unsigned char>(c);
    }
    *w = pkt_detail::le32(b);
    return true;
}

// Reads up to `max` packets from `stream` into `words`, each least significant byte first, and
// returns how many whole packets it read. For long runs of packets: one call per block instead of
// one pkt_get per packet. `max` must be below SIZE_MAX / 4. Like fread, it waits until `max` packets
// or the end of the data have come; for a stream whose data may still be coming, ask only for what
// its buffer holds. A count below `max` means that the data ended or that a read failed; then
// `*tail`, unless `tail` is null, is the number of bytes, 0 to 3, read after the last whole packet:
// they are no packet, and are consumed. A file is read to its end thus:
//
//     for (;;) {
//         const std::size_t n = pkt_get_many(f, words, max, &tail);
//         use(words, n);
//         if (n < max)  // the end of the data, or a read error: ask no more, or tail would be lost
//             break;
//     }
//     if (std::ferror(f)) ...   // a read error; otherwise the data ended, `tail` bytes after the last packet
std::size_t pkt_get_many(std::FILE *stream, PacketWord *words, std::size_t max, unsigned *tail);

#endif
