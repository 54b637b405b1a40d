// What both programs share on their command line: the usage line without argv[0], --help and
// --version, and files that bear those names.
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

TEST(Cli, AnyOtherFirstArgumentIsAFileName)
{
    TempDir dir;
    const std::string spellings[] = {"-h", "--HELP", "-V", "--help=1", "--versio", "-"};
    for (const std::string &arg : spellings) {
        ProcSpec dump;
        dump.argv = {pktdump, arg};
        dump.cwd = dir.path;
        const ProcResult r = run_proc(dump);
        EXPECT_EQ(r.status, 1) << arg;
        EXPECT_EQ(r.out, as_text("No file opened " + arg + "\n"));
    }
    for (const std::string &arg : spellings) {
        ProcSpec gen;
        gen.argv = {pktgen, arg};
        gen.cwd = dir.path;
        EXPECT_EQ(run_proc(gen).status, 0) << arg;
        EXPECT_EQ(read_file(dir.file(arg)).size(), 164u) << "the pattern went into a file named " << arg;
    }
}

TEST(Cli, FilesNamedLikeTheOptionsAreReachedAsDotSlash)
{
    TempDir dir;
    for (const std::string name : {"--help", "--version"}) {
        ProcSpec gen;
        gen.argv = {pktgen, "./" + name};
        gen.cwd = dir.path;
        ASSERT_EQ(run_proc(gen).status, 0);
        ProcSpec dump;
        dump.argv = {pktdump, "./" + name};
        dump.cwd = dir.path;
        const ProcResult r = run_proc(dump);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, as_text(read_file(std::string(TEST_DATA_DIR) + "/pattern.txt")));
    }
}

}  // namespace
