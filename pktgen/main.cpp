// pktgen: writes the fixed test pattern of the packet format, or a realistic acquisition, into the
// file named on the command line.
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/output.h"
#include "pktgen/gen.h"

static const CliProgram program = {
    "pktgen",
    "out_file_name",
    "Writes the 41-packet test pattern of the packet format, which holds the lowest and\n"
    "the highest value of every field, into out_file_name, replacing any file there;\n"
    "or, with --acquisition, a realistic acquisition to try the tools on.\n"
    "Options (-- ends them):\n"
    "      --acquisition=SECONDS  an acquisition of SECONDS seconds (1 to 536870): a\n"
    "                             time tag each millisecond, the events of each\n"
    "                             millisecond after it, and a lost-event tally and a\n"
    "                             bed position each second\n"
    "      --rate=N               events per second at its start (default 1000000,\n"
    "                             at most 1000000000)\n"
    "      --half-life=SECONDS    the rate halves every SECONDS (1 to 1000000);\n"
    "                             without it, it stays\n"
    "      --seed=N               the generator's seed (default 1): the same arguments\n"
    "                             give the same file on every system\n"
    "  -h, --help                 print this help\n"
    "  -V, --version              print the version\n"
    "A file whose name starts with - is given as ./-name or after --.\n"
    "See pktgen(1) for the pattern and the acquisitions' model, packet(5) for the\n"
    "file format.\n",
};

enum { OPT_ACQUISITION, OPT_RATE, OPT_HALF_LIFE, OPT_SEED, OPT_HELP, OPT_VERSION };
static const CliOption options[] = {
    {"acquisition", 0, true}, {"rate", 0, true},    {"half-life", 0, true},
    {"seed", 0, true},        {"help", 'h', false}, {"version", 'V', false},
};

int main(int argc, char **argv)
{
    const char *prog = cli_program_name(argc, argv, program);
    GenAcquisition acq = {0, GEN_DEFAULT_RATE, 0, GEN_DEFAULT_SEED};
    const char *needs_acquisition = nullptr;  // an option that only an acquisition takes
    CliArgs args;
    cli_start(&args, argc, argv);
    for (bool file = false; !file;) {
        const char *value;
        const int opt = cli_next(&args, options, sizeof options / sizeof options[0], &value);
        const int status = cli_finish(prog, program, args, opt, OPT_HELP, OPT_VERSION);
        if (status >= 0)
            return status;
        std::uint64_t n = 0;
        bool ok = true;
        switch (opt) {
        case CLI_FILE:
            file = true;
            break;
        case OPT_ACQUISITION:
            ok = cli_number_from(&args, value, 1, GEN_MAX_SECONDS, &n);
            acq.seconds = static_cast<std::uint32_t>(n);
            break;
        case OPT_RATE:
            ok = cli_number(&args, value, GEN_MAX_RATE, &n);
            acq.rate = static_cast<std::uint32_t>(n);
            needs_acquisition = "--rate";
            break;
        case OPT_HALF_LIFE:
            ok = cli_number_from(&args, value, 1, GEN_MAX_HALF_LIFE, &n);
            acq.half_life = static_cast<std::uint32_t>(n);
            needs_acquisition = "--half-life";
            break;
        case OPT_SEED:
            ok = cli_number(&args, value, UINT64_MAX, &n);
            acq.seed = n;
            needs_acquisition = "--seed";
            break;
        default:
            break;
        }
        if (!ok)
            return cli_bad_option(prog, program, args.error);
    }
    if (needs_acquisition != nullptr && acq.seconds == 0) {
        std::snprintf(args.error, sizeof args.error, "Option %s needs --acquisition", needs_acquisition);
        return cli_bad_option(prog, program, args.error);
    }

    // The file is written under a temporary name and put in place once complete, so that a run that
    // fails (a full disk, a size limit) leaves the old file, or none, and nothing partial. "-" is a
    // file of that name here, as it has always been, not standard output, where the line goes.
    Output out;
    if (!output_open(&out, std::strcmp(args.file, "-") == 0 ? "./-" : args.file)) {
        std::printf("No file opened %s\n", args.file);
        return cli_ended(1);
    }
    output_size_limit_is_an_error();
    std::int64_t packets = gen_write(out.stream, acq.seconds != 0 ? &acq : nullptr);
    if (!output_close(&out, packets >= 0))
        packets = -1;
    return gen_report(packets, args.file, stdout, stderr);
}
