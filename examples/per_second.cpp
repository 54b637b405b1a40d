// per_second: the events of each second of a packet file, and how many of them are prompts.
//   per_second FILE
// Prints "second,events,prompts" (CSV), then a row for each second that a run of elapsed-time tags
// names, in file order; events before the first elapsed-time tag are counted in second -1. The file
// is read in blocks of packets with pkt_get_many, the way to read a large file with the library.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include <packet/packet.h>

static void print_row(std::int64_t second, std::int64_t events, std::int64_t prompts)
{
    std::printf("%" PRId64 ",%" PRId64 ",%" PRId64 "\n", second, events, prompts);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: per_second FILE\n");
        return 2;
    }
    std::FILE *f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    constexpr std::size_t block = 65536;
    static PacketWord words[block];
    std::int64_t second = -1, events = 0, prompts = 0;
    unsigned tail = 0;
    std::printf("second,events,prompts\n");
    for (;;) {
        const std::size_t n = pkt_get_many(f, words, block, &tail);
        for (std::size_t i = 0; i < n; ++i) {
            const PacketFields p = pkt_decode(words[i]);
            if (p.kind == EVENT) {
                ++events;
                prompts += p.prompt;
            } else if (p.kind == TAG32_ElapsedTime && p.ms / 1000 != second) {
                if (second >= 0 || events > 0)
                    print_row(second, events, prompts);
                second = p.ms / 1000;
                events = prompts = 0;
            }
        }
        if (n < block)  // the data ended, or a read failed: ferror tells which
            break;
    }
    if (std::ferror(f) != 0) {
        std::fprintf(stderr, "%s: read error\n", argv[1]);
        return 1;
    }
    if (second >= 0 || events > 0)
        print_row(second, events, prompts);
    if (tail != 0)
        std::fprintf(stderr, "%s: %u bytes after the last packet are no packet\n", argv[1], tail);
    std::fclose(f);
    return 0;
}
