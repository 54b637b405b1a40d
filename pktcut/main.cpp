// pktcut: writes a selection of a packet file (a range, a time window, chosen kinds) as a packet file
// of its own, or splits it into one file per time frame.
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/output.h"
#include "packet/engine.h"
#include "packet/io.h"
#include "pktcut/cut.h"

// The program's name, operands and help text, handed to each cli_ call below that needs them.
static const CliProgram program = {
    "pktcut",
    "in_file_name out_file_name",
    "Writes the selected packets of in_file_name, unchanged and in file order, as the\n"
    "packet file out_file_name; or, with --frames, one file per time frame.\n"
    "Options (-- ends them; the name - reads standard input, or writes standard output):\n"
    "  -s, --skip=N        start after the first N packets (a seek in a regular file)\n"
    "  -n, --count=N       read at most N packets from there\n"
    "      --from-ms=A     start at the first TAG32_ElapsedTime with ms at least A\n"
    "      --to-ms=B       stop before the first TAG32_ElapsedTime with ms above B\n"
    "  -k, --kinds=LIST    write only these kinds (by default all, TAG32_Other too):\n"
    "                      event, time, position, tally, other, or their listing names\n"
    "      --frames=SPEC   one file per frame: SPEC is groups NxD (6x10s,4x60s,1x500ms;\n"
    "                      0xD a gap) or @FILE of lines N D, D in seconds; the frames\n"
    "                      follow one another from --from-ms, and out_file_name holds\n"
    "                      %d or %0Nd for the frame's number\n"
    "      --bisect        find the window's start (and end) by bisection instead of\n"
    "                      reading what comes before (a regular file only)\n"
    "  -h, --help          print this help\n"
    "  -V, --version       print the version\n"
    "Each output is written under a temporary name and renamed once complete: a run that\n"
    "fails leaves no partial file. A line per file written tells its packets and bytes.\n"
    "See pktcut(1) for the frames, the edges and the messages.\n",
};

// Numbered on from CLI_SELECTION_END, so that pktcut's own codes follow those of the shared
// selection options and never equal them.
enum {
    OPT_KINDS = CLI_SELECTION_END,
    OPT_HELP,
    OPT_VERSION,
};
// The selection and frames options come from the shared macros; the bool is true where the option
// takes a value, as --kinds does and --help does not.
static const CliOption options[] = {
    CLI_SELECTION_OPTIONS, CLI_FRAMES_OPTION, {"kinds", 'k', true}, {"help", 'h', false}, {"version", 'V', false},
};

int main(int argc, char **argv)
{
    const char *prog = cli_program_name(argc, argv, program);
    CliSelection s = CLI_WHOLE_FILE;
    unsigned kinds = 0;
    CliArgs args;
    cli_start(&args, argc, argv, 2);
    // The loop ends once cli_next returns CLI_FILE, that is, once the operands are reached.
    for (bool names = false; !names;) {
        const char *value;
        const int opt = cli_next(&args, options, sizeof options / sizeof options[0], &value);
        // A status of 0 or more ends main at once with it; a negative one lets the option be
        // handled.
        const int status = cli_finish(prog, program, args, opt, OPT_HELP, OPT_VERSION);
        if (status >= 0)
            return status;
        // Every option is offered first to cli_selection_option; for --kinds, ok is then replaced
        // by what cli_kinds returns.
        bool ok = cli_selection_option(&args, opt, value, &s);
        if (opt == CLI_FILE)
            names = true;
        else if (opt == CLI_FRAMES)
            s.frames_spec = value;
        else if (opt == OPT_KINDS)
            ok = cli_kinds(&args, value, &kinds);
        if (!ok)
            return cli_bad_option(prog, program, args.error);
    }
    const char *in_name = args.file;
    const char *out_name = args.second;
    CliInput in;
    const int opened = cli_open_selection(prog, program, &args, s, out_name, &in);
    if (opened >= 0)
        return opened;
    // Without --frames, frames stays nullptr and cut_run writes a single output.
    const PktFrames *frames = s.frames_spec != nullptr ? &in.frames : nullptr;
    static OutputFiles files;
    output_files_start(&files, "pktcut", out_name, frames != nullptr ? &in.pattern : nullptr, in.size);
    // The report goes where the packets do not.
    std::FILE *report = std::strcmp(out_name, "-") == 0 ? stderr : stdout;
    // Every output's name is checked before anything is written: none may be the input itself.
    if (const char *same = output_files_same_as_input(&files, frames, in.in)) {
        // Reported before any output is opened, so nothing is written in this case.
        std::fprintf(report, "Same file %s\n", same);
        return cli_close_selection(&in, cli_ended(1));
    }
    output_size_limit_is_an_error();
    // Zero means --kinds was never given: every kind is written, TAG32_Other included.
    if (kinds == 0)
        kinds = PKT_KINDS_ALL;
    const CutJob job = {in.in, in_name, in.input, s.sel, kinds, frames};
    int status = cut_run(job, output_files(&files), report);
    output_files_end(&files);
    // The report is on stderr only when the packets go to stdout, so a failed flush of stdout
    // makes the status 1 even where cut_run returned 0.
    if (report == stderr && std::fflush(stdout) != 0)
        status = 1;
    // Both ways out after cli_open_selection pass through cli_close_selection, with the status
    // wrapped by cli_ended.
    return cli_close_selection(&in, cli_ended(status));
}
