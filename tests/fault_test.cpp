// Fault injection: streams that fail at every byte position, for both programs' runs. However an
// I/O fault comes, the run ends in status 1 with its error line, and never reports success.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cut_properties.h"
#include "pktcut/cut.h"
#include "pktdump/dump.h"
#include "pktgen/gen.h"
#include "pkthist/hist.h"
#if defined(PKTREPORT_PATH)
#include "pktreport/assets.h"
#include "pktreport/report.h"
#endif
#include "proc.h"
#include "properties.h"
#include "streams.h"

namespace {

const std::string data_dir = TEST_DATA_DIR;
const std::string summary = " number of 64-bit packets output: 41 file size: a4\n";

#define SKIP_WITHOUT_MEMORY_STREAMS()                                                 \
    do {                                                                              \
        if (!memory_streams_available)                                                \
            GTEST_SKIP() << "the C library has no stdio streams over memory to fail"; \
    } while (0)

const PktInput inputs[] = {PKT_FILE, PKT_LIVE};

// The lines of a report that name an error: a run stops at its first failure, so one at most.
int error_lines(const std::string &report)
{
    int n = 0;
    for (std::size_t at = report.find(" error "); at != std::string::npos; at = report.find(" error ", at + 1))
        ++n;
    return n;
}

std::string to_hex(std::uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// How a stream buffers: each packet straight through, a buffer that splits packets, the default.
const int no_buffer = 0, tiny_buffer = 3, default_buffer = -1;
const int bufferings[] = {no_buffer, tiny_buffer, default_buffer};

void set_buffering(std::FILE *f, int mode, std::vector<char> *storage)
{
    if (mode == no_buffer) {
        std::setvbuf(f, nullptr, _IONBF, 0);
    } else if (mode > 0) {
        storage->resize(static_cast<std::size_t>(mode));
        std::setvbuf(f, storage->data(), _IOFBF, storage->size());
    }
}

struct Outcome {
    int status;
    std::string out, err;
};

Outcome gen_with_file_failing_at(std::size_t k, int buffering, std::string *file)
{
    std::vector<char> buf;
    std::FILE *f = memory_writer(file, k);
    set_buffering(f, buffering, &buf);
    Outcome r;
    std::FILE *out = memory_writer(&r.out);
    std::FILE *err = memory_writer(&r.err);
    r.status = gen_run(f, "out.pkt", out, err);
    std::fclose(err);
    return r;
}

TEST(Fault, PktgenFailsAtEveryByteOfItsFile)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    const std::string golden = read_file(data_dir + "/pattern.pkt");
    for (int buffering : bufferings) {
        for (std::size_t k = 0; k <= golden.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "fail at byte " << k << ", buffering " << buffering);
            std::string file;
            const Outcome r = gen_with_file_failing_at(k, buffering, &file);
            if (k < golden.size()) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "Write error out.pkt\n");
            } else {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, summary);
            }
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(file, golden.substr(0, file.size())) << "what was written stays, in order";
        }
    }
}

// gen_pattern's own answer, which gen_run turns into the error line: exactly -1 once a write is
// refused, whichever write that is, and the count of packets when none is. A stream opened only for
// reading refuses every write on any host; memory streams fail at each byte where there are some.
TEST(Fault, GenPatternReturnsMinusOneAtARefusedWrite)
{
    TempDir dir;
    write_file(dir.file("read-only"), "");
    std::FILE *read_only = std::fopen(dir.file("read-only").c_str(), "rb");
    ASSERT_NE(read_only, nullptr);
    std::setvbuf(read_only, nullptr, _IONBF, 0);
    EXPECT_EQ(gen_pattern(read_only), -1);
    std::fclose(read_only);

    if (!memory_streams_available)
        return;
    for (std::size_t k = 0; k <= 164; ++k) {
        std::string file;
        std::FILE *f = memory_writer(&file, k);
        std::setvbuf(f, nullptr, _IONBF, 0);  // each packet reaches the stream at once
        EXPECT_EQ(gen_pattern(f), k < 164 ? -1 : 41) << "fail at byte " << k;
        std::fclose(f);
    }
}

// An acquisition written in blocks of 65536 packets, its file failing at bytes on both sides of the
// blocks' edges, and at its first and last: exactly -1 and a write error every time, and what was
// written is the acquisition's start, in order; the run that never fails writes it all.
TEST(Fault, AnAcquisitionFailsAtItsWriteBlocks)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    const GenAcquisition acq = {2, 100000, 0, 5};  // about 200,000 packets: three blocks and a part
    std::string whole;
    std::FILE *f = memory_writer(&whole);
    const std::int64_t written = gen_acquisition(f, acq);
    std::fclose(f);
    ASSERT_EQ(static_cast<std::size_t>(written) * 4, whole.size());
    ASSERT_GT(whole.size(), std::size_t{3} * 262144);
    const std::size_t size = whole.size();
    for (const std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{262143},
                                std::size_t{262144}, std::size_t{262145}, std::size_t{786432}, size - 1, size}) {
        for (int buffering : bufferings) {
            SCOPED_TRACE(testing::Message() << "fail at byte " << k << ", buffering " << buffering);
            std::string file, out, err;
            std::vector<char> buf;
            std::FILE *file_stream = memory_writer(&file, k);
            set_buffering(file_stream, buffering, &buf);
            std::FILE *out_stream = memory_writer(&out);
            std::FILE *err_stream = memory_writer(&err);
            const int status = gen_run(file_stream, "out.pkt", out_stream, err_stream, &acq);
            std::fclose(err_stream);
            EXPECT_EQ(status, k < size ? 1 : 0);
            EXPECT_EQ(out, k < size ? std::string("Write error out.pkt\n")
                                    : " number of 64-bit packets output: " + std::to_string(written) +
                                          " file size: " + to_hex(static_cast<std::uint64_t>(size)) + "\n");
            EXPECT_EQ(err, "");
            EXPECT_EQ(file, whole.substr(0, file.size())) << "what was written stays, in order";
        }
    }
}

TEST(Fault, PktgenFailsAtEveryByteOfItsLastLine)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    // The summary after a good run, and the error line after a file that refused its first byte.
    struct Line {
        std::size_t file_fails_at;
        std::string text;
        int status;
    };
    const Line lines[] = {{NEVER, summary, 0}, {0, "Write error out.pkt\n", 1}};
    for (const Line &line : lines) {
        for (int buffering : {no_buffer, default_buffer}) {
            for (std::size_t k = 0; k <= line.text.size(); ++k) {
                SCOPED_TRACE(testing::Message() << line.text << "fail at byte " << k << ", buffering " << buffering);
                std::string file, out, err;
                std::vector<char> buf;
                std::FILE *out_stream = memory_writer(&out, k);
                set_buffering(out_stream, buffering, &buf);
                std::FILE *err_stream = memory_writer(&err);
                const int status = gen_run(memory_writer(&file, line.file_fails_at), "out.pkt", out_stream, err_stream);
                std::fclose(err_stream);
                EXPECT_EQ(status, k < line.text.size() ? 1 : line.status);
                EXPECT_EQ(err, k < line.text.size() ? "Write error standard output\n" : "");
                EXPECT_EQ(out, line.text.substr(0, k));
            }
        }
    }
}

Outcome dump_with(std::FILE *in, std::FILE *out, PktInput input)
{
    Outcome r;
    std::FILE *err = memory_writer(&r.err);
    r.status = dump_run(in, "in.pkt", out, err, input);
    std::fclose(in);
    std::fclose(err);
    return r;
}

TEST(Fault, PktdumpFailsAtEveryByteOfItsInput)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    const std::string input = read_file(data_dir + "/pattern.pkt");
    const std::string listing = read_file(data_dir + "/pattern.txt");
    // Every packet of the pattern has a line: the listing so far is the first k / 4 lines.
    std::vector<std::size_t> line_ends{0};
    for (std::size_t i = 0; i < listing.size(); ++i)
        if (listing[i] == '\n')
            line_ends.push_back(i + 1);
    for (const PktInput mode : inputs) {
        for (int buffering : bufferings) {
            for (std::size_t k = 0; k <= input.size(); ++k) {
                SCOPED_TRACE(testing::Message()
                             << "fail at byte " << k << ", buffering " << buffering << ", input " << mode);
                std::vector<char> buf;
                std::FILE *in = memory_reader(input, k);
                set_buffering(in, buffering, &buf);
                std::string out;
                const Outcome r = dump_with(in, memory_writer(&out), mode);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(out, listing.substr(0, line_ends[k / 4]) + "Read error in.pkt\n");
                EXPECT_EQ(r.err, "");
            }
        }
        std::string out;
        EXPECT_EQ(dump_with(memory_reader(input), memory_writer(&out), mode).status, 0) << "no fault, no error";
        EXPECT_EQ(out, listing);
    }
}

TEST(Fault, PktdumpFailsAtEveryByteOfItsOutput)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    // The listing of the whole pattern; and of an input that fails after two packets, their lines
    // and then the error line.
    struct Run {
        std::size_t input_fails_at;
        std::string text;
        int status;
    };
    const std::string input = read_file(data_dir + "/pattern.pkt");
    const std::string listing = read_file(data_dir + "/pattern.txt");
    const std::string two_lines = listing.substr(0, listing.find('\n', listing.find('\n') + 1) + 1);
    const Run runs[] = {{NEVER, listing, 0}, {8, two_lines + "Read error in.pkt\n", 1}};
    for (const Run &run : runs) {
        for (const PktInput mode : inputs) {
            for (int buffering : {no_buffer, default_buffer}) {
                for (std::size_t k = 0; k <= run.text.size(); ++k) {
                    SCOPED_TRACE(testing::Message() << "input failing at " << run.input_fails_at << ", output at " << k
                                                    << ", buffering " << buffering << ", input " << mode);
                    std::string out;
                    std::vector<char> buf;
                    std::FILE *out_stream = memory_writer(&out, k);
                    set_buffering(out_stream, buffering, &buf);
                    const Outcome r = dump_with(memory_reader(input, run.input_fails_at), out_stream, mode);
                    EXPECT_EQ(r.status, k < run.text.size() ? 1 : run.status);
                    EXPECT_EQ(r.err, k < run.text.size() ? "Write error standard output\n" : "");
                    EXPECT_EQ(out, run.text.substr(0, k));
                }
            }
        }
    }
}

TEST(Fault, PktdumpStopsReadingAtTheFirstFailedWriteOfALongListing)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    // Several blocks of output: a failure in the first must leave the rest of the input unread.
    std::string input;
    for (int i = 0; i < 40000; ++i)
        input += std::string("\x05\x00\x00\x00", 4);
    std::string full;
    ASSERT_EQ(dump_with(memory_reader(input), memory_writer(&full), PKT_FILE).status, 0);
    ASSERT_GT(full.size(), 3u * 256 * 1024);
    for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{262143}, std::size_t{262144}, std::size_t{262145},
                          std::size_t{600001}, full.size() - 1}) {
        SCOPED_TRACE(k);
        std::string out;
        std::FILE *in = memory_reader(input);
        Outcome r;
        std::FILE *err = memory_writer(&r.err);
        r.status = dump_run(in, "in.pkt", memory_writer(&out, k), err, PKT_FILE);
        const long read_to = std::ftell(in);
        std::fclose(in);
        std::fclose(err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Write error standard output\n");
        EXPECT_EQ(out, full.substr(0, k));
        if (k < 262144) {
            EXPECT_LT(read_to, static_cast<long>(input.size()) / 2) << "it read on into a dead stream";
        }
    }
}

// A run with a selection, a read error at every byte of its input: what was read before the fault
// is listed or summed up (the oracle of the same options over those whole packets alone), then
// "Read error". The skip is a seek in a file and is read through in live input. A fault past the
// bytes that the selection needs (the range's last packet, or the tag that ends the window) is
// outside it, and the run succeeds.
TEST(Fault, ASelectionFailsAtEveryByteOfItsInput)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    const std::string input = read_file(data_dir + "/pattern.pkt") + std::string("\x01\x02", 2);
    DumpSelection summed = DUMP_WHOLE_LISTING, tallies = summed, range = summed, window = summed;
    summed.summary = true;
    summed.kinds = PKT_KINDS_ALL;
    tallies.kinds = pkt_kind_bit(TAG32_LostEventTally) | pkt_kind_bit(TAG32_Other);
    range.skip = 5;
    range.count = 20;
    window.from_ms = 1;
    window.to_ms = 1;
    window.summary = true;
    window.kinds = PKT_KINDS_ALL;
    struct Run {
        DumpSelection sel;
        std::size_t needs;  // the bytes it reads at most
    };
    for (const Run &run :
         {Run{summed, NEVER}, Run{tallies, NEVER}, Run{range, std::size_t{25} * 4}, Run{window, std::size_t{39} * 4}}) {
        const DumpSelection &sel = run.sel;
        for (const PktInput mode : inputs) {
            for (int buffering : bufferings) {
                for (std::size_t k = 0; k <= input.size(); ++k) {
                    SCOPED_TRACE(testing::Message()
                                 << "fail at byte " << k << ", buffering " << buffering << ", input " << mode
                                 << ", skip " << sel.skip << ", summary " << sel.summary << ", kinds " << sel.kinds);
                    std::vector<char> buf;
                    std::FILE *in = memory_reader(input, k);
                    set_buffering(in, buffering, &buf);
                    std::string out;
                    Outcome r;
                    std::FILE *err = memory_writer(&r.err);
                    r.status = dump_run(in, "in.pkt", memory_writer(&out), err, mode, sel);
                    std::fclose(in);
                    std::fclose(err);
                    if (k < run.needs) {
                        EXPECT_EQ(r.status, 1);
                        EXPECT_EQ(out, reference_selection(input.substr(0, k / 4 * 4), sel, "in.pkt") +
                                           "Read error in.pkt\n");
                    } else {
                        EXPECT_EQ(r.status, 0);
                        EXPECT_EQ(out, reference_selection(input, sel, "in.pkt"));
                    }
                    EXPECT_EQ(r.err, "");
                }
            }
        }
    }
}

// A skip in a file is a seek: the skipped part is never read, so a medium whose start cannot be read
// lists the range after it, with the default buffer and with a stream that splits packets. The
// farthest skip a seek can reach, 2^61 - 1 packets, is sought too: the range past the end is empty.
TEST(Fault, ASkipInAFileDoesNotReadWhatItSkips)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    std::string input;
    for (std::uint32_t i = 1; i <= 10; ++i)  // ten events, ba 1 to 10
        input += std::string{static_cast<char>(i), 0, 0, 0};
    DumpSelection range = DUMP_WHOLE_LISTING;
    range.skip = 5;
    range.count = 3;
    DumpSelection farthest = DUMP_WHOLE_LISTING;
    farthest.skip = (std::int64_t{1} << 61) - 1;
    struct Run {
        DumpSelection sel;
        unsigned long long unreadable;  // the bytes before this one fail to read
        std::string want;
    };
    const Run runs[] = {
        {range, 20,
         " EVENT: pkt_cnt: 6 ew1(h):        6 prompt: 0 ba(h):        6 ba(d):          6\n"
         " EVENT: pkt_cnt: 7 ew1(h):        7 prompt: 0 ba(h):        7 ba(d):          7\n"
         " EVENT: pkt_cnt: 8 ew1(h):        8 prompt: 0 ba(h):        8 ba(d):          8\n"},
        {farthest, (1ull << 63) - 4, ""},
    };
    for (const Run &run : runs) {
        for (int buffering : bufferings) {
            SCOPED_TRACE(testing::Message() << "skip " << run.sel.skip << ", buffering " << buffering);
            std::vector<char> buf;
            std::FILE *in = damaged_start_reader(input, run.unreadable);
            set_buffering(in, buffering, &buf);
            std::string out;
            Outcome r;
            std::FILE *err = memory_writer(&r.err);
            r.status = dump_run(in, "in.pkt", memory_writer(&out), err, PKT_FILE, run.sel);
            std::fclose(in);
            std::fclose(err);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(out, run.want);
            EXPECT_EQ(r.err, "");
        }
    }
}

// Live input is skipped by reading it: a read that fails there, even once and for a reason that
// may pass (EAGAIN), is a read error before anything is listed, never a skip cut short.
TEST(Fault, AReadFailingOnceDuringASkipIsAReadError)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    std::string input;
    for (std::uint32_t i = 1; i <= 10; ++i)
        input += std::string{static_cast<char>(i), 0, 0, 0};
    DumpSelection sel = DUMP_WHOLE_LISTING;
    sel.skip = 5;
    for (const std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{19}}) {
        for (int buffering : bufferings) {
            SCOPED_TRACE(testing::Message() << "fail once at byte " << at << ", buffering " << buffering);
            std::vector<char> buf;
            std::FILE *in = stuttering_reader(input, at);
            set_buffering(in, buffering, &buf);
            std::string out;
            Outcome r;
            std::FILE *err = memory_writer(&r.err);
            r.status = dump_run(in, "in.pkt", memory_writer(&out), err, PKT_LIVE, sel);
            std::fclose(in);
            std::fclose(err);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(out, "Read error in.pkt\n");
            EXPECT_EQ(r.err, "");
        }
    }
}

// A summary, and a listing of chosen kinds, into an output that fails at every byte: the run stops
// there, says so on the error stream, and fails.
TEST(Fault, ASelectionFailsAtEveryByteOfItsOutput)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    const std::string input = read_file(data_dir + "/pattern.pkt");
    DumpSelection summed = DUMP_WHOLE_LISTING, tags = DUMP_WHOLE_LISTING;
    summed.summary = true;
    summed.kinds = PKT_KINDS_ALL;
    tags.kinds = PKT_KINDS_ALL & ~pkt_kind_bit(EVENT);
    for (const DumpSelection &sel : {summed, tags}) {
        const std::string text = reference_selection(input, sel, "in.pkt");
        for (const PktInput mode : inputs) {
            for (int buffering : {no_buffer, default_buffer}) {
                for (std::size_t k = 0; k <= text.size(); ++k) {
                    SCOPED_TRACE(testing::Message() << "output failing at " << k << ", buffering " << buffering
                                                    << ", input " << mode << ", summary " << sel.summary);
                    std::string out;
                    std::vector<char> buf;
                    std::FILE *out_stream = memory_writer(&out, k);
                    set_buffering(out_stream, buffering, &buf);
                    Outcome r;
                    std::FILE *in = memory_reader(input);
                    std::FILE *err = memory_writer(&r.err);
                    r.status = dump_run(in, "in.pkt", out_stream, err, mode, sel);
                    std::fclose(in);
                    std::fclose(err);
                    EXPECT_EQ(r.status, k < text.size() ? 1 : 0);
                    EXPECT_EQ(r.err, k < text.size() ? "Write error standard output\n" : "");
                    EXPECT_EQ(out, text.substr(0, k));
                }
            }
        }
    }
}

// pktcut's outputs in memory, each failing at its byte `fail_at`: what each held, and whether it was
// ended complete.
struct CutRecord {
    std::vector<std::string> held;
    std::vector<bool> complete;
    std::size_t fail_at = NEVER;
    std::string name;
};

std::FILE *open_record(void *context, std::int64_t)
{
    auto *r = static_cast<CutRecord *>(context);
    r->held.emplace_back();
    return memory_writer(&r->held.back(), r->fail_at);
}

bool close_record(void *context, std::FILE *out, bool complete)
{
    auto *r = static_cast<CutRecord *>(context);
    const bool closed = std::fclose(out) == 0;
    r->complete.push_back(closed && complete);
    return closed && complete;
}

const char *name_record(void *context, std::int64_t frame)
{
    auto *r = static_cast<CutRecord *>(context);
    r->name = "out" + std::to_string(frame);
    return r->name.c_str();
}

std::string bytes_of(const std::vector<PacketWord> &words)
{
    std::string bytes;
    for (const PacketWord w : words)
        for (unsigned b = 0; b < 4; ++b)
            bytes += static_cast<char>(w >> (8 * b));
    return bytes;
}

// A cut, with frames and without, whose input fails at every byte, or whose every output fails at
// every byte: each output ended complete holds exactly the oracle's packets, and only the last one
// begun may be ended incomplete, when the run reports the failure last and ends with status 1. A
// run that needs no byte past the fault succeeds whole.
TEST(Fault, ACutFailsAtEveryByteOfItsInputAndOutputs)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    // Time 0, 10, 25, 12 and 30 ms with events, tags and a tail between (pktcut's edges); the tail of 3
    // bytes would be a whole packet to a size one byte too large.
    const std::string input =
        bytes_of({0x00000001, 0x80000000, 0x40000002, 0xBC000005, 0xC40FFFFD, 0x8000000A, 0x00000003, 0x80000019,
                  0x40000004, 0x8000000C, 0x00000005, 0x8000001E, 0xE0000000, 0x40000006}) +
        std::string("\x01\x02\x03", 3);
    const std::vector<PacketWord> words = words_of(input);
    std::vector<PktFrameGroup> groups = {{2, 10}, {0, 5}, {3, 10}};
    const PktFrames frames = {groups.data(), groups.size(), 5};
    struct Run {
        PktSelection sel;
        unsigned kinds;
        bool framed;
    };
    const Run runs[] = {
        {PKT_WHOLE_FILE, PKT_KINDS_ALL, false},  // the rest copied once the first block is out
        {{0, PKT_NO_LIMIT, 10, 26, false}, pkt_kind_bit(EVENT) | pkt_kind_bit(TAG32_ElapsedTime), false},
        {PKT_WHOLE_FILE, PKT_KINDS_ALL, true},
        {{1, 12, 5, PKT_NO_MS, true}, PKT_KINDS_KNOWN, true},
    };
    for (const Run &run : runs) {
        const std::vector<ReferenceOutput> want =
            reference_cut(words, run.sel, run.kinds, run.framed ? &groups : nullptr);
        for (const bool input_fails : {true, false}) {
            for (std::size_t k = 0; k <= input.size(); ++k) {
                SCOPED_TRACE(testing::Message() << (input_fails ? "input" : "each output") << " failing at byte " << k
                                                << ", frames " << run.framed << ", kinds " << run.kinds);
                CutRecord record;
                record.held.reserve(8);
                record.fail_at = input_fails ? NEVER : k;
                std::string report;
                std::FILE *in = memory_reader(input, input_fails ? k : NEVER);
                std::FILE *report_stream = memory_writer(&report);
                const CutJob job = {in, "in.pkt", PKT_FILE, run.sel, run.kinds, run.framed ? &frames : nullptr};
                const int status =
                    cut_run(job, {open_record, close_record, name_record, nullptr, &record}, report_stream);
                std::fclose(in);
                std::fclose(report_stream);
                ASSERT_LE(record.held.size(), want.size());
                for (std::size_t i = 0; i < record.held.size(); ++i) {
                    if (record.complete[i]) {
                        EXPECT_EQ(record.held[i], bytes_of(want[i].words)) << "output " << i;
                    } else {
                        EXPECT_EQ(i + 1, record.held.size()) << "only the last output may be incomplete";
                    }
                }
                const bool whole =
                    record.held.size() == want.size() && !record.complete.empty() && record.complete.back();
                if (status == 0) {
                    EXPECT_TRUE(whole);
                } else {
                    EXPECT_FALSE(whole && report.find("error") == std::string::npos);
                    EXPECT_EQ(error_lines(report), 1) << report;
                    const std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
                    EXPECT_EQ(last, input_fails ? "Read error in.pkt\n"
                                                : "Write error out" +
                                                      std::to_string(run.framed ? record.held.size() : 0) + "\n");
                }
                if (!input_fails && k >= input.size()) {
                    EXPECT_EQ(status, 0);
                }
            }
        }
    }
}

// pkthist's arrays, each output failing at every byte, and the input at every byte: a failure ends
// the run with status 1 and its line last, and only the array in hand is ended incomplete; an array
// ended complete holds every byte of the one a run without faults writes.
TEST(Fault, HistogramsFailAtEveryByte)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    const std::string input = bytes_of({0x40000000, 0x80000000, 0x40000002, 0x00000002, 0x00000003, 0x8000000A,
                                        0x40000004, 0xBC000001, 0x80000019, 0x00000001}) +
                              std::string("\x07", 1);
    std::vector<PktFrameGroup> groups = {{2, 10}, {0, 5}, {1, 20}};
    const PktFrames frames = {groups.data(), groups.size(), 3};
    for (const bool framed : {false, true}) {
        for (const std::int64_t bins : {std::int64_t{-1}, std::int64_t{3}}) {
            const HistJob plain = {nullptr, "in.pkt", PKT_FILE, PKT_WHOLE_FILE, framed ? &frames : nullptr,
                                   bins,    false};
            CutRecord whole;
            whole.held.reserve(8);
            std::string report;
            HistJob job = plain;
            job.in = memory_reader(input);
            std::FILE *report_stream = memory_writer(&report);
            ASSERT_EQ(hist_run(job, {open_record, close_record, name_record, nullptr, &whole}, report_stream), 0);
            std::fclose(job.in);
            std::fclose(report_stream);
            const std::size_t size = whole.held.at(0).size();
            for (const bool input_fails : {true, false}) {
                for (std::size_t k = 0; k <= (input_fails ? input.size() : size); ++k) {
                    SCOPED_TRACE(testing::Message() << (input_fails ? "input" : "each output") << " failing at byte "
                                                    << k << ", frames " << framed << ", bins " << bins);
                    CutRecord record;
                    record.held.reserve(8);
                    record.fail_at = input_fails ? NEVER : k;
                    std::string text;
                    job.in = memory_reader(input, input_fails ? k : NEVER);
                    report_stream = memory_writer(&text);
                    const int status =
                        hist_run(job, {open_record, close_record, name_record, nullptr, &record}, report_stream);
                    std::fclose(job.in);
                    std::fclose(report_stream);
                    for (std::size_t i = 0; i < record.held.size(); ++i) {
                        if (record.complete[i]) {
                            EXPECT_EQ(record.held[i], whole.held.at(i)) << "array " << i;
                        } else {
                            EXPECT_EQ(i + 1, record.held.size()) << "only the last array may be incomplete";
                        }
                    }
                    const bool failed = status != 0;
                    EXPECT_EQ(error_lines(text), failed ? 1 : 0) << text;
                    if (!input_fails) {
                        EXPECT_EQ(failed, k < size) << text;
                    }
                }
            }
        }
    }
}

#if defined(PKTREPORT_PATH)
// pktreport's page failing at every byte that it writes itself (inside the embedded chart library,
// one write, at some of them), and the input at every byte: a failure ends the run with status 1 and
// its one line, the page ended incomplete (nothing is opened before the input is read); a page
// ended complete holds every byte of the one a run without faults writes.
TEST(Fault, ReportsFailAtEveryByte)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    const std::string input = bytes_of({0x40000000, 0x80000000, 0x40000002, 0x00000002, 0xC4000003, 0x8000000A,
                                        0x40000004, 0xBC000001, 0x80000019, 0x00000001}) +
                              std::string("\x07", 1);
    std::vector<PktFrameGroup> groups = {{2, 10}, {0, 5}, {1, 20}};
    const PktFrames frames = {groups.data(), groups.size(), 3};
    const std::string library(reinterpret_cast<const char *>(report_dygraphs_js), report_dygraphs_js_size);
    for (const bool framed : {false, true}) {
        ReportJob job = {};
        job.in_name = "in.pkt";
        job.input = PKT_FILE;
        job.sel = PKT_WHOLE_FILE;
        job.frames = framed ? &frames : nullptr;
        job.bins = framed ? 3 : -1;
        job.width = framed ? 2 : 0;
        CutRecord whole;
        whole.held.reserve(2);
        std::string report;
        char error[200];
        job.in = memory_reader(input);
        std::FILE *report_stream = memory_writer(&report);
        ASSERT_EQ(report_run(job, {open_record, close_record, name_record, nullptr, &whole}, report_stream, error,
                             sizeof error),
                  0);
        std::fclose(job.in);
        std::fclose(report_stream);
        const std::string page = whole.held.at(0);
        const std::size_t inside = page.find(library);
        ASSERT_NE(inside, std::string::npos);
        for (const bool input_fails : {true, false}) {
            for (std::size_t k = 0; k <= (input_fails ? input.size() : page.size()); ++k) {
                if (!input_fails && k > inside && k < inside + library.size() && (k - inside) % 4099 != 0)
                    continue;
                SCOPED_TRACE(testing::Message() << (input_fails ? "input" : "page") << " failing at byte " << k
                                                << ", frames and image " << framed);
                CutRecord record;
                record.held.reserve(2);
                record.fail_at = input_fails ? NEVER : k;
                std::string text;
                job.in = memory_reader(input, input_fails ? k : NEVER);
                report_stream = memory_writer(&text);
                const int status = report_run(job, {open_record, close_record, name_record, nullptr, &record},
                                              report_stream, error, sizeof error);
                std::fclose(job.in);
                std::fclose(report_stream);
                // A reader failing at the input's end fails the read that would have found it.
                const bool failed = input_fails || k < page.size();
                EXPECT_EQ(status, failed ? 1 : 0) << text;
                if (failed) {
                    EXPECT_EQ(text, input_fails ? "Read error in.pkt\n" : "Write error out0\n");
                    EXPECT_TRUE(record.held.empty() || !record.complete.at(0));
                } else {
                    ASSERT_EQ(record.held.size(), 1u);
                    EXPECT_TRUE(record.complete.at(0));
                    EXPECT_EQ(record.held[0], page);
                }
            }
        }
    }
}
#endif

// A read that fails in a gap between frames, past the first block of 256 KiB: the run stops there
// with one line saying so. The frame before it stays, and the frame after it is never begun.
TEST(Fault, AReadFailingInAGapBetweenFramesEndsTheRun)
{
    SKIP_WITHOUT_MEMORY_STREAMS();
    // ms 0, then 10 (the gap's start) with 100,000 events after it, then 20 and one event.
    std::vector<PacketWord> words = {0x80000000, 0x40000001, 0x8000000A};
    words.insert(words.end(), 100000, 0x00000002);
    words.insert(words.end(), {0x80000014, 0x40000003});
    const std::string input = bytes_of(words);
    std::vector<PktFrameGroup> groups = {{1, 10}, {0, 10}, {1, 10}};
    const PktFrames frames = {groups.data(), groups.size(), 2};
    const std::size_t in_gap = std::size_t{4} * 70000;  // in the second block, between ms 10 and 20
    for (const bool histogram : {false, true}) {
        SCOPED_TRACE(histogram ? "pkthist" : "pktcut");
        CutRecord record;
        record.held.reserve(8);
        std::string report;
        std::FILE *in = memory_reader(input, in_gap);
        std::FILE *report_stream = memory_writer(&report);
        const Outputs outputs = {open_record, close_record, name_record, nullptr, &record};
        const int status =
            histogram
                ? hist_run({in, "in.pkt", PKT_FILE, PKT_WHOLE_FILE, &frames, 4, false}, outputs, report_stream)
                : cut_run({in, "in.pkt", PKT_FILE, PKT_WHOLE_FILE, PKT_KINDS_ALL, &frames}, outputs, report_stream);
        std::fclose(in);
        std::fclose(report_stream);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(report, histogram ? " frame: 1 start ms: 0 end ms: 10 file: out1 events: 1 prompts: 1 delayeds: 0 "
                                      "outside: 0\nRead error in.pkt\n"
                                    : " frame: 1 start ms: 0 end ms: 10 file: out1 packets: 2 bytes: 8\n"
                                      "Read error in.pkt\n");
        ASSERT_EQ(record.held.size(), 1u) << "a frame begun after the failure";
        EXPECT_TRUE(record.complete.at(0));
    }
}

// The same faults as a user meets them, through the real programs.

// Each program that writes files, run under a file size limit with the limit's signal at its
// default action, as from a shell after `ulimit -f`: the write fails and the run says so, rather
// than the process dying of the signal; the old file stays and no temporary one is left.
TEST(Fault, EveryProgramThatWritesFilesOverItsSizeLimit)
{
    SKIP_WITHOUT(Facility::fsize_limit);
    struct Case {
        std::vector<std::string> argv;
        long limit;  // bytes: below what the run writes, above its one line of output
    };
    const Case cases[] = {
        {{PKTGEN_PATH, "out.pkt"}, 100},  // the pattern's 164 bytes
        {{PKTGEN_PATH, "--acquisition=1", "--rate=1000", "out.pkt"}, 1000},
        {{PKTCUT_PATH, "in.pkt", "out.pkt"}, 1000},                           // the kernel's copy
        {{PKTCUT_PATH, "-k", "event", "in.pkt", "out.pkt"}, 1000},            // through a buffer
        {{PKTHIST_PATH, "--bins=1000", "in.pkt", "out.pkt"}, 4096},           // 8,128 bytes
        {{PKTHIST_PATH, "--bins=1000", "--net", "in.pkt", "out.pkt"}, 2048},  // 4,128 bytes
#if defined(PKTREPORT_PATH)
        {{PKTREPORT_PATH, "in.pkt", "out.pkt"}, 65536},  // the page: 150 kB and more
#endif
    };
    std::string in;
    for (std::uint32_t i = 0; i < 1000; ++i)
        in += packets({0x80000000u | i, 0x40000000u | i});
    for (const Case &c : cases) {
        const std::string what = testing::PrintToString(c.argv);
        TempDir dir;
        write_file(dir.file("in.pkt"), in);
        write_file(dir.file("out.pkt"), "old");
        ProcSpec spec;
        spec.argv = c.argv;
        spec.cwd = dir.path;  // names relative to it: the captured output is under the same limit
        spec.fsize_limit = c.limit;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, "Write error out.pkt\n") << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(read_file(dir.file("out.pkt")), "old") << what;
        std::vector<std::string> names;
        const std::filesystem::directory_iterator listing(dir.path);
        std::transform(begin(listing), end(listing), std::back_inserter(names),
                       [](const std::filesystem::directory_entry &e) { return e.path().filename().string(); });
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"in.pkt", "out.pkt"})) << what;
    }
}

TEST(Fault, PktgenWithNoStandardOutput)
{
    SKIP_WITHOUT(Facility::closed_stdio);
    TempDir dir;
    ProcSpec spec;
    spec.argv = {PKTGEN_PATH, dir.file("out.pkt")};
    spec.out = Stdout::closed;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error standard output\n");
    EXPECT_EQ(read_file(dir.file("out.pkt")), read_file(data_dir + "/pattern.pkt")) << "the file is whole";
}

}  // namespace
