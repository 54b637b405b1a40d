#include "cli/cli.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

void cli_start(CliArgs *a, int argc, char **argv)
{
    a->argc = argc;
    a->argv = argv;
    a->next = 1;
    a->cluster = nullptr;
    a->file = nullptr;
    a->spelled[0] = '\0';
    a->error[0] = '\0';
}

static int find_long(const CliOption *options, std::size_t count, const char *name, std::size_t len)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::strlen(options[i].name) == len && std::strncmp(options[i].name, name, len) == 0)
            return static_cast<int>(i);
    return -1;
}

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
    const char letter = *a->cluster++;
    std::snprintf(a->spelled, sizeof a->spelled, "-%c", letter);
    const int i = find_letter(options, count, letter);
    if (i < 0) {
        std::snprintf(a->error, sizeof a->error, "Unknown option %s", a->spelled);
        return CLI_BAD;
    }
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
    a->cluster = nullptr;
    return take_next_value(a, i, value);
}

int cli_next(CliArgs *a, const CliOption *options, std::size_t count, const char **value)
{
    *value = nullptr;
    if (a->cluster != nullptr)
        return next_letter(a, options, count, value);
    if (a->next >= a->argc)
        return CLI_NO_FILE;
    const char *arg = a->argv[a->next++];
    if (arg[0] != '-' || arg[1] == '\0') {
        a->file = arg;
        return CLI_FILE;
    }
    if (arg[1] != '-') {
        a->cluster = arg + 1;
        return next_letter(a, options, count, value);
    }
    if (arg[2] == '\0') {  // "--": what follows is the file name, whatever it looks like
        if (a->next >= a->argc)
            return CLI_NO_FILE;
        a->file = a->argv[a->next++];
        return CLI_FILE;
    }
    const char *name = arg + 2;
    const char *eq = std::strchr(name, '=');
    const std::size_t len = eq != nullptr ? static_cast<std::size_t>(eq - name) : std::strlen(name);
    std::snprintf(a->spelled, sizeof a->spelled, "--%.*s", static_cast<int>(len), name);
    const int i = find_long(options, count, name, len);
    if (i < 0) {
        std::snprintf(a->error, sizeof a->error, "Unknown option %s", a->spelled);
        return CLI_BAD;
    }
    if (!options[i].takes_value) {
        if (eq != nullptr) {
            std::snprintf(a->error, sizeof a->error, "Option %s takes no value", a->spelled);
            return CLI_BAD;
        }
        return i;
    }
    if (eq != nullptr) {
        *value = eq + 1;
        return i;
    }
    return take_next_value(a, i, value);
}

bool cli_number(CliArgs *a, const char *text, std::uint64_t max, std::uint64_t *n)
{
    std::uint64_t v = 0;
    bool digits = *text != '\0';
    bool overflow = false;
    for (const char *p = text; *p != '\0' && digits; ++p) {
        if (*p < '0' || *p > '9') {
            digits = false;
            break;
        }
        const auto d = static_cast<std::uint64_t>(*p - '0');
        if (v > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    if (!digits)
        std::snprintf(a->error, sizeof a->error, "Option %s: '%.60s' is not a number", a->spelled, text);
    else if (overflow)
        std::snprintf(a->error, sizeof a->error, "Option %s: '%.60s' is too large for 64 bits", a->spelled, text);
    else if (v > max)
        std::snprintf(a->error, sizeof a->error, "Option %s: '%.60s' is out of range (0 to %" PRIu64 ")", a->spelled,
                      text, max);
    else
        *n = v;
    return digits && !overflow && v <= max;
}

const char *cli_program_name(int argc, char **argv, const CliProgram &p)
{
    return argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : p.name;
}

int cli_ended(int status)
{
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
    std::printf("%s\n", error);
    return cli_usage(prog, p);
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
