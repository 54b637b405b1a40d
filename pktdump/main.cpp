// pktdump: lists every packet of the file named on the command line, one line per packet of a known
// kind.
#include <cstdio>
#include <cstring>

#include "pktdump/dump.h"
#include "pktdump/platform.h"

// The run's status once its message or answer is printed: `status`, or 1 if it did not reach
// standard output, which only standard error can then tell.
static int ended(int status)
{
    if (std::fclose(stdout) != 0) {
        std::fputs("Write error standard output\n", stderr);
        return 1;
    }
    return status;
}

int main(int argc, char **argv)
{
    // With no argv[0] at all (or an empty one, which Linux now puts in its place) the usage line
    // still names the program.
    const char *prog = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "pktdump";
    if (argc < 2) {
        std::printf("usage: %s in_file_name\n", prog);
        return ended(1);
    }
    const char *name = argv[1];
    // Only these exact spellings, and only first: a file of either name is reached as ./--help.
    if (std::strcmp(name, "--help") == 0) {
        std::printf("usage: %s in_file_name\n"
                    "Lists a packet file on standard output, one line per event and per tag of a known\n"
                    "kind, each with the packet's place in the file, its word and its fields.\n"
                    "A file named --help or --version is given as ./--help or ./--version.\n"
                    "See pktdump(1) for the lines' formats and packet(5) for the file format.\n",
                    prog);
        return ended(0);
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("pktdump " PACKET_VERSION "\n");
        return ended(0);
    }

    std::FILE *in = std::fopen(name, "rb");
    if (in == nullptr) {
        std::printf("No file opened %s\n", name);
        return ended(1);
    }
    // Large reads; and the listing leaves in the dumper's own blocks, one write each.
    static char in_buf[256 * 1024];
    std::setvbuf(in, in_buf, _IOFBF, sizeof in_buf);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    platform_listing_output(stdout);

    const DumpInput input = platform_regular_file(in) ? DUMP_FILE : DUMP_LIVE;
    if (input == DUMP_LIVE)
        platform_live_input(in);
    const int status = dump_run(in, name, stdout, stderr, input);
    std::fclose(in);
    return status;
}
