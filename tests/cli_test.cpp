// What the programs share on their command line: the usage line without argv[0], --help and
// --version, bad options, options wherever they stand, "--", and files whose names look like options.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "proc.h"

namespace {

const std::string pktgen = PKTGEN_PATH;
const std::string pktdump = PKTDUMP_PATH;
const std::string pktcut = PKTCUT_PATH;
const std::string pkthist = PKTHIST_PATH;

const std::string pattern = std::string(TEST_DATA_DIR) + "/pattern.pkt";

struct Program {
    std::string path, name, usage;
    std::string argument;  // what the usage line calls the file
};

const Program programs[] = {
    {pktgen, "pktgen", "usage: " + pktgen + " out_file_name\n", "out_file_name"},
    {pktdump, "pktdump", "usage: " + pktdump + " in_file_name\n", "in_file_name"},
    {pktcut, "pktcut", "usage: " + pktcut + " in_file_name out_file_name\n", "in_file_name out_file_name"},
    {pkthist, "pkthist", "usage: " + pkthist + " in_file_name out_file_name\n", "in_file_name out_file_name"},
};

TEST(Cli, UsageWithNoArgvAtAllNamesTheProgram)
{
    SKIP_WITHOUT(Facility::no_argv);
    for (const Program &p : programs) {
        ProcSpec spec;
        spec.program = p.path;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 1) << p.name;
        EXPECT_EQ(r.out, "usage: " + p.name + " " + p.argument + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Cli, HelpGivesTheUsageLineADescriptionAndTheManPage)
{
    for (const Program &p : programs) {
        for (const std::vector<std::string> &help :
             {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "ignored"}, {"-h", "ignored"}}) {
            std::vector<std::string> argv = help;
            argv.insert(argv.begin(), p.path);
            const ProcResult r = run_args(argv);
            EXPECT_EQ(r.status, 0) << p.name << " " << help[0];
            EXPECT_EQ(r.out.substr(0, as_text(p.usage).size()), as_text(p.usage)) << p.name;
            EXPECT_NE(r.out.find("See " + p.name + "(1)"), std::string::npos) << r.out;
            EXPECT_GT(r.out.size(), as_text(p.usage).size() + 100) << "a description follows";
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(Cli, VersionGivesTheNameAndTheProjectsVersion)
{
    for (const Program &p : programs) {
        for (const char *version : {"--version", "-V"}) {
            const ProcResult r = run_args({p.path, version});
            EXPECT_EQ(r.status, 0) << p.name << " " << version;
            EXPECT_EQ(r.out, as_text(p.name + " " + PACKET_VERSION + "\n"));
            EXPECT_EQ(r.err, "");
        }
    }
}

// Each message and answer of both programs, into a pipe whose reader has gone: the run fails, and
// says so where it still can.
TEST(Cli, AMessageThatCannotBeWrittenIsAWriteError)
{
    TempDir dir;
    const std::vector<std::string> runs[] = {
        {pktgen},
        {pktgen, dir.file("missing/out.pkt")},
        {pktgen, "--help"},
        {pktgen, "--version"},
        {pktgen, dir.file("out.pkt")},
        {pktdump},
        {pktdump, dir.file("missing.pkt")},
        {pktdump, "--help"},
        {pktdump, "--version"},
        {pktdump, dir.path},  // no file opened
        {pktdump, "-x"},
        {pktgen, "--nope", "out.pkt"},
        {pktdump, "-S", std::string(TEST_DATA_DIR) + "/pattern.pkt"},
        {pktdump, "-k", "tally", std::string(TEST_DATA_DIR) + "/pattern.pkt"},
    };
    for (const std::vector<std::string> &argv : runs) {
        ProcSpec spec;
        spec.argv = argv;
        spec.out = Stdout::broken_pipe;
        spec.ignore_sigpipe = lacking(Facility::sigpipe) == nullptr;
        const ProcResult r = run_proc(spec);
        const std::string args = testing::PrintToString(argv);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, as_text("Write error standard output\n")) << args;
    }
}

// A bad option before or after the file name: its line, the usage line and the hint, and nothing
// written (pktgen) or read (pktdump: the file does not exist, and opening it would say so).
TEST(Cli, AnOptionNeitherKnowsIsBadAndNothingIsWritten)
{
    TempDir dir;
    struct Bad {
        std::string arg, message;
    };
    const Bad bads[] = {
        {"--HELP", "Unknown option --HELP"},
        {"-H", "Unknown option -H"},
        {"--help=1", "Option --help takes no value"},
        {"--version=", "Option --version takes no value"},
        {"--versio", "Unknown option --versio"},
        {"-x", "Unknown option -x"},
        {"-xh", "Unknown option -x"},
    };
    for (const Program &p : programs) {
        for (const Bad &b : bads) {
            for (const bool after : {false, true}) {
                ProcSpec spec;
                spec.argv = after ? std::vector<std::string>{p.path, "out.pkt", b.arg}
                                  : std::vector<std::string>{p.path, b.arg, "out.pkt"};
                spec.cwd = dir.path;
                const ProcResult r = run_proc(spec);
                const std::string what = p.name + " " + testing::PrintToString(spec.argv);
                EXPECT_EQ(r.status, 1) << what;
                EXPECT_EQ(r.out, as_text(bad_option_output(b.message, p.path, p.argument))) << what;
                EXPECT_EQ(r.err, "") << what;
                EXPECT_FALSE(file_exists(dir.file("out.pkt"))) << what;
            }
        }
    }
}

// A file whose name looks like an option is reached as ./NAME, or as NAME after "--".
TEST(Cli, FilesNamedLikeOptionsAreReachedAsDotSlashOrAfterDashDash)
{
    TempDir dir;
    for (const std::string name : {"--help", "--version", "-x", "-s"}) {
        for (const std::vector<std::string> &path :
             {std::vector<std::string>{"./" + name}, std::vector<std::string>{"--", name}}) {
            const std::string what = name + (path.size() == 2 ? " after --" : " as ./");
            ProcSpec gen;
            gen.argv = {pktgen};
            gen.argv.insert(gen.argv.end(), path.begin(), path.end());
            gen.cwd = dir.path;
            ASSERT_EQ(run_proc(gen).status, 0) << what;
            EXPECT_EQ(read_file(dir.file(name)).size(), 164u) << what;
            ProcSpec dump;
            dump.argv = {pktdump};
            dump.argv.insert(dump.argv.end(), path.begin(), path.end());
            dump.cwd = dir.path;
            const ProcResult r = run_proc(dump);
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.out, as_text(read_file(std::string(TEST_DATA_DIR) + "/pattern.txt"))) << what;
            std::filesystem::remove(dir.file(name));
        }
    }
    // For pktgen, "-" is just a name: the pattern and its summary would not share standard output.
    ProcSpec gen;
    gen.argv = {pktgen, "-"};
    gen.cwd = dir.path;
    EXPECT_EQ(run_proc(gen).status, 0);
    EXPECT_EQ(read_file(dir.file("-")).size(), 164u);
}

// An argument that starts with '-' is an option wherever it stands before "--"; the file name is the
// first that is not, and any further one is ignored.
TEST(Cli, OptionsAreOptionsWhereverTheyStandBeforeDashDash)
{
    TempDir dir;
    const std::string listing = read_file(std::string(TEST_DATA_DIR) + "/pattern.txt");
    const std::string summary = " file: " + pattern +
                                "\n packets: 41 bytes: 164 tail bytes: 0\n"
                                " EVENT: 32 prompt 0: 16 prompt 1: 16\n"
                                " TAG32_ElapsedTime: 3 first ms: 0 last ms: 536870911 steps back: 0\n"
                                " TAG32_HorizBedPos: 3 first: 0 last: -524288 min: -524288 max: 0\n"
                                " TAG32_LostEventTally: 3 first: 0 last: 1048575 max: 1048575 sum: 1048576\n"
                                " TAG32_Other: 0\n";
    // The pattern's lines of the tallies (3, 22 and 41) and of the time tags (1, 20 and 39).
    const std::string tally3 = " TAG32_LostEventTally: pkt_cnt: 3 ew1(h): bc000000 lost(d):       0\n";
    const std::string tally22 = " TAG32_LostEventTally: pkt_cnt: 22 ew1(h): bc000001 lost(d):       1\n";
    const std::string tally41 = " TAG32_LostEventTally: pkt_cnt: 41 ew1(h): bc0fffff lost(d): 1048575\n";
    const std::string time1 = " TAG32_ElapsedTime:    pkt_cnt: 1 ew1(h): 80000000 ms(h):       0 ms(d):         0\n";
    const std::string time20 = " TAG32_ElapsedTime:    pkt_cnt: 20 ew1(h): 80000001 ms(h):       1 ms(d):         1\n";
    const std::string time39 = " TAG32_ElapsedTime:    pkt_cnt: 39 ew1(h): 9fffffff ms(h): 1fffffff ms(d): 536870911\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{pattern, "-S"}, summary},
        {{"-S", pattern}, summary},
        {{pattern, "-n", "1", "-s", "38"}, time39},
        {{"-s", "38", pattern, "-n", "1"}, time39},
        {{pattern, "ignored", "-k", "tally"}, tally3 + tally22 + tally41},
        {{pattern, "-k", "time", "-k", "tally"}, time1 + tally3 + time20 + tally22 + time39 + tally41},
        {{"--kinds=tally", pattern, "-ktime"}, time1 + tally3 + time20 + tally22 + time39 + tally41},
        {{"-k", "tally", "-k", "tally,tally"}, ""},  // no file name: the usage line, below
        {{pattern, "--", "-S"}, listing},
        {{"--", pattern, "-S", "-x"}, listing},
        {{pattern, "--", "--help"}, listing},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), pktdump);
        const ProcResult r = run_args(argv);
        const std::string what = testing::PrintToString(c.args);
        const bool usage = c.out.empty();
        EXPECT_EQ(r.status, usage ? 1 : 0) << what;
        EXPECT_EQ(r.out, as_text(usage ? programs[1].usage : c.out)) << what;
        EXPECT_EQ(r.err, "") << what;
    }
    // pktgen takes its options after the file name too, and ignores further names.
    const ProcResult gen = run_args({pktgen, dir.file("p.pkt"), dir.file("q.pkt"), "--version"});
    EXPECT_EQ(gen.status, 0);
    EXPECT_EQ(gen.out, as_text("pktgen " + std::string(PACKET_VERSION) + "\n"));
    EXPECT_FALSE(file_exists(dir.file("p.pkt")));
    EXPECT_EQ(run_args({pktgen, dir.file("p.pkt"), dir.file("q.pkt"), "--", "-x"}).status, 0);
    EXPECT_EQ(read_file(dir.file("p.pkt")), read_file(pattern));
    EXPECT_FALSE(file_exists(dir.file("q.pkt")));
    EXPECT_FALSE(file_exists(dir.file("-x")));
}

TEST(Cli, OptionsWithoutAFileNameGiveTheUsageLine)
{
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{pktdump, "-S"}, std::vector<std::string>{pktdump, "-s", "1", "--"},
          std::vector<std::string>{pktgen, "--"}}) {
        const ProcResult r = run_args(argv);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(argv);
        EXPECT_EQ(r.out, as_text("usage: " + argv[0] + (argv[0] == pktgen ? " out_file_name\n" : " in_file_name\n")));
    }
}

// --help answers wherever it stands among the options, and names every option of each program.
TEST(Cli, HelpListsEveryOption)
{
    const ProcResult dump = run_args({pktdump, "-s", "5", "missing.pkt", "--help"});
    EXPECT_EQ(dump.status, 0);
    for (const char *option : {"-s, --skip=N", "-n, --count=N", "--from-ms=A", "--to-ms=B", "-k, --kinds=LIST",
                               "-S, --summary", "-h, --help", "-V, --version", " - reads standard input"})
        EXPECT_NE(dump.out.find(option), std::string::npos) << option << " in\n" << dump.out;
    const ProcResult gen = run_args({pktgen, "out.pkt", "--help"});
    EXPECT_EQ(gen.status, 0);
    for (const char *option :
         {"--acquisition=SECONDS", "--rate=N", "--half-life=SECONDS", "--seed=N", "-h, --help", "-V, --version"})
        EXPECT_NE(gen.out.find(option), std::string::npos) << option << " in\n" << gen.out;
}

// cli_finish's own answer when the run goes on, for the file name and for an option that the program
// takes itself: exactly -1, as its header says (a caller may test for it, or for 0 or more).
TEST(Cli, FinishAnswersMinusOneWhenTheRunGoesOn)
{
    const CliProgram p = {"prog", "in_file_name", ""};
    char name[] = "prog";
    char *argv[] = {name, nullptr};
    CliArgs a;
    cli_start(&a, 1, argv);
    for (const int option : {CLI_FILE, 0, 1, 4})
        EXPECT_EQ(cli_finish("prog", p, a, option, 5, 6), -1) << option;
}

}  // namespace
