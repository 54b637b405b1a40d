#include "pktdump/dump.h"

#include <cstddef>

#include "packet/io.h"
#include "packet/packet.h"
#include "pktdump/line.h"

// Large enough that a listing costs few system calls, small enough to stay in cache.
static constexpr std::size_t BLOCK = std::size_t{256} * 1024;

static bool write_block(std::FILE *out, const char *buf, std::size_t len)
{
    return std::fwrite(buf, 1, len, out) == len;
}

// With `live`, the lines made so far are written out whenever the next packet is not yet in the
// input's buffer, since reading it may wait for data still to come; otherwise only whole blocks
// leave. The two loops are compiled apart, so a file's loop carries no check for it.
template <bool live>
static DumpResult dump_loop(std::FILE *in, std::FILE *out)
{
    char buf[BLOCK + LINE_CAP];
    std::size_t len = 0;
    // The count of the packet about to be read. It is stepped right after its line is made, not
    // right before the next: the digits it changes are then long in memory when the next line reads
    // them back whole, where reading them at once would stall on the byte just stored.
    LineCount count;
    line_count_set(&count, 1);
    PacketWord word;
    for (;;) {
        if (live && len > 0 && pkt_io_waiting(in) < PKT_BYTES) {
            if (!write_block(out, buf, len) || std::fflush(out) != 0)
                return DUMP_WRITE_ERROR;
            len = 0;
        }
        if (!pkt_get(in, &word))
            break;
        len += line_format(buf + len, &count, pkt_decode(word));
        line_count_step(&count);
        if (len >= BLOCK) {
            // Stop at once: a dead output must not make us read a long file to its end.
            if (!write_block(out, buf, len))
                return DUMP_WRITE_ERROR;
            len = 0;
        }
    }
    if (!write_block(out, buf, len) || std::fflush(out) != 0)
        return DUMP_WRITE_ERROR;
    return std::ferror(in) ? DUMP_READ_ERROR : DUMP_OK;
}

DumpResult dump_packets(std::FILE *in, std::FILE *out, PktInput input)
{
    return input == PKT_LIVE ? dump_loop<true>(in, out) : dump_loop<false>(in, out);
}

static bool is_whole_listing(const DumpSelection &s)
{
    return s.skip == 0 && s.count == PKT_NO_LIMIT && s.from_ms == PKT_NO_MS && s.to_ms == PKT_NO_MS &&
           s.kinds == PKT_KINDS_KNOWN && !s.summary && s.rates_ms == 0;
}

int dump_run(std::FILE *in, const char *name, std::FILE *out, std::FILE *err, PktInput input,
             const DumpSelection &selection)
{
    // Without a selection, the listing's own loop, the fastest there is for it.
    const DumpResult r =
        is_whole_listing(selection) ? dump_packets(in, out, input) : dump_selected(in, name, out, input, selection);
    // An unbuffered `out` fails at the message itself, a buffered one when closing flushes it.
    const bool said = r != DUMP_READ_ERROR || std::fprintf(out, "Read error %s%s", name, LINE_END) >= 0;
    const bool closed = std::fclose(out) == 0;
    if (r == DUMP_WRITE_ERROR || !said || !closed) {
        std::fputs("Write error standard output\n", err);
        return 1;
    }
    return r == DUMP_OK ? 0 : 1;
}
