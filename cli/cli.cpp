/*
 * Walks argv one option at a time, turning short clusters, long options with or without '=', and
 * bare names into option indices, values and file names kept in CliArgs. Each failure writes its
 * message into the CliArgs error buffer, naming the option as it was written. The value readers
 * (numbers, kinds, durations, frame patterns) use that written name, so they belong right after
 * the cli_next call that returned their option. cli_open_selection checks a selection's options,
 * opens the input and sizes it, and cli_close_selection undoes that. The ending helpers print,
 * close standard output and turn the outcome into the exit status.
 */
#include "cli/cli.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cli/platform.h"
#include "packet/engine.h"
#include "packet/io.h"

// next starts at 1 to pass over argv[0], the program's own name. spelled and error start empty
// until an option or a failure fills them.
void cli_start(CliArgs *a, int argc, char **argv, int names)
{
    a->argc = argc;
    a->argv = argv;
    a->next = 1;
    a->cluster = nullptr;
    a->options_ended = false;
    a->names = names;
    a->file = nullptr;
    a->second = nullptr;
    a->spelled[0] = '\0';
    a->error[0] = '\0';
}

// The length test makes only a whole name match: "--sk" has len 2 and does not find "skip".
// strncmp is needed because name may go on past len with "=value". The first match in table order
// wins.
static int find_long(const CliOption *options, std::size_t count, const char *name, std::size_t len)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::strlen(options[i].name) == len && std::strncmp(options[i].name, name, len) == 0)
            return static_cast<int>(i);
    return -1;
}

// Options without a short form have letter 0 and are passed over, so only a real letter can match
// one.
static int find_letter(const CliOption *options, std::size_t count, char letter)
{
    for (std::size_t i = 0; i < count; ++i)
        if (options[i].letter != '\0' && options[i].letter == letter)
            return static_cast<int>(i);
    return -1;
}

// The value of an option that takes one and was not given it in the same argument: the next
// argument, whatever it looks like (as getopt does: --skip -5 is a bad number, not two options).
static int take_next_value(CliArgs *a, int option, const char **value)
{
    // At the end of argv there is nothing to take: "--skip" as the last argument is CLI_BAD.
    if (a->next >= a->argc) {
        std::snprintf(a->error, sizeof a->error, "Option %s needs a value", a->spelled);
        return CLI_BAD;
    }
    *value = a->argv[a->next++];
    return option;
}

// One letter of a cluster of short options ("-S", "-s5", "-Ss 5").
static int next_letter(CliArgs *a, const CliOption *options, std::size_t count, const char **value)
{
    // Consumes one letter. cluster then points at what follows it in the same argument.
    const char letter = *a->cluster++;
    std::snprintf(a->spelled, sizeof a->spelled, "-%c", letter);
    const int i = find_letter(options, count, letter);
    if (i < 0) {
        std::snprintf(a->error, sizeof a->error, "Unknown option %s", a->spelled);
        return CLI_BAD;
    }
    // A letter without a value ends the cluster when nothing follows it, so the next call goes
    // back to argv. Otherwise the next call reads the following letter: "-Ss" gives -S, then -s.
    if (!options[i].takes_value) {
        if (*a->cluster == '\0')
            a->cluster = nullptr;
        return i;
    }
    if (*a->cluster != '\0') {  // the rest of the cluster is the value: -s5
        *value = a->cluster;
        a->cluster = nullptr;
        return i;
    }
    // The cluster is used up either way. In "-Ss 5", the s is last, so it takes the next argument,
    // "5".
    a->cluster = nullptr;
    return take_next_value(a, i, value);
}

// An argument that is no option: the first is the file name, and where the program takes two, the
// second is the other; any further one is ignored.
static void take_name(CliArgs *a, const char *arg)
{
    // With names 1, every name after the first is dropped. With 2, every one after the second is
    // dropped.
    if (a->file == nullptr)
        a->file = arg;
    else if (a->names > 1 && a->second == nullptr)
        a->second = arg;
}

// A long option, `name` being what follows its "--": "skip=5" or "skip".
static int next_long(CliArgs *a, const CliOption *options, std::size_t count, const char *name, const char **value)
{
    // Splits at the first '=' only. In "skip=5", len is 4 and the value is "5". "from-ms=a=b"
    // gives the value "a=b".
    const char *eq = std::strchr(name, '=');
    const std::size_t len = eq != nullptr ? static_cast<std::size_t>(eq - name) : std::strlen(name);
    // %.*s copies just the name part, so spelled reads "--skip" even for "--skip=5". snprintf cuts
    // a name too long for spelled.
    std::snprintf(a->spelled, sizeof a->spelled, "--%.*s", static_cast<int>(len), name);
    const int i = find_long(options, count, name, len);
    if (i < 0) {
        std::snprintf(a->error, sizeof a->error, "Unknown option %s", a->spelled);
        return CLI_BAD;
    }
    // A flag written with '=' is refused rather than its value ignored, even an empty one as in
    // "--bisect=".
    if (!options[i].takes_value) {
        if (eq != nullptr) {
            std::snprintf(a->error, sizeof a->error, "Option %s takes no value", a->spelled);
            return CLI_BAD;
        }
        return i;
    }
    // An empty value ("--skip=") is handed on as the empty string. Its reader decides: cli_number
    // refuses it as no number.
    if (eq != nullptr) {
        *value = eq + 1;
        return i;
    }
    return take_next_value(a, i, value);
}

// *value is cleared first, so an option without a value, and each end result, report nullptr.
int cli_next(CliArgs *a, const CliOption *options, std::size_t count, const char **value)
{
    *value = nullptr;
    // A cluster left by the previous call is finished before argv moves on.
    if (a->cluster != nullptr)
        return next_letter(a, options, count, value);
    while (a->next < a->argc) {
        const char *arg = a->argv[a->next++];
        // A lone "-" is a name (standard input for cli_open_input). So is anything after "--" and
        // anything not starting with '-'.
        if (a->options_ended || arg[0] != '-' || arg[1] == '\0') {
            take_name(a, arg);
        } else if (arg[1] != '-') {
            a->cluster = arg + 1;
            return next_letter(a, options, count, value);
        } else if (arg[2] == '\0') {
            a->options_ended = true;  // "--": what follows is a name, whatever it looks like
        } else {
            return next_long(a, options, count, arg + 2, value);
        }
    }
    // Reached only once argv is spent. The file counts as found when the first name is there and,
    // for a two-name program, the second as well.
    return a->file != nullptr && (a->names < 2 || a->second != nullptr) ? CLI_FILE : CLI_NO_FILE;
}

bool cli_number(CliArgs *a, const char *text, std::uint64_t max, std::uint64_t *n)
{
    return cli_number_from(a, text, 0, max, n);
}

// Reads the digits left to right into v. After an overflow it keeps scanning, so a later non-digit
// still gives "not a number" ahead of "too large". *n is written only on success.
bool cli_number_from(CliArgs *a, const char *text, std::uint64_t min, std::uint64_t max, std::uint64_t *n)
{
    std::uint64_t v = 0;
    // An empty text has no digits and fails as no number.
    bool digits = *text != '\0';
    bool overflow = false;
    for (const char *p = text; *p != '\0' && digits; ++p) {
        if (*p < '0' || *p > '9') {
            digits = false;
            break;
        }
        const auto d = static_cast<std::uint64_t>(*p - '0');
        // The test keeps v * 10 + d within 64 bits. Once it trips, v stops growing, and the rest
        // is only checked to be digits.
        if (v > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    if (!digits)
        std::snprintf(a->error, sizeof a->error, "Option %s: '%.60s' is not a number", a->spelled, text);
    else if (overflow)
        std::snprintf(a->error, sizeof a->error, "Option %s: '%.60s' is too large for 64 bits", a->spelled, text);
    else if (v < min || v > max)
        std::snprintf(a->error, sizeof a->error, "Option %s: '%.60s' is out of range (%" PRIu64 " to %" PRIu64 ")",
                      a->spelled, text, min, max);
    else
        *n = v;
    // Repeats the branch conditions above, so it is true exactly when *n was set.
    return digits && !overflow && v >= min && v <= max;
}

// Splits at commas with strcspn and looks up each piece by pointer and length. Bits are ORed into
// *kinds, so what it held before stays. On a bad piece, the kinds before it are already added.
bool cli_kinds(CliArgs *a, const char *text, unsigned *kinds)
{
    for (const char *p = text;; ++p) {
        const std::size_t len = std::strcspn(p, ",");
        PacketKind kind;
        if (!pkt_kind_named(p, len, &kind)) {
            // The echoed piece is capped at 60 characters so the message fits in error.
            std::snprintf(a->error, sizeof a->error,
                          "Option %s: '%.*s' is no kind (event, time, position, tally, other)", a->spelled,
                          static_cast<int>(len < 60 ? len : 60), p);
            return false;
        }
        *kinds |= pkt_kind_bit(kind);
        // After the step, p sits at a comma or at the end, and the loop's ++p steps over the
        // comma. Trace "event,time": len 5, then "time" with len 4, then the end, giving true.
        p += len;
        if (*p == '\0')
            return true;
    }
}

bool cli_duration(CliArgs *a, const char *text, std::int64_t min_ms, std::int64_t max_ms, std::int64_t *ms)
{
    std::int64_t v = 0;  // stops growing once past max_ms: it is out of range then, whatever follows
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v > max_ms ? v : v * 10 + (*p - '0');
    std::int64_t unit = 0;
    // p != text needs at least one digit, so "ms" alone is refused. strcmp needs the unit to end
    // the text, so "100 ms" and "100msx" fail too.
    if (p != text && std::strcmp(p, "ms") == 0)
        unit = 1;
    else if (p != text && std::strcmp(p, "s") == 0)
        unit = 1000;
    if (unit == 0) {
        std::snprintf(a->error, sizeof a->error,
                      "Option %s: '%.60s' is no duration (a whole number and its unit, ms or s: 100ms, 1s)", a->spelled,
                      text);
        return false;
    }
    // v is compared with max_ms / unit rather than v * unit with max_ms, so the product is formed
    // only once it is known to fit. With max_ms 5000, "6s" gives 6 > 5 and is out of range.
    // "1500ms" gives 1500, and "2s" gives 2000.
    if (v > max_ms / unit || v * unit < min_ms) {
        std::snprintf(a->error, sizeof a->error, "Option %s: '%.60s' is out of range (%" PRId64 "ms to %" PRId64 "ms)",
                      a->spelled, text, min_ms, max_ms);
        return false;
    }
    *ms = v * unit;
    return true;
}

// Scans each '%'. "%%" is passed over as a literal. "%d" and "%0Nd" with one digit N from 1 to 9
// count as the conversion. Anything else is bad. Trace "f%03d.bin": at is 1, len 4, width 3.
bool cli_frame_pattern(CliArgs *a, const char *name, CliFramePattern *p)
{
    int conversions = 0;
    const char *bad = nullptr;
    for (const char *c = std::strchr(name, '%'); c != nullptr && bad == nullptr; c = std::strchr(c, '%')) {
        if (c[1] == '%') {
            c += 2;
            continue;
        }
        std::size_t len = 2;
        int width = 0;
        // Only one width digit is taken. In "%010d" the third character is '0', not 'd', so it is
        // refused.
        if (c[1] == '0' && c[2] >= '1' && c[2] <= '9' && c[3] == 'd') {
            len = 4;
            width = c[2] - '0';
        } else if (c[1] != 'd') {
            bad = c;
            break;
        }
        ++conversions;
        // The fields are filled at each conversion, so with two of them the second's place is
        // left. Returning false keeps that unused.
        p->name = name;
        p->at = static_cast<std::size_t>(c - name);
        p->len = len;
        p->width = width;
        c += len;
    }
    // A bad conversion is reported before a wrong count. "%.3s" shows the '%' and the two
    // characters after it.
    if (bad != nullptr)
        std::snprintf(a->error, sizeof a->error,
                      "Option --frames: '%.60s' holds '%.3s', which is none of %%d, %%0Nd (N 1 to 9) and %%%%", name,
                      bad);
    else if (conversions != 1)
        std::snprintf(a->error, sizeof a->error, "Option --frames: '%.60s' holds %s %%d for the frame's number", name,
                      conversions == 0 ? "no" : "more than one");
    return bad == nullptr && conversions == 1;
}

// Copies `from` to `*to`, each "%%" as one '%', as far as `end` allows.
static void put_unescaped(char **to, const char *end, const char *from, std::size_t len)
{
    // Stops when *to reaches end without writing a terminator. The caller tells from where it
    // stopped whether the text fitted.
    for (std::size_t i = 0; i < len && *to < end; ++i) {
        *(*to)++ = from[i];
        if (from[i] == '%' && i + 1 < len && from[i + 1] == '%')
            ++i;
    }
}

bool cli_frame_name(const CliFramePattern &p, std::int64_t frame, char *buf, std::size_t size)
{
    char number[32];
    // Width 0 prints the number plainly. Width 3 turns frame 7 into "007". A longer number is not
    // cut: 1234 stays "1234".
    std::snprintf(number, sizeof number, "%0*" PRId64, p.width, frame);
    char *to = buf;
    const char *end = buf + size;
    put_unescaped(&to, end, p.name, p.at);
    put_unescaped(&to, end, number, std::strlen(number));
    // rest is what follows the conversion: for "f%03d.bin", at 1 plus len 4 gives ".bin".
    const char *rest = p.name + p.at + p.len;
    put_unescaped(&to, end, rest, std::strlen(rest));
    // A name that fills buf to its last byte leaves no room for the '\0', so that counts as not
    // fitting.
    if (to == end)
        return false;
    *to = '\0';
    return true;
}

bool cli_frames(CliArgs *a, const char *spec, const char *name, bool to_ms_given, CliFramePattern *p, PktFrames *frames)
{
    *frames = PktFrames{};
    // Checks run in order: the --to-ms clash, the "-" name, the pattern, and only then the SPEC.
    // *frames was emptied above, so each early return leaves nothing allocated.
    if (to_ms_given) {
        std::snprintf(a->error, sizeof a->error, "Option --to-ms: not with --frames");
        return false;
    }
    if (name != nullptr && std::strcmp(name, "-") == 0) {
        std::snprintf(a->error, sizeof a->error, "Option --frames: the frames need files, not -");
        return false;
    }
    if (name != nullptr && !cli_frame_pattern(a, name, p))
        return false;
    // error is 20 bytes short of a->error to leave room for the 17-character "Option --frames: "
    // prefix, so the parser's message is not cut.
    char error[sizeof a->error - 20];
    if (!pkt_frames_parse(spec, frames, error, sizeof error)) {
        std::snprintf(a->error, sizeof a->error, "Option --frames: %s", error);
        return false;
    }
    return true;
}

bool cli_window_order(CliArgs *a, std::int64_t from_ms, std::int64_t to_ms)
{
    // PKT_NO_MS marks an end not given. Equal ends pass.
    if (from_ms == PKT_NO_MS || to_ms == PKT_NO_MS || from_ms <= to_ms)
        return true;
    std::snprintf(a->error, sizeof a->error, "Option --from-ms: %" PRId64 " is greater than --to-ms %" PRId64, from_ms,
                  to_ms);
    return false;
}

std::FILE *cli_open_input(const char *name, PktInput *input)
{
    std::FILE *in = std::strcmp(name, "-") == 0 ? platform_binary_stdin() : std::fopen(name, "rb");
    if (in != nullptr && platform_directory(in)) {
        std::fclose(in);
        in = nullptr;
    }
    if (in == nullptr) {
        std::printf("No file opened %s\n", name);
        return nullptr;
    }
    // The buffer is static because setvbuf's buffer must outlive the stream, which a local array
    // would not.
    static char buf[256 * 1024];
    std::setvbuf(in, buf, _IOFBF, sizeof buf);
    *input = platform_regular_file(in) ? PKT_FILE : PKT_LIVE;
    if (*input == PKT_LIVE)
        platform_live_input(in);
    return in;
}

bool cli_bisect_input(CliArgs *a, bool bisect, PktInput input, const char *name)
{
    if (!bisect || input == PKT_FILE)
        return true;
    std::snprintf(a->error, sizeof a->error, "Option --bisect: '%.60s' is not a regular file", name);
    return false;
}

// skip and count go up to INT64_MAX, so the cast to int64_t keeps the value. The window ends are
// bounded by PKT_MS_MASK.
bool cli_selection_option(CliArgs *a, int opt, const char *value, CliSelection *s)
{
    std::uint64_t n = 0;
    switch (opt) {
    case CLI_SKIP:
    case CLI_COUNT:
        if (!cli_number(a, value, INT64_MAX, &n))
            return false;
        (opt == CLI_SKIP ? s->sel.skip : s->sel.count) = static_cast<std::int64_t>(n);
        return true;
    case CLI_FROM_MS:
    case CLI_TO_MS:
        if (!cli_number(a, value, PKT_MS_MASK, &n))
            return false;
        (opt == CLI_FROM_MS ? s->sel.from_ms : s->sel.to_ms) = static_cast<std::int64_t>(n);
        return true;
    case CLI_BISECT:
        s->sel.bisect = true;
        return true;
    // Answers outside the selection pass through untouched, so a program can send every option
    // here before handling its own.
    default:
        return true;
    }
}

int cli_open_selection(const char *prog, const CliProgram &p, CliArgs *a, const CliSelection &s, const char *out_name,
                       CliInput *input)
{
    // These fields are set before any check, so cli_close_selection can run on every path. The
    // checks that need no file come before the open, so a bad option never opens the file.
    input->in = nullptr;
    input->frames = PktFrames{};
    input->size = -1;
    if (!cli_window_order(a, s.sel.from_ms, s.sel.to_ms))
        return cli_bad_option(prog, p, a->error);
    if (s.frames_spec != nullptr &&
        !cli_frames(a, s.frames_spec, out_name, s.sel.to_ms != PKT_NO_MS, &input->pattern, &input->frames))
        return cli_bad_option(prog, p, a->error);
    input->in = cli_open_input(a->file, &input->input);
    // cli_open_input has already printed "No file opened NAME". cli_ended closes standard output
    // for the status of 1.
    if (input->in == nullptr)
        return cli_close_selection(input, cli_ended(1));
    if (!cli_bisect_input(a, s.sel.bisect, input->input, a->file)) {
        const int status = cli_bad_option(prog, p, a->error);
        return cli_close_selection(input, status);
    }
    // Only a regular file has a size. A failed pkt_io_size leaves -1, the same as live input.
    if (input->input == PKT_FILE && !pkt_io_size(input->in, &input->size))
        input->size = -1;
    return -1;
}

int cli_close_selection(CliInput *input, int status)
{
    // Also works on a selection that never opened, since in is then null.
    if (input->in != nullptr)
        std::fclose(input->in);
    input->in = nullptr;
    pkt_frames_free(&input->frames);
    return status;
}

const char *cli_program_name(int argc, char **argv, const CliProgram &p)
{
    // Falls back to the program's own name when argv[0] is missing or empty.
    return argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : p.name;
}

int cli_ended(int status)
{
    // Closing standard output writes out what printf buffered, so a failure that no earlier call
    // reported shows up here.
    if (std::fclose(stdout) != 0) {
        std::fputs("Write error standard output\n", stderr);
        return 1;
    }
    return status;
}

int cli_usage(const char *prog, const CliProgram &p)
{
    std::printf("usage: %s %s\n", prog, p.argument);
    return cli_ended(1);
}

int cli_bad_option(const char *prog, const CliProgram &p, const char *error)
{
    std::printf("%s\nusage: %s %s\nTry '%s --help' for more information.\n", error, prog, p.argument, prog);
    return cli_ended(1);
}

int cli_help(const char *prog, const CliProgram &p)
{
    std::printf("usage: %s %s\n%s", prog, p.argument, p.help);
    return cli_ended(0);
}

int cli_version(const CliProgram &p)
{
    std::printf("%s " PACKET_VERSION "\n", p.name);
    return cli_ended(0);
}

int cli_finish(const char *prog, const CliProgram &p, const CliArgs &a, int option, int help, int version)
{
    // help and version are option indices, 0 or more, so they cannot clash with the negative end
    // values checked first. CLI_FILE and any other index give -1.
    if (option == CLI_NO_FILE)
        return cli_usage(prog, p);
    if (option == CLI_BAD)
        return cli_bad_option(prog, p, a.error);
    if (option == help)
        return cli_help(prog, p);
    if (option == version)
        return cli_version(p);
    return -1;
}
