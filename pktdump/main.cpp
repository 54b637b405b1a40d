// pktdump: lists the packets of a packet file, or of a part of it, one line per packet of a known
// kind; or sums them up, or counts them in a table of rates.
#include <cstdio>

#include "cli/cli.h"
#include "cli/platform.h"
#include "pktdump/dump.h"

static const CliProgram program = {
    "pktdump",
    "in_file_name",
    "Lists a packet file on standard output, one line per event and per tag of a known\n"
    "kind, each with the packet's place in the file, its word and its fields.\n"
    "Options (-- ends them; the name - reads standard input):\n"
    "  -s, --skip=N        start after the first N packets (a seek in a regular file)\n"
    "  -n, --count=N       read at most N packets from there\n"
    "      --from-ms=A     start at the first TAG32_ElapsedTime with ms at least A\n"
    "      --to-ms=B       stop before the first TAG32_ElapsedTime with ms above B\n"
    "  -k, --kinds=LIST    show only these kinds, separated by commas: event, time,\n"
    "                      position, tally, other, or their names in the listing;\n"
    "                      given more than once, the kinds of every list\n"
    "      --bisect        find the time window's ends by bisection instead of reading\n"
    "                      what comes before them (a regular file only)\n"
    "  -S, --summary       print a summary of what is selected instead of the listing\n"
    "      --rates=D       print the packets, prompts, delayeds and lost events of each\n"
    "                      interval of D (1s, 100ms) as CSV instead of the listing\n"
    "  -h, --help          print this help\n"
    "  -V, --version       print the version\n"
    "The range (--skip, --count) is cut first, the time window applies inside it, and\n"
    "--kinds chooses what is shown of the rest; pkt_cnt stays the position in the file.\n"
    "A file whose name starts with - is given as ./-name or after --.\n"
    "See pktdump(1) for the lines' and the summary's formats and packet(5) for the file format.\n",
};

enum {
    OPT_KINDS = CLI_FRAMES,  // no --frames here: its own options follow the selection's
    OPT_SUMMARY,
    OPT_RATES,
    OPT_HELP,
    OPT_VERSION,
};
static const CliOption options[] = {
    CLI_SELECTION_OPTIONS, {"kinds", 'k', true}, {"summary", 'S', false},
    {"rates", 0, true},    {"help", 'h', false}, {"version", 'V', false},
};

// The widest interval of a count-rate table: one then holds every ms a time tag can carry.
constexpr std::int64_t MAX_RATES_MS = std::int64_t{PKT_MS_MASK} + 1;

int main(int argc, char **argv)
{
    const char *prog = cli_program_name(argc, argv, program);
    DumpSelection sel = DUMP_WHOLE_LISTING;
    CliSelection s = CLI_WHOLE_FILE;
    unsigned kinds = 0;  // those of every --kinds
    CliArgs args;
    cli_start(&args, argc, argv);
    for (bool file = false; !file;) {
        const char *value;
        const int opt = cli_next(&args, options, sizeof options / sizeof options[0], &value);
        const int status = cli_finish(prog, program, args, opt, OPT_HELP, OPT_VERSION);
        if (status >= 0)
            return status;
        bool ok = cli_selection_option(&args, opt, value, &s);
        switch (opt) {
        case CLI_FILE:
            file = true;
            break;
        case OPT_KINDS:
            ok = cli_kinds(&args, value, &kinds);
            break;
        case OPT_SUMMARY:
            sel.summary = true;
            break;
        case OPT_RATES:
            ok = cli_duration(&args, value, 1, MAX_RATES_MS, &sel.rates_ms);
            break;
        default:
            break;
        }
        if (!ok)
            return cli_bad_option(prog, program, args.error);
    }
    // A window out of order is told first, as it always was (cli_open_selection tells it).
    if (sel.rates_ms > 0 && (sel.summary || kinds != 0) && cli_window_order(&args, s.sel.from_ms, s.sel.to_ms)) {
        std::snprintf(args.error, sizeof args.error, "Option --rates: not with %s",
                      sel.summary ? "--summary" : "--kinds");
        return cli_bad_option(prog, program, args.error);
    }
    // A summary covers every kind unless told which.
    if (kinds != 0)
        sel.kinds = kinds;
    else if (sel.summary)
        sel.kinds = PKT_KINDS_ALL;
    sel.skip = s.sel.skip;
    sel.count = s.sel.count;
    sel.from_ms = static_cast<std::int32_t>(s.sel.from_ms);
    sel.to_ms = static_cast<std::int32_t>(s.sel.to_ms);
    sel.bisect = s.sel.bisect;

    CliInput in;
    const int opened = cli_open_selection(prog, program, &args, s, nullptr, &in);
    if (opened >= 0)
        return opened;
    // The listing leaves in the dumper's own blocks, one write each.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    platform_listing_output(stdout);
    const int status = dump_run(in.in, args.file, stdout, stderr, in.input, sel);
    return cli_close_selection(&in, status);
}
