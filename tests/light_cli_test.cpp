// The zv-light tool: its colour parsing and result words directly, and the
// program itself run as a child process, against a stand-in library that
// reports every call (to prove bad input never reaches the library) and
// against the real library on a simulated LED tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "led_tree.h"
#include "zv_light_cli.h"

#ifndef ZV_LIGHT_CLI
#error "ZV_LIGHT_CLI must name the zv-light program"
#endif

namespace {

// ---------------------------------------------------------------- parsing

TEST(LightCliColour, AcceptsEveryForm)
{
    // Values are unsigned so a full 32-bit pattern can be written in hex. One colour is reached
    // through several forms: #FF8000, 255,128,0 and 16744448 all give 0x00FF8000, since 255 *
    // 65536 + 128 * 256 + 0 = 16744448. The six-digit and triple forms leave the top byte zero,
    // while eight digits after 0x fill it. Plain decimals run from -2147483648 to 4294967295, the
    // signed and unsigned 32-bit limits together.
    const struct Row {
        const char *text;
        unsigned int value;
    } rows[] = {
        {"#FF8000", 0x00FF8000u},
        {"#ff8000", 0x00FF8000u},
        {"#000000", 0u},
        {"#FFFFFF", 0x00FFFFFFu},
        {"0xFF8000", 0x00FF8000u},
        {"0XFF8000", 0x00FF8000u},
        {"0xFFFF8000", 0xFFFF8000u},
        {"0xFF000000", 0xFF000000u},
        {"0x1", 1u},
        {"0x00000000", 0u},
        {"255,128,0", 0x00FF8000u},
        {"0,0,0", 0u},
        {"255,255,255", 0x00FFFFFFu},
        {"1, 2 ,3", 0x00010203u},
        {"007,0,0", 0x00070000u},
        {"16744448", 0x00FF8000u},
        {"0", 0u},
        {"-16777216", 0xFF000000u},
        {"-1", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"2147483647", 0x7FFFFFFFu},
        {"4294967295", 0xFFFFFFFFu},
        {"+5", 5u},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // A starting value that no row expects, so the rows whose answer is 0 pass only if the
        // parser really stored it.
        int value = 12345;
        std::string why;
        EXPECT_TRUE(zv_cli::ParseColour(row.text, &value, &why)) << why;
        // Compared as bit patterns: -1 and 4294967295 both end up as 0xFFFFFFFF, although the
        // parser hands back a signed int.
        EXPECT_EQ(static_cast<unsigned int>(value), row.value);
    }
}

TEST(LightCliColour, RejectsWithTheReason)
{
    // Each reason is a fragment of the message, and the numeric rows sit just past a limit: 256
    // for a channel, 4294967296 and -2147483649 for a plain decimal. The long runs of nines do not
    // fit in 64 bits either, so they must be refused without wrapping round to an acceptable
    // number, and the channel message must still quote them in full.
    const struct Row {
        const char *text;
        const char *why;
    } rows[] = {
        {"", "empty"},
        {"#FF80", "exactly 6 hex digits, not 4"},
        {"#FF800000", "exactly 6 hex digits, not 8"},
        {"#GG8000", "'G' is not a hex digit"},
        {"0x", "no hex digits"},
        {"0x123456789", "9 hex digits, at most 8 fit"},
        {"0xFG", "'G' is not a hex digit"},
        {"256,0,0", "red channel 256 is above 255"},
        {"0,300,0", "green channel 300 is above 255"},
        {"0,0,1000", "blue channel 1000 is above 255"},
        {"0,0,99999999999999999999999", "blue channel 99999999999999999999999 is above 255"},
        {"-1,0,0", "red channel '-1' is not a decimal number"},
        {"1,,3", "green channel '' is not a decimal number"},
        {"1,2", "exactly three values"},
        {"1,2,3,4", "exactly three values"},
        {"4294967296", "outside the 32-bit range"},
        {"-2147483649", "outside the 32-bit range"},
        {"99999999999999999999999", "outside the 32-bit range"},
        {"purple", "not a colour"},
        {"12abc", "not a colour"},
        {"1.5", "not a colour"},
        {"-", "not a colour"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        int value = 12345;
        std::string why;
        EXPECT_FALSE(zv_cli::ParseColour(row.text, &value, &why));
        EXPECT_NE(why.find(row.why), std::string::npos) << "reason: " << why;
        // On failure the caller's variable must keep what it held, here 12345, whichever part of
        // the text was at fault.
        EXPECT_EQ(value, 12345) << "a rejected colour changed the value";
    }
}

TEST(LightCliResult, InWords)
{
    // The meaning of -1 depends on the light: for light 0 it counts one failed channel, for light
    // 1 or -1 it says the id was invalid. For light 0, results outside -3 to 0 must be reported as
    // unexpected with their number.
    const struct Row {
        int light;
        int result;
        const char *words;
    } rows[] = {
        {0, 0, "all three channels written"},
        {0, -1, "1 of 3 channels failed"},
        {0, -2, "2 of 3 channels failed"},
        {0, -3, "3 of 3 channels failed"},
        {1, -1, "invalid light id"},
        {-1, -1, "invalid light id"},
        {0, -4, "unexpected result -4"},
        {0, 1, "unexpected result 1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.light) + " " + std::to_string(row.result));
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test; the description may go on after the expected words.
        EXPECT_EQ(zv_cli::DescribeBrightnessResult(row.light, row.result).rfind(row.words, 0), 0u)
            << zv_cli::DescribeBrightnessResult(row.light, row.result);
    }
    EXPECT_EQ(zv_cli::DescribeAlwaysonResult(0), "always-on status request accepted");
}

// ---------------------------------------------------------------- the program

struct CliRun {
    // Also keeps this value when RunCli returns early, so a comparison with a real exit status
    // then fails.
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Takes over the descriptor: it is closed here and must not be used by the caller afterwards.
std::string ReadBack(int fd)
{
    std::string text;
    // The child wrote through duplicates of this descriptor, which share one file offset, so the
    // offset stands at the end of the output. Without the rewind the first read would return
    // nothing.
    lseek(fd, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof(chunk))) > 0) {
        // Appending by length keeps any zero bytes in the output and needs no terminator in the
        // chunk.
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// Runs zv-light with `args` (through the cross build's emulator, if any:
// its words separated by spaces),
// standard output and error captured, with `env` added to the environment.
CliRun RunCli(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
    std::vector<std::string> argv;
    const std::string emulator = ZV_CLI_EMULATOR;
    // Splits at single spaces: "emu -L /root" gives three words, the last one ending at npos,
    // which moves start to the end and stops the loop. Two spaces in a row would yield an empty
    // argument. With no emulator text the loop adds nothing and the program itself becomes
    // argv[0].
    for (size_t start = 0; start < emulator.size();) {
        const size_t end = emulator.find(' ', start);
        argv.push_back(emulator.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? emulator.size() : end + 1;
    }
    argv.push_back(ZV_LIGHT_CLI);
    argv.insert(argv.end(), args.begin(), args.end());

    // Memory files rather than pipes: the child can write any amount without blocking on a reader,
    // which lets the parent wait for it first and read afterwards.
    const int outFd = memfd_create("zv-light-out", 0);
    const int errFd = memfd_create("zv-light-err", 0);
    CliRun run;
    if (outFd < 0 || errFd < 0) {
        run.err = "memfd_create failed";
        return run;
    }
    // Empties the stdio buffers before the fork, so the child does not start with a copy of
    // pending test output.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        for (const std::string &e : env) {
            // putenv keeps the pointer it is given, hence the heap copy. It runs in the child, so
            // the test process's own environment stays unchanged from one run to the next.
            putenv(strdup(e.c_str()));
        }
        std::vector<char *> cargv;
        for (std::string &a : argv) {
            // execvp wants writable char pointers. They point into the strings of argv, which is
            // complete by now and must not grow or go away before the exec.
            cargv.push_back(&a[0]);
        }
        cargv.push_back(nullptr);
        // Looks the name up in PATH when it has no slash, so an emulator can be given by its bare
        // name. It returns only on failure.
        execvp(cargv[0], cargv.data());
        // Standard error is already redirected, so the reason turns up in run.err and in the text
        // from Show.
        dprintf(STDERR_FILENO, "exec %s: %s\n", cargv[0], strerror(errno));
        // _exit rather than exit, so the forked copy of the test process runs no exit handlers and
        // flushes no inherited buffers. 127 differs from the statuses 0, 1 and 2 that the tests
        // expect.
        _exit(127);
    }
    int status = 0;
    // Must come before the read-back: once the child has ended, its output is complete.
    waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadBack(outFd);
    run.err = ReadBack(errFd);
    return run;
}

std::string Show(const CliRun &run)
{
    return "exit " + std::to_string(run.exitStatus) + "\nstdout:\n" + run.out + "stderr:\n" + run.err;
}

// Status 2 is also what bad input gives, so the message has to match as well before a run counts
// as refused.
bool NamespaceRefused(const CliRun &run)
{
    return run.exitStatus == 2 && run.err.find("needs a private mount namespace") != std::string::npos;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would carry on. In a loop over rows it ends the whole test.
#define SKIP_IF_NO_NAMESPACE(run)                                                                  \
    do {                                                                                           \
        if (NamespaceRefused(run)) {                                                               \
            GTEST_SKIP() << "no private mount namespace on this machine: " << (run).err;           \
        }                                                                                          \
    } while (0)

// Bad input: one line naming what was wrong and what is accepted, exit
// status 2, and the library never called.
TEST(LightCliProgram, RejectsBadInputWithoutCallingTheLibrary)
{
    const std::string stub = ZV_LIGHT_STUB;
    struct Row {
        std::vector<std::string> args;
        // Every fragment must appear in the one line of standard error, in any order.
        std::vector<std::string> mentions;  // the message names these
    };
    std::vector<Row> rows = {
        {{"--simulate", "set", "300,0,0"}, {"bad colour '300,0,0'", "red channel 300 is above 255", "'255,128,0'"}},
        {{"--simulate", "set", "purple"}, {"bad colour 'purple'", "#RRGGBB", "'#FF8000'"}},
        {{"--simulate", "set", "#12345"}, {"exactly 6 hex digits", "'0xFF8000'"}},
        {{"--simulate", "set", "0x123456789"}, {"at most 8 fit", "0xAARRGGBB"}},
        {{"--simulate", "set", "4294967296"}, {"outside the 32-bit range", "'-16777216'"}},
        {{"--simulate", "set", "1", "--light", "x"}, {"bad light id 'x'", "--light 0"}},
        {{"--simulate", "set", "1", "--light", "99999999999"}, {"bad light id '99999999999'"}},
        {{"--simulate", "set"}, {"set takes one COLOUR", "zv-light set '#FF8000'"}},
        {{"--simulate", "set", "1", "2"}, {"set takes one COLOUR"}},
        {{"--simulate", "alwayson", "1"}, {"alwayson takes LEDID and STATUS", "zv-light alwayson 1 1"}},
        {{"--simulate", "alwayson", "one", "1"}, {"bad LEDID 'one'", "zv-light alwayson 1 1"}},
        {{"--simulate", "alwayson", "1", "1", "--light", "0"}, {"--light belongs to set"}},
        {{"--simulate", "blink", "1"}, {"unknown command 'blink'", "'set' or 'alwayson'", "zv-light --simulate set"}},
        {{"--bogus", "set", "1"}, {"unknown option '--bogus'", "--help"}},
        {{"--simulate", "set", "1", "--library"}, {"--library needs a value"}},
        {{"--library", "/nonexistent/zv_light_fac_rgb.so", "--simulate", "set", "1"},
         {"cannot load the library '/nonexistent/zv_light_fac_rgb.so'", "--library build/zv_light_fac_rgb.so"}},
        {{"--library", stub, "--simulate", "alwayson", "1", "1"},
         {"does not export ZvSetLedAlwaysonStatus", "zv_light_fac_rgb.so"}},
    };
    struct stat st;
    if (stat("/sys/class/leds", &st) != 0) {
        // Added only where the directory is absent: with real LEDs present the command would have
        // a tree to work on and this message would not be due.
        rows.push_back({{"set", "#00FF00"}, {"no /sys/class/leds", "zv-light --simulate set '#00FF00'"}});
    }
    for (Row &row : rows) {
        std::string name;
        for (const std::string &a : row.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        // The stand-in library unless the row names its own.
        if (row.args[0] != "--library") {
            // Put at the front because the position matters for one row: the one ending in a bare
            // --library needs that option to stay last, with no value after it.
            row.args.insert(row.args.begin(), {"--library", stub});
        }
        const CliRun run = RunCli(row.args);
        EXPECT_EQ(run.exitStatus, 2) << Show(run);
        // The next test looks for the same marker in standard output when a call is expected.
        EXPECT_EQ(run.out.find("stub called"), std::string::npos) << Show(run);
        // Stops here on empty output, because the next check would then pass wrongly: find gives
        // npos, and size() - 1 wraps round to the same value.
        ASSERT_FALSE(run.err.empty()) << Show(run);
        // The first newline is also the last character, which means exactly one line, properly
        // ended.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line:\n" << run.err;
        EXPECT_EQ(run.err.rfind("zv-light: ", 0), 0u) << run.err;
        for (const std::string &mention : row.mentions) {
            EXPECT_NE(run.err.find(mention), std::string::npos) << "missing \"" << mention << "\" in\n" << run.err;
        }
    }
}

// What the library gets from each colour form, and its result in words and
// in the exit status (stand-in library, simulated tree).
TEST(LightCliProgram, PassesTheColourAndReportsTheResult)
{
    // The called column shows the arguments as signed decimals: 0xFFFF8000 is 4294934528 unsigned,
    // and minus 4294967296 that is -32768. The exit status is 0 for result 0 and 1 for each
    // negative result. In the last row "--" ends the options, so -1 is taken as the colour.
    const struct Row {
        std::vector<std::string> args;
        const char *stubResult;
        const char *called;
        const char *words;
        int exitStatus;
    } rows[] = {
        {{"set", "#FF8000"}, "0", "(0, 16744448)", "result 0: all three channels written", 0},
        {{"set", "255,128,0"}, "0", "(0, 16744448)", "result 0: all three channels written", 0},
        {{"set", "0xFFFF8000"}, "0", "(0, -32768)", "result 0: all three channels written", 0},
        {{"set", "-16777216"}, "-2", "(0, -16777216)", "result -2: 2 of 3 channels failed", 1},
        {{"set", "4294967295"}, "-3", "(0, -1)", "result -3: 3 of 3 channels failed", 1},
        {{"set", "1", "--light", "1"}, "-1", "(1, 1)", "result -1: invalid light id", 1},
        {{"set", "1", "--light=-7"}, "-1", "(-7, 1)", "result -1: invalid light id", 1},
        {{"set", "--", "-1"}, "-1", "(0, -1)", "result -1: 1 of 3 channels failed", 1},
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = {"--library", ZV_LIGHT_STUB, "--simulate"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.args[1] + (row.args.size() > 2 ? " " + row.args[2] : ""));
        const CliRun run = RunCli(args, {std::string("ZV_STUB_RESULT=") + row.stubResult});
        SKIP_IF_NO_NAMESPACE(run);
        EXPECT_EQ(run.exitStatus, row.exitStatus) << Show(run);
        EXPECT_NE(run.out.find(std::string("stub called ZvSetLightBrightness") + row.called), std::string::npos)
            << Show(run);
        EXPECT_NE(run.out.find(row.words), std::string::npos) << Show(run);
    }
}

// The real library on the simulated tree, end to end: the nodes' texts, the
// log lines, and the always-on request.
TEST(LightCliProgram, SimulatedRunShowsTheNodesAndTheLog)
{
    const std::string library = ZV_LIGHT_LIBRARY;
    {
        const CliRun run = RunCli({"--library", library, "--simulate", "set", "#FF8000"});
        SKIP_IF_NO_NAMESPACE(run);
        EXPECT_EQ(run.exitStatus, 0) << Show(run);
        // The doubled backslash expects a visible \n in the printout, showing the newline stored
        // in the node, followed by the real line end. The numbers are the colour's bytes: FF is
        // 255, 80 is 128, 00 is 0.
        for (const char *line : {"red    /sys/class/leds/red/brightness     255\\n\n",
                                 "green  /sys/class/leds/green/brightness   128\\n\n",
                                 "blue   /sys/class/leds/blue/brightness    0\\n\n",
                                 "result 0: all three channels written\n"}) {
            EXPECT_NE(run.out.find(line), std::string::npos) << "missing \"" << line << "\"\n" << Show(run);
        }
        // Standard output is a memory file here, not a terminal, so no escape sequence may appear.
        EXPECT_EQ(run.out.find("\x1b["), std::string::npos) << "colour swatch on a non-terminal";
        // The library's log records arrive on the child's standard error, from which ParseLog
        // takes them; the exact count also catches extra messages.
        const std::vector<zv_led::LogRecord> log = zv_led::ParseLog(run.err);
        ASSERT_EQ(log.size(), 1u) << run.err;
        EXPECT_EQ(log[0].tag, "ZvFacLightInterface_qcom");
        EXPECT_EQ(log[0].priority, 'I');
        EXPECT_EQ(log[0].message, "ZvSetLightBrightness light = 0, brightness = 16744448\n");
    }
    {
        // No skip check from here on: a refused namespace has already ended the test in the first
        // block. The log shows the colour as signed, 0xFF000000 being -16777216, and the call is
        // logged before the error about the id.
        const CliRun run = RunCli({"--library", library, "--simulate", "set", "0xFF000000", "--light", "2"});
        EXPECT_EQ(run.exitStatus, 1) << Show(run);
        EXPECT_NE(run.out.find("result -1: invalid light id"), std::string::npos) << Show(run);
        // A refused light id must leave the simulated nodes unwritten.
        EXPECT_NE(run.out.find("(empty, untouched)"), std::string::npos) << Show(run);
        const std::vector<zv_led::LogRecord> log = zv_led::ParseLog(run.err);
        ASSERT_EQ(log.size(), 2u) << run.err;
        EXPECT_EQ(log[0].message, "ZvSetLightBrightness light = 2, brightness = -16777216\n");
        EXPECT_EQ(log[1].priority, 'E');
        EXPECT_EQ(log[1].message, "invalid lights id:2\n");
    }
    {
        const CliRun run = RunCli({"--library", library, "--simulate", "alwayson", "3", "1"});
        EXPECT_EQ(run.exitStatus, 0) << Show(run);
        // The request is accepted with result 0, yet the led_status node must stay as it was; the
        // log record is the visible trace of the call.
        EXPECT_NE(run.out.find("led_status (empty, untouched)"), std::string::npos) << Show(run);
        EXPECT_NE(run.out.find("result 0: always-on status request accepted"), std::string::npos) << Show(run);
        const std::vector<zv_led::LogRecord> log = zv_led::ParseLog(run.err);
        ASSERT_EQ(log.size(), 1u) << run.err;
        EXPECT_EQ(log[0].message, "ZvSetLedAlwaysonStatus ledId = 3, status = 1\n");
    }
}

TEST(LightCliProgram, HelpShowsUsageAndExamples)
{
    const CliRun run = RunCli({"--help"});
    EXPECT_EQ(run.exitStatus, 0) << Show(run);
    for (const char *text : {"usage: zv-light", "set COLOUR", "alwayson LEDID STATUS", "--simulate", "--library PATH",
                             "examples:", "zv-light --simulate set '#FF8000'"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
    // Without arguments the same usage text counts as an error: it goes to standard error with
    // status 2, whereas --help prints to standard output with status 0.
    const CliRun bare = RunCli({});
    EXPECT_EQ(bare.exitStatus, 2) << Show(bare);
    EXPECT_NE(bare.err.find("usage: zv-light"), std::string::npos) << Show(bare);
}

}  // namespace
