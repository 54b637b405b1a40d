// pkthist: counts the events of a selection of a packet file, or of each of its time frames, per
// bin address, into NumPy arrays.
#include <cstdio>

#include "cli/cli.h"
#include "cli/output.h"
#include "packet/engine.h"
#include "packet/io.h"
#include "pkthist/hist.h"

// The name, the usage of the two file names and the help text, given to every cli call below that
// prints for the program.
static const CliProgram program = {
    "pkthist",
    "in_file_name out_file_name",
    "Counts the events of in_file_name per bin address (ba), prompts and delayeds apart,\n"
    "into out_file_name, a NumPy array (.npy) of shape (2, BINS); or, with --frames, one\n"
    "array per time frame.\n"
    "Options (-- ends them; the name - reads standard input, which needs --bins):\n"
    "  -s, --skip=N        start after the first N packets (a seek in a regular file)\n"
    "  -n, --count=N       read at most N packets from there\n"
    "      --from-ms=A     start at the first TAG32_ElapsedTime with ms at least A\n"
    "      --to-ms=B       stop before the first TAG32_ElapsedTime with ms above B\n"
    "      --frames=SPEC   one array per frame, as pktcut's: groups NxD (6x10s,1x500ms;\n"
    "                      0xD a gap) or @FILE; out_file_name holds %d or %0Nd\n"
    "      --bisect        find the window's start (and end) by bisection (a regular file)\n"
    "      --bins=N        the arrays' length, 1 to 1073741824: events with ba N or more\n"
    "                      are counted apart; without it, 1 + the largest ba selected\n"
    "      --net           one row, prompts minus delayeds, shape (BINS,)\n"
    "  -h, --help          print this help\n"
    "  -V, --version       print the version\n"
    "Arrays are <u4 (<u8 from 2^32 events), with --net <i4 (<i8 from 2^31 events), written\n"
    "under a temporary name and renamed once complete. A line per file tells its counts.\n"
    "See pkthist(1) for the format, the frames and the messages.\n",
};

// Numbered on from CLI_SELECTION_END, in the same order as their entries in `options` after the
// shared selection and frames ones.
enum {
    OPT_BINS = CLI_SELECTION_END,
    OPT_NET,
    OPT_HELP,
    OPT_VERSION,
};
static const CliOption options[] = {
    CLI_SELECTION_OPTIONS, CLI_FRAMES_OPTION,    {"bins", 0, true},
    {"net", 0, false},     {"help", 'h', false}, {"version", 'V', false},
};

int main(int argc, char **argv)
{
    const char *prog = cli_program_name(argc, argv, program);
    CliSelection s = CLI_WHOLE_FILE;
    // -1 until --bins is given; hist_run then finds 1 + the largest ba by a first pass, which
    // needs an input that can be read twice.
    std::int64_t bins = -1;
    bool net = false;
    CliArgs args;
    // Two names are expected: they come back as args.file (the input) and args.second (the
    // output).
    cli_start(&args, argc, argv, 2);
    for (bool names = false; !names;) {
        const char *value;
        const int opt = cli_next(&args, options, sizeof options / sizeof options[0], &value);
        const int status = cli_finish(prog, program, args, opt, OPT_HELP, OPT_VERSION);
        if (status >= 0)
            return status;
        std::uint64_t n = 0;
        // Every option goes first to the shared selection parser; --bins then replaces `ok` with
        // its own range check.
        bool ok = cli_selection_option(&args, opt, value, &s);
        if (opt == CLI_FILE) {
            names = true;
        } else if (opt == CLI_FRAMES) {
            s.frames_spec = value;
        } else if (opt == OPT_BINS) {
            // The lowest value 1 keeps `bins` positive once given, so -1 still means only that
            // --bins was not given.
            ok = cli_number_from(&args, value, 1, PKT_MAX_BINS, &n);
            bins = static_cast<std::int64_t>(n);
        } else if (opt == OPT_NET) {
            net = true;
        }
        if (!ok)
            return cli_bad_option(prog, program, args.error);
    }
    const char *in_name = args.file;
    const char *out_name = args.second;
    CliInput in;
    // A status of 0 or more means the run ends there, with the input already handled; a negative
    // one means it is open in `in`.
    const int opened = cli_open_selection(prog, program, &args, s, out_name, &in);
    if (opened >= 0)
        return opened;
    // Without --bins the input is read twice: the first time for the largest ba.
    if (bins < 0 && in.input != PKT_FILE) {
        // %.60s bounds how much of the name goes into args.error, whatever its length.
        std::snprintf(args.error, sizeof args.error,
                      "Option --bins: needed for '%.60s', which is not a regular file and cannot be read twice",
                      in_name);
        // The input is closed before the option's error status is returned.
        return cli_close_selection(&in, cli_bad_option(prog, program, args.error));
    }
    // Without --frames, a single array is written under out_name.
    const PktFrames *frames = s.frames_spec != nullptr ? &in.frames : nullptr;
    static OutputFiles files;
    // The name is treated as a %d pattern only with frames, one file per frame.
    output_files_start(&files, "pkthist", out_name, frames != nullptr ? &in.pattern : nullptr, in.size);
    // Every output's name is checked before anything is written: none may be the input itself.
    if (const char *same = output_files_same_as_input(&files, frames, in.in)) {
        std::printf("Same file %s\n", same);
        return cli_close_selection(&in, cli_ended(1));
    }
    output_size_limit_is_an_error();
    const HistJob job = {in.in, in_name, in.input, s.sel, frames, bins, net};
    // hist_run returns 0 or 1 and prints each file's counts on stdout.
    const int status = hist_run(job, output_files(&files), stdout);
    // Runs whether the job succeeded or failed, before the input is closed.
    output_files_end(&files);
    return cli_close_selection(&in, cli_ended(status));
}
