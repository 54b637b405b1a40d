// What both programs share on their command line: the usage line without argv[0], --help and
// --version, bad options, "--", and files whose names look like options.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proc.h"

namespace {

const std::string pktgen = PKTGEN_PATH;
const std::string pktdump = PKTDUMP_PATH;

struct Program {
    std::string path, name, usage;
    std::string argument;  // what the usage line calls the file
};

const Program programs[] = {
    {pktgen, "pktgen", "usage: " + pktgen + " out_file_name\n", "out_file_name"},
    {pktdump, "pktdump", "usage: " + pktdump + " in_file_name\n", "in_file_name"},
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
        const ProcResult r = run_args({p.path, "--help", "ignored"});
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(r.out.substr(0, as_text(p.usage).size()), as_text(p.usage)) << p.name;
        EXPECT_NE(r.out.find("See " + p.name + "(1)"), std::string::npos) << r.out;
        EXPECT_GT(r.out.size(), as_text(p.usage).size() + 100) << "a description follows";
        EXPECT_EQ(r.err, "");
    }
}

TEST(Cli, VersionGivesTheNameAndTheProjectsVersion)
{
    for (const Program &p : programs) {
        const ProcResult r = run_args({p.path, "--version"});
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(r.out, as_text(p.name + " " + PACKET_VERSION + "\n"));
        EXPECT_EQ(r.err, "");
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
        {pktdump, dir.path},  // a read error, or no file opened where a directory does not open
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

TEST(Cli, AnOptionNeitherKnowsIsBadAndNothingIsWritten)
{
    TempDir dir;
    struct Bad {
        std::string arg, message;
    };
    const Bad bads[] = {
        {"-h", "Unknown option -h\n"},
        {"--HELP", "Unknown option --HELP\n"},
        {"-V", "Unknown option -V\n"},
        {"--help=1", "Option --help takes no value\n"},
        {"--versio", "Unknown option --versio\n"},
        {"-x", "Unknown option -x\n"},
    };
    for (const Program &p : programs) {
        for (const Bad &b : bads) {
            ProcSpec spec;
            spec.argv = {p.path, b.arg, "out.pkt"};
            spec.cwd = dir.path;
            const ProcResult r = run_proc(spec);
            EXPECT_EQ(r.status, 1) << p.name << " " << b.arg;
            EXPECT_EQ(r.out, as_text(b.message + p.usage)) << p.name << " " << b.arg;
            EXPECT_FALSE(file_exists(dir.file("out.pkt"))) << p.name << " " << b.arg;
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

TEST(Cli, EverythingAfterTheFileNameIsIgnored)
{
    TempDir dir;
    const ProcResult gen = run_args({pktgen, dir.file("p.pkt"), "-x", "--skip=1", dir.file("q.pkt")});
    EXPECT_EQ(gen.status, 0);
    EXPECT_FALSE(file_exists(dir.file("q.pkt")));
    const ProcResult dump = run_args({pktdump, dir.file("p.pkt"), "-x", "--skip=1", "-S"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.out, as_text(read_file(std::string(TEST_DATA_DIR) + "/pattern.txt")));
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

// --help answers wherever it stands among the options, and names every option of pktdump.
TEST(Cli, HelpListsEveryOptionOfPktdump)
{
    const ProcResult r = run_args({pktdump, "-s", "5", "--help", "missing.pkt"});
    EXPECT_EQ(r.status, 0);
    for (const char *option : {"-s, --skip=N", "-n, --count=N", "--from-ms=A", "--to-ms=B", "-k, --kinds=LIST",
                               "-S, --summary", "--help", "--version", " - reads standard input"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option << " in\n" << r.out;
}

}  // namespace
