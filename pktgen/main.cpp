// pktgen: writes the fixed test pattern of the packet format into the file named on the command line.
#include <cstdio>
#include <cstring>

#include "pktgen/gen.h"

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
    const char *prog = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "pktgen";
    if (argc < 2) {
        std::printf("usage: %s out_file_name\n", prog);
        return ended(1);
    }
    const char *name = argv[1];
    // Only these exact spellings, and only first: a file of either name is reached as ./--help.
    if (std::strcmp(name, "--help") == 0) {
        std::printf("usage: %s out_file_name\n"
                    "Writes the 41-packet test pattern of the packet format, which holds the lowest and\n"
                    "the highest value of every field, into out_file_name, replacing any file there.\n"
                    "A file named --help or --version is given as ./--help or ./--version.\n"
                    "See pktgen(1) for the pattern and packet(5) for the file format.\n",
                    prog);
        return ended(0);
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("pktgen " PACKET_VERSION "\n");
        return ended(0);
    }

    std::FILE *file = std::fopen(name, "wb");
    if (file == nullptr) {
        std::printf("No file opened %s\n", name);
        return ended(1);
    }
    return gen_run(file, name, stdout, stderr);
}
