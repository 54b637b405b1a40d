// pktcut: writes a selection of a packet file (a range, a time window, chosen kinds) as a packet file
// of its own, or splits it into one file per time frame.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/output.h"
#include "cli/platform.h"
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

namespace {

// The outputs as files, whole or not at all; and a line of progress on a terminal.
struct Files {
    const char *name;  // out_file_name
    bool frames;       // with frames, `name` is a pattern
    CliFramePattern pattern;
    char frame_name[4096];  // the name of the frame in hand
    Output out;
    bool progress;                   // standard error is a terminal
    std::int64_t size;               // of the input, or -1
    std::int64_t started, shown_at;  // ms
    bool shown;                      // a progress line stands on the terminal
};

}  // namespace

static const char *file_name(void *context, std::int64_t frame)
{
    auto *f = static_cast<Files *>(context);
    if (!f->frames)
        return f->name;
    if (!cli_frame_name(f->pattern, frame, f->frame_name, sizeof f->frame_name))
        std::snprintf(f->frame_name, sizeof f->frame_name, "%s", f->name);  // too long to open anyway
    return f->frame_name;
}

static std::FILE *open_file(void *context, std::int64_t frame)
{
    auto *f = static_cast<Files *>(context);
    return output_open(&f->out, file_name(context, frame)) ? f->out.stream : nullptr;
}

// Takes the progress line off the terminal, before anything else is written there.
static void erase_progress(Files *f)
{
    if (f->shown)
        std::fputs("\r\033[K", stderr);
    f->shown = false;
}

static bool close_file(void *context, std::FILE *, bool complete)
{
    auto *f = static_cast<Files *>(context);
    erase_progress(f);
    return output_close(&f->out, complete);
}

// At most ten times a second: bytes read of the input's size, the share, and the speed.
static void show_progress(void *context, std::int64_t bytes)
{
    auto *f = static_cast<Files *>(context);
    const std::int64_t now = platform_now_ms();
    if (now - f->shown_at < 100)
        return;
    f->shown_at = now;
    const double mb = static_cast<double>(bytes) / 1e6;
    const double rate = now > f->started ? mb * 1000 / static_cast<double>(now - f->started) : 0;
    if (f->size > 0)
        std::fprintf(stderr, "\r\033[Kpktcut: %.0f MB of %.0f MB (%d%%), %.0f MB/s", mb,
                     static_cast<double>(f->size) / 1e6, static_cast<int>(bytes * 100 / f->size), rate);
    else
        std::fprintf(stderr, "\r\033[Kpktcut: %.0f MB, %.0f MB/s", mb, rate);
    std::fflush(stderr);
    f->shown = true;
}

// The first output that would be the input itself, if any: each frame's is checked.
static const char *output_that_is_input(Files *f, const PktFrames &frames, std::FILE *in)
{
    if (!f->frames)
        return output_is_input(f->name, in) ? f->name : nullptr;
    PktFrameCursor cursor;
    pkt_frames_begin(&cursor, 0);
    PktFrameStep step;
    while (pkt_frames_next(frames, &cursor, &step)) {
        if (!step.gap && output_is_input(file_name(f, step.frame), in))
            return file_name(f, step.frame);
    }
    return nullptr;
}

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
    if (sel.from_ms != PKT_NO_MS && sel.to_ms != PKT_NO_MS && sel.from_ms > sel.to_ms) {
        std::snprintf(args.error, sizeof args.error, "Option --from-ms: %" PRId64 " is greater than --to-ms %" PRId64,
                      sel.from_ms, sel.to_ms);
        return cli_bad_option(prog, program, args.error);
    }
    static Files files;
    files.name = out_name;
    PktFrames frames{};
    if (frames_spec != nullptr) {
        char error[sizeof args.error - 20];
        if (sel.to_ms != PKT_NO_MS)
            std::snprintf(args.error, sizeof args.error, "Option --to-ms: not with --frames");
        else if (std::strcmp(out_name, "-") == 0)
            std::snprintf(args.error, sizeof args.error, "Option --frames: the frames need files, not -");
        else if (!cli_frame_pattern(&args, out_name, &files.pattern))
            ;  // args.error says why
        else if (!pkt_frames_parse(frames_spec, &frames, error, sizeof error))
            std::snprintf(args.error, sizeof args.error, "Option --frames: %s", error);
        else
            args.error[0] = '\0';
        if (args.error[0] != '\0')
            return cli_bad_option(prog, program, args.error);
        files.frames = true;
    }

    std::FILE *in = std::strcmp(in_name, "-") == 0 ? platform_binary_stdin() : std::fopen(in_name, "rb");
    if (in == nullptr || platform_directory(in)) {
        std::printf("No file opened %s\n", in_name);
        return cli_ended(1);
    }
    const PktInput input = platform_regular_file(in) ? PKT_FILE : PKT_LIVE;
    if (sel.bisect && input != PKT_FILE) {
        std::snprintf(args.error, sizeof args.error, "Option --bisect: '%.60s' is not a regular file", in_name);
        return cli_bad_option(prog, program, args.error);
    }
    // The report goes where the packets do not.
    std::FILE *report = std::strcmp(out_name, "-") == 0 ? stderr : stdout;
    // Every output's name is checked before anything is written: none may be the input itself.
    if (const char *same = output_that_is_input(&files, frames, in)) {
        std::fprintf(report, "Same file %s\n", same);
        return cli_ended(1);
    }

    static char in_buf[256 * 1024];
    std::setvbuf(in, in_buf, _IOFBF, sizeof in_buf);
    if (input == PKT_LIVE)
        platform_live_input(in);
    output_size_limit_is_an_error();
    files.progress = platform_terminal(stderr);
    std::int64_t size = -1;
    files.size = input == PKT_FILE && pkt_io_size(in, &size) ? size : -1;
    files.started = platform_now_ms();
    files.shown_at = files.started;

    if (kinds == 0)
        kinds = PKT_KINDS_ALL;
    const CutJob job = {in, in_name, input, sel, kinds, files.frames ? &frames : nullptr};
    const CutOutputs outputs = {open_file, close_file, file_name, files.progress ? show_progress : nullptr, &files};
    int status = cut_run(job, outputs, report);
    erase_progress(&files);
    pkt_frames_free(&frames);
    std::fclose(in);
    if (report == stderr && std::fflush(stdout) != 0)
        status = 1;
    return cli_ended(status);
}
