// pktcut: writes a selection of a packet file (a range, a time window, chosen kinds) as a packet file
// of its own, or splits it into one file per time frame.
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/output.h"
#include "packet/engine.h"
#include "packet/io.h"
#include "pktcut/cut.h"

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

enum {
    OPT_SKIP,
    OPT_COUNT,
    OPT_FROM_MS,
    OPT_TO_MS,
    OPT_KINDS,
    OPT_FRAMES,
    OPT_BISECT,
    OPT_HELP,
    OPT_VERSION,
};
static const CliOption options[] = {
    {"skip", 's', true}, {"count", 'n', true}, {"from-ms", 0, true}, {"to-ms", 0, true},      {"kinds", 'k', true},
    {"frames", 0, true}, {"bisect", 0, false}, {"help", 'h', false}, {"version", 'V', false},
};

int main(int argc, char **argv)
{
    const char *prog = cli_program_name(argc, argv, program);
    PktSelection sel = PKT_WHOLE_FILE;
    unsigned kinds = 0;
    const char *frames_spec = nullptr;
    CliArgs args;
    cli_start(&args, argc, argv, 2);
    for (bool names = false; !names;) {
        const char *value;
        const int opt = cli_next(&args, options, sizeof options / sizeof options[0], &value);
        const int status = cli_finish(prog, program, args, opt, OPT_HELP, OPT_VERSION);
        if (status >= 0)
            return status;
        std::uint64_t n = 0;
        bool ok = true;
        switch (opt) {
        case CLI_FILE:
            names = true;
            break;
        case OPT_SKIP:
        case OPT_COUNT:
            ok = cli_number(&args, value, INT64_MAX, &n);
            (opt == OPT_SKIP ? sel.skip : sel.count) = static_cast<std::int64_t>(n);
            break;
        case OPT_FROM_MS:
        case OPT_TO_MS:
            ok = cli_number(&args, value, PKT_MS_MASK, &n);
            (opt == OPT_FROM_MS ? sel.from_ms : sel.to_ms) = static_cast<std::int64_t>(n);
            break;
        case OPT_KINDS:
            ok = cli_kinds(&args, value, &kinds);
            break;
        case OPT_FRAMES:
            frames_spec = value;
            break;
        case OPT_BISECT:
            sel.bisect = true;
            break;
        default:
            break;
        }
        if (!ok)
            return cli_bad_option(prog, program, args.error);
    }
    const char *in_name = args.file;
    const char *out_name = args.second;
    if (!cli_window_order(&args, sel.from_ms, sel.to_ms))
        return cli_bad_option(prog, program, args.error);
    CliFramePattern pattern;
    PktFrames frames{};
    if (frames_spec != nullptr && !cli_frames(&args, frames_spec, out_name, sel.to_ms != PKT_NO_MS, &pattern, &frames))
        return cli_bad_option(prog, program, args.error);

    // Every way out of the run from here frees the frames.
    const auto finish = [&frames](int status) {
        pkt_frames_free(&frames);
        return status;
    };
    PktInput input;
    std::FILE *in = cli_open_input(in_name, &input);
    if (in == nullptr)
        return finish(cli_ended(1));
    if (!cli_bisect_input(&args, sel.bisect, input, in_name))
        return finish(cli_bad_option(prog, program, args.error));
    std::int64_t size = -1;
    static OutputFiles files;
    output_files_start(&files, "pktcut", out_name, frames_spec != nullptr ? &pattern : nullptr,
                       input == PKT_FILE && pkt_io_size(in, &size) ? size : -1);
    // The report goes where the packets do not.
    std::FILE *report = std::strcmp(out_name, "-") == 0 ? stderr : stdout;
    // Every output's name is checked before anything is written: none may be the input itself.
    if (const char *same = output_files_same_as_input(&files, frames_spec != nullptr ? &frames : nullptr, in)) {
        std::fprintf(report, "Same file %s\n", same);
        return finish(cli_ended(1));
    }
    output_size_limit_is_an_error();
    if (kinds == 0)
        kinds = PKT_KINDS_ALL;
    const CutJob job = {in, in_name, input, sel, kinds, frames_spec != nullptr ? &frames : nullptr};
    int status = cut_run(job, output_files(&files), report);
    output_files_end(&files);
    std::fclose(in);
    if (report == stderr && std::fflush(stdout) != 0)
        status = 1;
    return finish(cli_ended(status));
}
