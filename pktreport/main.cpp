// pktreport: shows a selection of a packet file at a glance, as one self-contained web page: its
// summary, count rates over time, what went wrong in time, its frames and its bin addresses.
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/output.h"
#include "packet/engine.h"
#include "pktreport/report.h"

// The usage line and help text handed to the cli helpers.
static const CliProgram program = {
    "pktreport",
    "in_file_name out_file_name",
    "Writes out_file_name, one web page (- for standard output) that shows in_file_name at a\n"
    "glance: its summary, count rates over time, steps and jumps of time, the frames and\n"
    "the bin addresses, drawn from the numbers that the page holds as JSON. It opens in a\n"
    "browser with no network.\n"
    "Options (-- ends them; the name - reads standard input):\n"
    "  -s, --skip=N        start after the first N packets (a seek in a regular file)\n"
    "  -n, --count=N       read at most N packets from there\n"
    "      --from-ms=A     start at the first TAG32_ElapsedTime with ms at least A\n"
    "      --to-ms=B       stop before the first TAG32_ElapsedTime with ms above B\n"
    "      --bisect        find the window's start (and end) by bisection (a regular file)\n"
    "      --frames=SPEC   a table of the frames, as pktcut's: groups NxD (6x10s,1x500ms;\n"
    "                      0xD a gap) or @FILE, and their bands on the charts\n"
    "      --interval=D    the count rates' interval, with its unit (100ms, 1s); by default\n"
    "                      the smallest of 1ms, 10ms ... 1h with at most 10000 over the span\n"
    "      --bins=N        the bin addresses counted, 1 to 1073741824; without it, 1 + the\n"
    "                      largest ba selected\n"
    "      --width=W       also an image of the addresses, rows of W, 1 to 1073741824\n"
    "  -h, --help          print this help\n"
    "  -V, --version       print the version\n"
    "The file is read once, and the page written under a temporary name and renamed once\n"
    "complete. A line tells its name, the packets, the rates' rows and its size.\n"
    "See pktreport(1) for the page, its JSON and the messages.\n",
};

// The program's own option ids start at CLI_SELECTION_END, after the ids that cli_selection_option
// and the frames option use.
enum {
    OPT_INTERVAL = CLI_SELECTION_END,
    OPT_BINS,
    OPT_WIDTH,
    OPT_HELP,
    OPT_VERSION,
};
// The selection and frames options come first, then the ones only pktreport takes; cli_next
// matches names and letters against this table.
static const CliOption options[] = {
    CLI_SELECTION_OPTIONS, CLI_FRAMES_OPTION,    {"interval", 0, true},   {"bins", 0, true},
    {"width", 0, true},    {"help", 'h', false}, {"version", 'V', false},
};

// The widest interval of the rates: one then holds every ms a time tag can carry.
constexpr std::int64_t MAX_INTERVAL_MS = std::int64_t{PKT_MS_MASK} + 1;

int main(int argc, char **argv)
{
    const char *prog = cli_program_name(argc, argv, program);
    CliSelection s = CLI_WHOLE_FILE;
    ReportJob job = {};
    // -1 stands for "--bins not given": the read treats bins >= 0 as a fixed set of addresses and
    // counts the rest as outside.
    job.bins = -1;
    CliArgs args;
    cli_start(&args, argc, argv, 2);
    // The loop ends once cli_next reports CLI_FILE, that is, when the file names are reached.
    for (bool names = false; !names;) {
        const char *value;
        const int opt = cli_next(&args, options, sizeof options / sizeof options[0], &value);
        // A non-negative status from cli_finish ends main with that status; negative means parsing
        // goes on.
        const int status = cli_finish(prog, program, args, opt, OPT_HELP, OPT_VERSION);
        if (status >= 0)
            return status;
        std::uint64_t n = 0;
        // Every option is first offered to cli_selection_option, which fills `s`. The switch below
        // records only what the report needs beyond the selection.
        bool ok = cli_selection_option(&args, opt, value, &s);
        switch (opt) {
        case CLI_FILE:
            names = true;
            break;
        case CLI_SKIP:
            // Kept apart from the skip value so that the JSON can write null for a skip that was
            // not given.
            job.skip_given = true;
            break;
        case CLI_FRAMES:
            s.frames_spec = value;
            break;
        case OPT_INTERVAL:
            // The interval is bounded from 1 up to MAX_INTERVAL_MS.
            ok = cli_duration(&args, value, 1, MAX_INTERVAL_MS, &job.interval_ms);
            break;
        case OPT_BINS:
        case OPT_WIDTH:
            // --bins and --width share one parse and one range; on failure main returns below, so
            // the value stored then is never used.
            ok = cli_number_from(&args, value, 1, PKT_MAX_BINS, &n);
            (opt == OPT_BINS ? job.bins : job.width) = static_cast<std::int64_t>(n);
            break;
        default:
            break;
        }
        if (!ok)
            return cli_bad_option(prog, program, args.error);
    }
    const char *in_name = args.file;
    const char *out_name = args.second;
    CliInput in;
    // A non-negative result is the exit status of a failed open; negative means the input is open
    // in `in`.
    const int opened = cli_open_selection(prog, program, &args, s, nullptr, &in);
    if (opened >= 0)
        return opened;
    static OutputFiles files;
    output_files_start(&files, "pktreport", out_name, nullptr, in.size);
    // The report goes where the page does not.
    std::FILE *report = std::strcmp(out_name, "-") == 0 ? stderr : stdout;
    // Refuses to write the page over the file being read, and exits with status 1.
    if (const char *same = output_files_same_as_input(&files, nullptr, in.in)) {
        std::fprintf(report, "Same file %s\n", same);
        return cli_close_selection(&in, cli_ended(1));
    }
    output_size_limit_is_an_error();
    job.in = in.in;
    job.in_name = in_name;
    job.input = in.input;
    job.sel = s.sel;
    // Null tells the read and the page to skip frames altogether.
    job.frames = s.frames_spec != nullptr ? &in.frames : nullptr;
    int status = report_run(job, output_files(&files), report, args.error, sizeof args.error);
    output_files_end(&files);
    // A negative status is the --interval fault, whose message report_run put into args.error; it
    // is reported as a bad option.
    if (status < 0)
        return cli_close_selection(&in, cli_bad_option(prog, program, args.error));
    // When the page itself went to stdout, a failed flush of it turns success into status 1.
    if (report == stderr && std::fflush(stdout) != 0)
        status = 1;
    return cli_close_selection(&in, cli_ended(status));
}
