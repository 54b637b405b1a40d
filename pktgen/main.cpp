// pktgen: writes the fixed test pattern of the packet format into the file named on the command line.
#include <cstdio>

#include "cli/cli.h"
#include "pktgen/gen.h"

static const CliProgram program = {
    "pktgen",
    "out_file_name",
    "Writes the 41-packet test pattern of the packet format, which holds the lowest and\n"
    "the highest value of every field, into out_file_name, replacing any file there.\n"
    "Options, before the file name:\n"
    "      --help      print this help\n"
    "      --version   print the version\n"
    "A file whose name starts with - is given as ./-name.\n"
    "See pktgen(1) for the pattern and packet(5) for the file format.\n",
};

enum { OPT_HELP, OPT_VERSION };
static const CliOption options[] = {{"help", 0, false}, {"version", 0, false}};

int main(int argc, char **argv)
{
    const char *prog = cli_program_name(argc, argv, program);
    CliArgs args;
    cli_start(&args, argc, argv);
    const char *value;
    const int option = cli_next(&args, options, sizeof options / sizeof options[0], &value);
    // Nothing but the file name goes on: pktgen's only options answer and end the run.
    const int status = cli_finish(prog, program, args, option, OPT_HELP, OPT_VERSION);
    if (status >= 0)
        return status;

    std::FILE *file = std::fopen(args.file, "wb");
    if (file == nullptr) {
        std::printf("No file opened %s\n", args.file);
        return cli_ended(1);
    }
    return gen_run(file, args.file, stdout, stderr);
}
