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
    switch (cli_next(&args, options, sizeof options / sizeof options[0], &value)) {
    case CLI_FILE:
        break;
    case CLI_NO_FILE:
        return cli_usage(prog, program);
    case CLI_BAD:
        return cli_bad_option(prog, program, args.error);
    case OPT_HELP:
        return cli_help(prog, program);
    default:
        return cli_version(program);
    }

    std::FILE *file = std::fopen(args.file, "wb");
    if (file == nullptr) {
        std::printf("No file opened %s\n", args.file);
        return cli_ended(1);
    }
    return gen_run(file, args.file, stdout, stderr);
}
