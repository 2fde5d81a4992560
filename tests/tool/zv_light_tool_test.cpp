// SPDX-License-Identifier: Apache-2.0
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
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli_run.h"
#include "led_tree.h"
#include "escape.h"
#include "report.h"
#include "sysfs.h"
#include "values.h"

#ifndef ZV_LIGHT_CLI
#error "ZV_LIGHT_CLI must name the zv-light program"
#endif

namespace {

// ---------------------------------------------------------------- parsing

TEST(LightCliColour, AcceptsEveryForm)
{
    // The expected value is unsigned so that colours with the top bit set, such as 0xFFFF8000, can
    // be written as plain hex literals. In a braced initialiser an int member would refuse them as
    // a narrowing conversion.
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
        {"off", 0u},
        {"OFF", 0u},
        {"black", 0u},
        {"White", 0x00FFFFFFu},
        {"red", 0x00FF0000u},
        {"GREEN", 0x0000FF00u},
        {"Blue", 0x000000FFu},
        {"yellow", 0x00FFFF00u},
        {"cyan", 0x0000FFFFu},
        {"mAgEnTa", 0x00FF00FFu},
        {"orange", 0x00FF8000u},
        // Blanks around the whole text and around each part, in every form.
        {" 255,0,0", 0x00FF0000u},
        {" 16744448", 0x00FF8000u},
        {"5 ", 5u},
        {"\t-1\t", 0xFFFFFFFFu},
        {"red ", 0x00FF0000u},
        {" off", 0u},
        {"#FF8000 ", 0x00FF8000u},
        {" 0xFF8000 ", 0x00FF8000u},
        {" 1 , 2 , 3 ", 0x00010203u},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // 12345 matches no row's value, so a parser that returned true without storing its result
        // would fail the comparison below.
        int value = 12345;
        std::string why;
        EXPECT_TRUE(zv_cli::ParseColour(row.text, &value, &why)) << why;
        // The cast from int wraps modulo 2^32, which lets signed and unsigned spellings meet: "-1"
        // and "4294967295" both compare as 0xFFFFFFFF, and "-16777216" becomes 4294967296 -
        // 16777216 = 0xFF000000.
        EXPECT_EQ(static_cast<unsigned int>(value), row.value);
    }
}

TEST(LightCliColour, RejectsWithTheReason)
{
    // The second member is a fragment that the reason must contain, not the full sentence, so the
    // wording around it may change. The fragments with a channel name also fix which part is
    // blamed: "0,300,0" must name green, and "1,,3" must report the empty green part rather than a
    // wrong count of values.
    const struct Row {
        const char *text;
        const char *why;
    } rows[] = {
        {"", "empty"},
        {"   ", "empty"},
        {"#FF80", "exactly 6 hex digits, not 4"},
        {"#FF800000", "exactly 6 hex digits, not 8"},
        {"#GG8000", "'G' is not a hex digit"},
        {"0x", "no hex digits"},
        {"0x123456789", "9 hex digits, at most 8 fit"},
        {"0xFG", "'G' is not a hex digit"},
        {"256,0,0", "red channel '256' is above 255"},
        {"0,300,0", "green channel '300' is above 255"},
        {"0,0,1000", "blue channel '1000' is above 255"},
        {"0,0,99999999999999999999999", "blue channel '99999999999999999999999' is above 255"},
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
        // No '+' in any form, and no blank inside a number.
        {"+5", "not a colour"},
        {"+-5", "not a colour"},
        {"+1,+2,+3", "red channel '+1' is not a decimal number"},
        {"1,+2,3", "green channel '+2' is not a decimal number"},
        {"0x+1", "'+' is not a hex digit"},
        {"+0x10", "not a colour"},
        {"1 6", "not a colour"},
        {"0x 12", "' ' is not a hex digit"},
        {"0x-1", "'-' is not a hex digit"},
        {"0x0x12", "'x' is not a hex digit"},
        {"# 12345", "' ' is not a hex digit"},
        {"1,2,0x3", "blue channel '0x3' is not a decimal number"},
        {"redd", "not a colour name or number"},
        {"r ed", "not a colour name or number"},
        {"\x1b[2J,0,0", "red channel '\\x1b[2J' is not a decimal number"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // The start value doubles as a marker: the last check of the loop relies on it to show
        // that a failed parse leaves the caller's variable as it was.
        int value = 12345;
        std::string why;
        EXPECT_FALSE(zv_cli::ParseColour(row.text, &value, &why));
        // A search is used because the reason may say more than the fragment. No fragment is
        // empty, so a rejection without a reason fails here.
        EXPECT_NE(why.find(row.why), std::string::npos) << "reason: " << why;
        EXPECT_EQ(value, 12345) << "a rejected colour changed the value";
    }
}

TEST(LightCliNumber, WholeDecimalIntOnly)
{
    // In rows with ok false the value member is a filler that is not compared. The limits come in
    // pairs, the last value that fits and the first that does not: 2147483647 and 2147483648,
    // -2147483648 and -2147483649.
    const struct Row {
        const char *text;
        bool ok;
        int value;
    } rows[] = {
        {"0", true, 0},           {"-0", true, 0},
        {" 1", true, 1},          {"1 ", true, 1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT_MIN}, {"007", true, 7},
        {"+7", false, 0},         {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0}, {"", false, 0},
        {"-", false, 0},          {"1 2", false, 0},
        {"0x10", false, 0},       {"1e3", false, 0},
        {"+-1", false, 0},        {"--1", false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        int value = 4242;
        EXPECT_EQ(zv_cli::ParseInt(row.text, &value), row.ok);
        // One check covers both outcomes: an accepted text must store the row's value, and a
        // refused one must leave 4242, which no row uses as its result.
        EXPECT_EQ(value, row.ok ? row.value : 4242);
    }
}

// Arguments and names shown to a person: control bytes, bytes that are not
// UTF-8 and '\' escaped, long arguments cut.
TEST(LightCliOutput, EscapedAndShown)
{
    // The member extra lists further characters to escape beside the fixed ones: with "," the text
    // "a,b" becomes a\x2cb, with "" the comma stays. The literal "\xc2\x9b" "31m" is split in two
    // because a hex escape takes in as many hex digits as follow it, so an unsplit one would
    // swallow the "31".
    const struct Row {
        std::string text;
        const char *extra;
        const char *escaped;
    } rows[] = {
        {"plain", "", "plain"},
        {"\x1b[2J", "", "\\x1b[2J"},
        {"a\nb\tc\x7f", "", "a\\x0ab\\x09c\\x7f"},
        {"back\\slash", "", "back\\x5cslash"},
        {"caf\xc3\xa9", "", "caf\xc3\xa9"},
        {"lat\xe9\xff", "", "lat\\xe9\\xff"},
        {"\xc2\x9b" "31m", "", "\\xc2\\x9b31m"},  // C1 control (CSI) in UTF-8
        {"\xed\xa0\x80", "", "\\xed\\xa0\\x80"},   // a surrogate
        {"a,b", "", "a,b"},
        {"a,b", ",", "a\\x2cb"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.escaped);
        EXPECT_EQ(zv_cli::Escaped(row.text, row.extra), row.escaped);
    }
    EXPECT_EQ(zv_cli::Shown("red"), "'red'");
    const std::string huge(100000, 'x');
    // The limit counts bytes of the input, not of the escaped text. Of the 100001 bytes the first
    // 40 are kept, the escape byte and 39 times 'x'. The escape byte then grows to the four
    // characters \x1b, and the note after the closing quote gives the full length.
    EXPECT_EQ(zv_cli::Shown("\x1b" + huge), "'\\x1b" + std::string(39, 'x') + "'... (100001 bytes)");
}

TEST(LightCliColour, NameListForHelp)
{
    // The order counts as well as the names, and the help test further down looks for this same
    // text in the output of --help.
    EXPECT_EQ(zv_cli::ColourNameList(), "off, black, white, red, green, blue, yellow, cyan, magenta, orange");
}

// ---------------------------------------------------------------- output

zv_cli::LedReading Reading(const char *name, const char *channel, long brightness, long max, const char *error = "")
{
    // Builds a reading by hand, so the formatters can be tested without any sysfs directory. The
    // path follows from the name. A brightness or maximum of -1 marks a value that is not known,
    // and an empty channel marks an LED that is none of the library's three.
    zv_cli::LedReading led;
    led.name = name;
    led.channel = channel;
    led.path = std::string("/sys/class/leds/") + name + "/brightness";
    led.brightness = brightness;
    led.maxBrightness = max;
    led.error = error;
    return led;
}

// What a real JSON parser (python3's json module) makes of `json`, as
// python's ascii() of the value; empty with `*available` false where no
// python3 runs (the real-kernel guest).
std::string ParsedByPython(const std::string &json, bool *available)
{
    *available = zv_test::RunProgram("python3", "", {"-c", "pass"}).exitStatus == 0;
    // Without python3 the parser check is left out instead of failing the test, so a caller must
    // look at the flag before it compares the returned text.
    if (!*available) {
        return "";
    }
    // mkstemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/zv-json-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, json.data(), json.size()), static_cast<ssize_t>(json.size()));
    close(fd);
    // The file is opened as bytes, so json.loads does the decoding itself and a stray byte that is
    // not UTF-8 makes it fail. ascii() keeps the printed value free of non-ASCII characters
    // whatever the locale, and print adds the line feed that the expected texts end with.
    const zv_test::CliRun run = zv_test::RunProgram(
        "python3", "", {"-c", "import json, sys; print(ascii(json.loads(open(sys.argv[1], 'rb').read())))", path});
    // The file is removed before the result is judged; the text itself is still at hand in json
    // for the failure message.
    unlink(path);
    // This check is what callers rely on when they throw the returned value away: calling the
    // function is enough to prove that the text parses, where python3 exists.
    EXPECT_EQ(run.exitStatus, 0) << "not valid JSON:\n" << json << "\n" << run.err;
    return run.out;
}

TEST(LightCliOutput, LedTables)
{
    // The four readings cover a full channel, a channel with a larger range, one that could not be
    // read, and an LED that is not a channel. The tables below are all made from them, so a change
    // here must be carried into each expected text.
    const std::vector<zv_cli::LedReading> leds = {
        Reading("red", "red", 255, 255),
        Reading("green", "green", 7, 4095),
        Reading("blue", "blue", -1, -1, "cannot open /sys/class/leds/blue/brightness: No such file or directory"),
        Reading("mmc0::", "", 0, 1),
    };
    // For the LED that could not be read, the two numbers become '-' and the reason takes the
    // place of the path in the last column.
    EXPECT_EQ(zv_cli::LedsText(leds, false),
              "LED     BRIGHTNESS    MAX  NODE\n"
              "red            255    255  /sys/class/leds/red/brightness\n"
              "green            7   4095  /sys/class/leds/green/brightness\n"
              "blue             -      -  cannot open /sys/class/leds/blue/brightness: No such file or directory\n"
              "mmc0::           0      1  /sys/class/leds/mmc0::/brightness\n");
    // The second argument adds the DRIVEN column. Its '*' follows from a non-empty channel and not
    // from a successful reading: blue has it although it could not be read, mmc0:: does not.
    EXPECT_EQ(zv_cli::LedsText(leds, true),
              "LED     BRIGHTNESS    MAX  DRIVEN  NODE\n"
              "red            255    255  *       /sys/class/leds/red/brightness\n"
              "green            7   4095  *       /sys/class/leds/green/brightness\n"
              "blue             -      -  *       cannot open /sys/class/leds/blue/brightness: No such file or "
              "directory\n"
              "mmc0::           0      1          /sys/class/leds/mmc0::/brightness\n");
    // JSON has null where the readings use their own markers: -1 for a number, an empty channel
    // and an empty error all come out as null, while the 0 of mmc0:: stays a number.
    EXPECT_EQ(zv_cli::LedsJson(leds),
              "[{\"name\": \"red\", \"channel\": \"red\", \"path\": \"/sys/class/leds/red/brightness\", "
              "\"brightness\": 255, \"max_brightness\": 255, \"error\": null}, "
              "{\"name\": \"green\", \"channel\": \"green\", \"path\": \"/sys/class/leds/green/brightness\", "
              "\"brightness\": 7, \"max_brightness\": 4095, \"error\": null}, "
              "{\"name\": \"blue\", \"channel\": \"blue\", \"path\": \"/sys/class/leds/blue/brightness\", "
              "\"brightness\": null, \"max_brightness\": null, \"error\": \"cannot open "
              "/sys/class/leds/blue/brightness: No such file or directory\"}, "
              "{\"name\": \"mmc0::\", \"channel\": null, \"path\": \"/sys/class/leds/mmc0::/brightness\", "
              "\"brightness\": 0, \"max_brightness\": 1, \"error\": null}]");
    // brightnessctl's -m fields: device, class, brightness, percent, max.
    EXPECT_EQ(zv_cli::LedsMachine(leds),
              "red,leds,255,100%,255\ngreen,leds,7,0%,4095\nblue,leds,,,\nmmc0::,leds,0,0%,1\n");
    // The comma separates fields and the line feed separates records in this format, so both are
    // escaped inside a name. Without that, this one LED would read as two lines with shifted
    // fields.
    EXPECT_EQ(zv_cli::LedsMachine({Reading("a,b\nc\x1b", "", 1, 2)}), "a\\x2cb\\x0ac\\x1b,leds,1,50%,2\n");
    // A known brightness with an unknown maximum keeps its number and leaves percent and maximum
    // empty. The four commas stay, so a reader that splits on them still finds the fields in
    // place.
    EXPECT_EQ(zv_cli::LedsMachine({Reading("e", "", 3, -1, "no max_brightness")}), "e,leds,3,,\n");
    // A raw escape byte in a name would be obeyed by a terminal as the start of a control
    // sequence, so the text table must not pass it on.
    EXPECT_EQ(zv_cli::LedsText({Reading("\x1b[2J", "", 1, 2)}, false).find('\x1b'), std::string::npos);
    // Three of the four readings have an empty error and add no line here.
    EXPECT_EQ(zv_cli::LedErrors(leds),
              "zv-light: blue: cannot open /sys/class/leds/blue/brightness: No such file or directory\n");
}

// The percentage of -m as brightnessctl gives it (its float arithmetic,
// rounded to the nearest, halves away from zero), empty where a value is
// not known or the maximum is 0.
TEST(LightCliOutput, MachinePercent)
{
    // Worked examples: 5 of 255 is 1.96 and gives 2%, 1 of 200 is exactly 0.5 and goes up to 1%,
    // 255 of 1000 is 25.5 and gives 26%. A brightness above its maximum is not capped: 9 of 7 is
    // 128.57 and gives 129%.
    const struct Row {
        long brightness, max;
        const char *percent;
    } rows[] = {
        {5, 255, "2%"},    {0, 255, "0%"},       {255, 255, "100%"},  {1, 255, "0%"},    {2, 255, "1%"},
        {128, 255, "50%"}, {255, 1000, "26%"},   {128, 1000, "13%"},  {1, 200, "1%"},    {7, 4095, "0%"},
        {9, 7, "129%"},    {0, 1, "0%"},         {-1, 255, ""},       {5, -1, ""},       {5, 0, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.brightness) + " of " + std::to_string(row.max));
        EXPECT_EQ(zv_cli::Percent(row.brightness, row.max), row.percent);
    }
}

TEST(LightCliOutput, SetResult)
{
    zv_cli::SetOutcome outcome;
    // As a signed int this colour is 0x112233 - 0x1000000 = 1122867 - 16777216 = -15654349, the
    // "value" expected in the JSON below. The text and the "colour" member show the same bits as
    // hex.
    outcome.colour = static_cast<int>(0xFF112233u);
    outcome.result = -1;
    // The members are channel, path and reason. The quotes in the reason are there for the two
    // outputs to differ: they stay bare in the line for people and become \" in the JSON.
    outcome.faults = {{"green", "/sys/class/leds/green/brightness", "cannot open: No such \"file\""}};
    outcome.readBack = {Reading("red", "red", 17, 255)};
    // The "1 of 3" comes from the result of -1. The read-back row set above is not part of this
    // line, but it does appear under "leds" in the JSON.
    EXPECT_EQ(zv_cli::SetText(outcome), "ZvSetLightBrightness(0, 0xFF112233) = -1: 1 of 3 channels failed\n");
    EXPECT_EQ(zv_cli::SetErrors(outcome),
              "zv-light: green failed: /sys/class/leds/green/brightness: cannot open: No such \"file\"\n");
    EXPECT_EQ(zv_cli::SetJson(outcome),
              "{\"command\": \"set\", \"light\": 0, \"colour\": \"0xFF112233\", \"value\": -15654349, "
              "\"result\": -1, \"ok\": false, \"message\": \"1 of 3 channels failed\", \"simulated\": false, "
              "\"failed\": [{\"channel\": \"green\", \"path\": \"/sys/class/leds/green/brightness\", "
              "\"reason\": \"cannot open: No such \\\"file\\\"\"}], \"leds\": ["
              "{\"name\": \"red\", \"channel\": \"red\", \"path\": \"/sys/class/leds/red/brightness\", "
              "\"brightness\": 17, \"max_brightness\": 255, \"error\": null}]}\n");
    // The same object is turned into a success, which takes both a result of 0 and an empty fault
    // list. Colour and read-back keep their values, which is why the next JSON check searches for
    // the changed middle part instead of comparing the whole text.
    outcome.result = 0;
    outcome.faults.clear();
    outcome.simulated = true;
    EXPECT_EQ(zv_cli::SetErrors(outcome), "");
    EXPECT_NE(zv_cli::SetJson(outcome).find("\"result\": 0, \"ok\": true, \"message\": \"all three channels "
                                            "written\", \"simulated\": true, \"failed\": []"),
              std::string::npos);
}

TEST(LightCliOutput, JsonStringsForAnyBytes)
{
    const struct Row {
        std::string text;
        const char *json;
    } rows[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab", "\"line\\nfeed\\u0009tab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1b[0m", "\"\\u001b[0m\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xf0\x9f\x92\xa1", "\"\xf0\x9f\x92\xa1\""},       // U+1F4A1, four bytes
        {"lat\xe9\xff", "\"lat\\ufffd\\ufffd\""},          // Latin-1, not UTF-8
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                // overlong '/'
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},     // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
        {"\xe2\x82", "\"\\ufffd\\ufffd\""},                // cut short
    };
    // The rows are also joined into one JSON array, so that a single python3 run can check them
    // together.
    std::string all = "[";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(zv_cli::JsonString(row.text), row.json);
        // At the first row the text is still just "[", of size 1, so no comma is put in front of
        // it.
        all += (all.size() > 1 ? ", " : "") + zv_cli::JsonString(row.text);
    }
    bool python = false;
    const std::string parsed = ParsedByPython(all + "]", &python);
    if (python) {
        EXPECT_EQ(parsed, "['', 'plain', 'a\"b\\\\c', 'line\\nfeed\\ttab', 'nul\\x00x', '\\x1b[0m', 'caf\\xe9', "
                          "'\\U0001f4a1', 'lat\\ufffd\\ufffd', '\\ufffd\\ufffd', '\\ufffd\\ufffd\\ufffd', "
                          "'\\ufffd\\ufffd\\ufffd\\ufffd', '\\ufffd\\ufffd']\n");
    }
}

TEST(LightCliOutput, ColourOnlyOnAPlainTerminal)
{
    // A null pointer stands for a variable that is not set. An empty NO_COLOR counts like an unset
    // one here, and an unset TERM does not forbid colour; just the value "dumb" does.
    const struct Row {
        bool terminal;
        const char *noColor;
        const char *term;
        bool colour;
    } rows[] = {
        {true, nullptr, "xterm-256color", true}, {true, nullptr, nullptr, true},
        {false, nullptr, "xterm", false},        {true, "1", "xterm", false},
        {true, "", "xterm", true},               {true, nullptr, "dumb", false},
        {false, "1", "dumb", false},
    };
    for (const Row &row : rows) {
        // The null pointers are replaced before joining, because adding a null char pointer to a
        // std::string is undefined.
        SCOPED_TRACE(std::to_string(row.terminal) + " " + (row.noColor ? row.noColor : "(unset)") + " " +
                     (row.term ? row.term : "(unset)"));
        EXPECT_EQ(zv_cli::WantColour(row.terminal, row.noColor, row.term), row.colour);
    }
    // The expected codes follow the 256-colour palette, whose cube starts at 16 with steps of 36,
    // 6 and 1: cube 5,2,0 is 16 + 180 + 12 = 208, and 1,2,3 is 16 + 36 + 12 + 3 = 67. Its greys
    // start at 232 with level 8 and rise by 10, so level 128 is 232 + 12 = 244. A COLORTERM of
    // "truecolor" or "24bit" sends the three channels directly; "yes" falls back to the palette.
    const struct Swatch {
        unsigned int rgb;
        const char *colorTerm;
        const char *start;
    } swatches[] = {
        {0xFF8000, "truecolor", "\x1b[48;2;255;128;0m"},
        {0xFF8000, "24bit", "\x1b[48;2;255;128;0m"},
        {0xFF8000, nullptr, "\x1b[48;5;208m"},  // cube 5,2,0
        {0xFF8000, "yes", "\x1b[48;5;208m"},
        {0x000000, nullptr, "\x1b[48;5;16m"},
        {0xFFFFFF, nullptr, "\x1b[48;5;231m"},
        {0x808080, nullptr, "\x1b[48;5;244m"},  // grey 128, nearer than cube level 135
        {0x5F87AF, nullptr, "\x1b[48;5;67m"},   // exactly cube 1,2,3
    };
    for (const Swatch &row : swatches) {
        // Skipping two characters leaves out the escape byte and the '[', so a failure message
        // prints the code as text and does not colour the terminal.
        SCOPED_TRACE(row.start + 2);
        char tail[16];
        // The text takes nine characters and a terminating zero, for example " #FF8000\n", and so
        // fits the buffer. That holds while the table's colours have no more than six hex digits.
        snprintf(tail, sizeof(tail), " #%06X\n", row.rgb);
        // The swatch is eight blanks on the coloured background. The reset comes before the hex
        // text, so that text is printed in the terminal's normal colours.
        EXPECT_EQ(zv_cli::Swatch(row.rgb, row.colorTerm), std::string(row.start) + "        \x1b[0m" + tail);
    }
}

TEST(LightCliOutput, ColourOfTheReadings)
{
    unsigned int rgb = 0;
    // Green is 2048 * 255 / 4095 = 127.5 and must come out as 0x7F, so the scaling cuts off and
    // does not round up to 0x80. Blue has 9 of a maximum of 7 and is held at 0xFF; without that
    // limit it would spill into the neighbouring channel's bits.
    EXPECT_TRUE(zv_cli::ReadingsColour(
        {Reading("red", "red", 255, 255), Reading("green", "green", 2048, 4095), Reading("blue", "blue", 9, 7)},
        &rgb));
    EXPECT_EQ(rgb, 0xFF7FFFu);  // scaled to 255; above the maximum counts as the maximum
    // One unreadable channel is enough to have no colour at all, since a swatch made from the
    // other two would show a colour the LED may not have.
    EXPECT_FALSE(zv_cli::ReadingsColour(
        {Reading("red", "red", 1, 255), Reading("green", "green", -1, -1, "gone"), Reading("blue", "blue", 1, 255)},
        &rgb));
    // A maximum of 0 gives nothing to scale by, so it is refused like a missing reading.
    EXPECT_FALSE(zv_cli::ReadingsColour({Reading("red", "red", 1, 0), Reading("green", "green", 0, 255),
                                         Reading("blue", "blue", 0, 255)},
                                        &rgb));
}

// Reading LED devices from a directory laid out like /sys/class/leds.
TEST(LightCliSysfs, ReadsAndNamesWhatIsWrong)
{
    // mkdtemp fills in the X's in place, so the array must be writable. The test works on a
    // directory of its own, which is removed at the end.
    char dir[] = "/tmp/zv-leds-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    // Writes one node of one LED and creates the LED's directory on first use. The result of mkdir
    // is not looked at, because for the second node of the same LED the directory is already
    // there. An ASSERT in here leaves the lambda and not the test, and it needs the lambda to
    // return void.
    const auto put = [&](const std::string &led, const char *node, const std::string &text) {
        mkdir((root + "/" + led).c_str(), 0755);
        const int fd = open((root + "/" + led + "/" + node).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    };
    put("a", "brightness", "12\n");
    put("a", "max_brightness", "255\n");
    put("b", "brightness", "7");  // no line feed
    put("b", "max_brightness", "4095\n");
    // c, d, f and g get no max_brightness file either. Their expected errors still speak of the
    // brightness text, so a bad brightness has to be reported ahead of a missing maximum.
    put("c", "brightness", "abc\n");
    put("d", "brightness", "\n");
    put("e", "brightness", "1\n");  // no max_brightness
    put("f", "brightness", "-1\n");
    put("g", "brightness", "99999999999\n");
    put("lat\xe9\xff", "brightness", "\xff\xfe\x1b\n");  // neither name nor text is UTF-8
    // An empty node is different from one that holds just a line feed: its error must show ''
    // where d's shows '\x0a'.
    put("z", "brightness", "");
    // The errors are std::string because they contain the temporary directory's name. The row h
    // has no directory at all, and the row e shows a partial reading: the brightness of 1 is kept
    // although the maximum is missing and an error is set.
    const struct Row {
        const char *name;
        long brightness, max;
        std::string error;
    } rows[] = {
        {"a", 12, 255, ""},
        {"b", 7, 4095, ""},
        {"c", -1, -1, root + "/c/brightness holds 'abc\\x0a', not a brightness"},
        {"d", -1, -1, root + "/d/brightness holds '\\x0a', not a brightness"},
        {"e", 1, -1, "cannot open " + root + "/e/max_brightness: No such file or directory"},
        {"f", -1, -1, root + "/f/brightness holds '-1\\x0a', not a brightness"},
        {"g", -1, -1, root + "/g/brightness holds '99999999999\\x0a', not a brightness"},
        {"h", -1, -1, "cannot open " + root + "/h/brightness: No such file or directory"},
        {"lat\xe9\xff", -1, -1, root + "/lat\\xe9\\xff/brightness holds '\\xff\\xfe\\x1b\\x0a', not a brightness"},
        {"z", -1, -1, root + "/z/brightness holds '', not a brightness"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The same function is used for good and bad LEDs, and it hands its failure back inside
        // the reading. So one broken LED does not stop the list made further down.
        const zv_cli::LedReading led = zv_cli::ReadLed(root, row.name);
        EXPECT_EQ(led.brightness, row.brightness);
        EXPECT_EQ(led.maxBrightness, row.max);
        EXPECT_EQ(led.error, row.error);
        EXPECT_EQ(led.channel, "") << "only /sys/class/leds holds the library's channels";
    }
    std::vector<zv_cli::LedReading> leds;
    std::string error;
    // The checks that follow need a filled list, so a failure ends the test here.
    ASSERT_TRUE(zv_cli::ListLeds(root, &leds, &error)) << error;
    std::string names;
    for (const zv_cli::LedReading &led : leds) {
        names += led.name + " ";
    }
    // A directory is read in no promised order, so this fixed string also checks that the list is
    // sorted. h is absent because no directory was made for it, while the LEDs with unreadable
    // nodes are listed like the others.
    EXPECT_EQ(names, "a b c d e f g lat\xe9\xff z ");
    // The JSON of such a list is valid: the name's bytes replaced, the node's
    // text escaped in the error.
    bool python = false;
    // The name and the error take different ways through JSON: a raw byte in the name becomes
    // U+FFFD, while the node's bytes were already turned into escaped text when the error was
    // made.
    const std::string parsed = ParsedByPython(zv_cli::LedsJson(leds), &python);
    if (python) {
        EXPECT_NE(parsed.find("'name': 'lat\\ufffd\\ufffd'"), std::string::npos) << parsed;
        // The backslashes pile up by stage. The byte 0xFF is the text \xff in the error, and
        // Python prints that backslash doubled, which takes four in this C++ literal. The single
        // quotes inside stay bare because Python puts double quotes around a string that holds
        // just single ones.
        EXPECT_NE(parsed.find("holds '\\\\xff\\\\xfe\\\\x1b\\\\x0a', not a brightness"), std::string::npos) << parsed;
    }
    EXPECT_FALSE(zv_cli::ListLeds(root + "/none", &leds, &error));
    EXPECT_EQ(error, "cannot list " + root + "/none: No such file or directory");
    // The path is a fixed prefix plus the letters and digits that mkdtemp chose, so it can go to
    // the shell without quotes.
    EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}

// After a failed call the tool says what access a node lacks: the library
// opens each node read-write, so a node that takes writes but cannot be read
// is not "cannot open for writing". Run as an unprivileged user on the
// simulated tree, where permission bits count.
TEST(LightCliSysfs, NamesTheMissingAccess)
{
    zv_led::TreeLayout layout;
    layout.maxBrightness = "255\n";
    // The lambda runs in the child, inside the simulated tree. It hands its findings back as
    // strings in the report, and the parent makes the checks, because a GoogleTest failure
    // recorded in another process would not reach this one.
    const zv_led::Outcome outcome = zv_led::RunInLedTree(layout, [](zv_led::Report &report) {
        for (const zv_led::Channel channel : zv_led::Channels) {
            // The nodes are set to 0 first, while the process still has its rights and the modes
            // are unchanged. Diagnosing for colour 0 then finds the expected value in a node it
            // can read, and what remains to report is the missing access.
            const int fd = open(zv_led::NodePath(channel), O_WRONLY | O_TRUNC | O_CLOEXEC);
            // A success adds an empty string, so the key exists in the report and stays "" when
            // the three writes worked. The && chain stops at the first failure, so a descriptor
            // that was not opened is not written to.
            report["write"] += fd >= 0 && write(fd, "0\n", 2) == 2 && close(fd) == 0 ? "" : "failed";
        }
        // Red is the control: it can be read and written, holds the right value and must not
        // appear among the faults. Green can then just be written and blue just be read.
        chmod(zv_led::NodePath(zv_led::Channel::Red), 0666);
        chmod(zv_led::NodePath(zv_led::Channel::Green), 0222);
        chmod(zv_led::NodePath(zv_led::Channel::Blue), 0444);
        // The group goes first, because after giving up the root user the process may no longer
        // change its group. The whole step has to come before the diagnosis, since root is not
        // bound by permission bits.
        report["unprivileged"] = setgid(65534) == 0 && setuid(65534) == 0 ? "1" : "0";
        for (const zv_cli::ChannelFault &fault : zv_cli::DiagnoseChannels(0)) {
            report["faults"] += fault.channel + ": " + fault.reason + "\n";
        }
    });
    if (outcome.status == zv_led::Outcome::Status::Unavailable) {
        GTEST_SKIP() << "no private mount namespace on this machine: " << outcome.reason;
    }
    ASSERT_EQ(outcome.status, zv_led::Outcome::Status::Ran) << outcome.reason << outcome.stderrText;
    ASSERT_EQ(outcome.report.at("write"), "");
    // Without the change of user the permission bits might not apply to the child, so its list of
    // faults would say nothing about the messages under test.
    if (outcome.report.at("unprivileged") != "1") {
        GTEST_SKIP() << "cannot become an unprivileged user here (not root)";
    }
    // Red has no line. Green and blue come in the order of the channels, each with the access that
    // is missing and the access to grant.
    EXPECT_EQ(outcome.report.at("faults"),
              "green: writable but not readable, and the library opens it read-write (Permission denied): grant "
              "read access\n"
              "blue: readable but not writable (Permission denied): grant write access\n");
}

TEST(LightCliResult, InWords)
{
    // The light id is looked at before the result: -1 means one failed channel for light 0 but an
    // invalid id for light 1. Results outside 0 to -3, on either side, must be called unexpected
    // and not be turned into a count such as 4 of 3.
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
        // rfind with position 0 can match just at the start of the text, so this is a test for a
        // prefix. The description may go on after the words in the table. The same idiom is used
        // for prefixes throughout the tests below.
        EXPECT_EQ(zv_cli::DescribeBrightnessResult(row.light, row.result).rfind(row.words, 0), 0u)
            << zv_cli::DescribeBrightnessResult(row.light, row.result);
    }
}

// ---------------------------------------------------------------- the program

using zv_test::CliRun;
using zv_test::Show;

// Runs zv-light with `args` (through the cross build's emulator, if any),
// with `env` added to the environment.
CliRun RunCli(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
    // In env an entry of the form NAME=value sets a variable. The tests below also pass a bare
    // name, such as "POSIXLY_CORRECT", for a run in which that variable is to be unset.
    return zv_test::RunProgram(ZV_LIGHT_CLI, ZV_CLI_EMULATOR, args, env);
}

bool NamespaceRefused(const CliRun &run)
{
    // Both conditions are needed: exit status 2 alone also stands for bad input, and skipping on
    // it would hide a real failure.
    return run.exitStatus == 2 && run.err.find("needs a private mount namespace") != std::string::npos;
}

// GTEST_SKIP returns from the function it stands in, so the macro belongs in the body of a test
// and not in a helper. It names its argument more than once; pass a variable and not a call, or
// the program would run again. The do/while makes it a single statement.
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
    // The rows are not const, because the loop below puts the library option into their arguments.
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> mentions;  // the message names these
    };
    // A bad colour gets one short line pointing at --help, not the list of forms.
    const std::string help = "(see zv-light --help)";
    // A number of 100000 digits is both out of range and far too long to echo. Its row expects the
    // first 40 digits and the full length.
    const std::string huge(100000, '7');
    std::vector<Row> rows = {
        {{"--simulate", "set", "300,0,0"}, {"bad colour '300,0,0': red channel '300' is above 255 " + help}},
        {{"--simulate", "set", "purple"}, {"bad colour 'purple': not a colour name or number " + help}},
        {{"--simulate", "set", "#12345"}, {"bad colour '#12345': #RRGGBB takes exactly 6 hex digits, not 5"}},
        {{"--simulate", "set", "0x123456789"}, {"at most 8 fit " + help}},
        {{"--simulate", "set", "4294967296"}, {"outside the 32-bit range", help}},
        {{"--simulate", "set", "grey"}, {"bad colour 'grey'", help}},
        {{"--simulate", "set", "+5"}, {"bad colour '+5'", help}},
        {{"--simulate", "set", "\x1b[2J\xff"}, {"bad colour '\\x1b[2J\\xff'"}},
        {{"--simulate", "set", huge}, {"bad colour '" + huge.substr(0, 40) + "'... (100000 bytes)"}},
        {{"--simulate", "set", "1", "--light", "x"}, {"bad light id 'x'", "--light 0"}},
        {{"--simulate", "set", "1", "--light", "99999999999"}, {"bad light id '99999999999'"}},
        {{"--simulate", "set", "1", "--light", "+1"}, {"bad light id '+1'"}},
        {{"--simulate", "set"}, {"set takes one COLOUR", "zv-light set '#FF8000'"}},
        {{"--simulate", "set", "1", "2"}, {"set takes one COLOUR"}},
        {{"--simulate", "alwayson", "1"}, {"alwayson takes LEDID and STATUS", "zv-light alwayson 1 1"}},
        {{"--simulate", "alwayson", "one", "1"}, {"bad LEDID 'one'", "zv-light alwayson 1 1"}},
        {{"--simulate", "alwayson", "1", "1", "--light", "0"}, {"--light belongs to set, not alwayson"}},
        {{"--simulate", "get", "--light", "0"}, {"--light belongs to set, not get"}},
        {{"--simulate", "get", "red"}, {"get takes no arguments", help}},
        {{"--simulate", "list", "all"}, {"list takes no arguments"}},
        {{"--simulate", "blink", "1"},
         {"unknown command 'blink'", "expected one of set, get, status, list, alwayson", help}},
        {{"--bogus", "set", "1"}, {"unknown option '--bogus'", "--help"}},
        {{"-x\x1b", "set", "1"}, {"unknown option '-x'", "--help"}},
        {{"--simulate", "set", "1", "--library"}, {"'--library' needs a value"}},
        {{"--library", "/nonexistent/zv_light_fac_rgb.so", "--simulate", "set", "1"},
         {"cannot load the library '/nonexistent/zv_light_fac_rgb.so': "}},
        // A library the user named is checked by the commands that only read sysfs too.
        {{"--library", "/nonexistent", "--simulate", "get"}, {"cannot load the library '/nonexistent': "}},
        {{"--library", "/etc/passwd", "--simulate", "get"}, {"cannot load the library '/etc/passwd': "}},
        {{"--library", "/etc/passwd", "--simulate", "list"}, {"cannot load the library '/etc/passwd': "}},
        {{"--library", stub + "x", "--simulate", "status"}, {"cannot load the library '"}},
        {{"--library", stub, "--simulate", "alwayson", "1", "1"},
         {"does not export ZvSetLedAlwaysonStatus", "zv_light_fac_rgb.so"}},
    };
    // These rows leave out --simulate and would work on the machine's own LEDs. They are added
    // just where that directory is missing, because elsewhere the commands would run instead of
    // being refused.
    struct stat st;
    if (stat("/sys/class/leds", &st) != 0) {
        for (const char *command : {"set", "get", "list"}) {
            Row row{{command}, {"no /sys/class/leds", "zv-light --simulate"}};
            // set needs its operand here; without one it would be refused for the missing colour
            // before anything else could be shown.
            if (std::string(command) == "set") {
                row.args.push_back("#00FF00");
            }
            rows.push_back(row);
        }
    }
    for (Row &row : rows) {
        // The trace name is put together before the library option is added, so a failure shows
        // the row as it is written in the table.
        std::string name;
        for (const std::string &a : row.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        // The stand-in library unless the row names its own.
        if (row.args[0] != "--library") {
            // Going in at the front keeps the option ahead of the command. It also becomes part of
            // row.args, so the --json and -q runs below use the same library.
            row.args.insert(row.args.begin(), {"--library", stub});
        }
        const CliRun run = RunCli(row.args);
        EXPECT_EQ(run.exitStatus, 2) << Show(run);
        // Nothing on standard output: no call was made, so none is shown.
        EXPECT_EQ(run.out, "") << Show(run);
        // The test has to stop on an empty message. The one-line check below compares find's
        // result with size() - 1, and for an empty string both are the largest size_t, so that
        // check would pass; the substr further down would go wrong too.
        ASSERT_FALSE(run.err.empty()) << Show(run);
        for (const char *form : {"R,G,B", "0xAARRGGBB", "'255,128,0'"}) {
            EXPECT_EQ(run.err.find(form), std::string::npos) << "the list of forms in\n" << run.err;
        }
        // The first line feed must also be the last byte, which makes the message exactly one
        // complete line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line:\n" << run.err;
        EXPECT_EQ(run.err.rfind("zv-light: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a control byte reached the terminal";
        // The limit is far above the length of a normal message and far below the 100000 digits of
        // the longest argument, so it catches an argument that is printed uncut.
        EXPECT_LT(run.err.size(), 400u) << "the argument was echoed whole";
        EXPECT_EQ(run.err.find("--library build/"), std::string::npos) << "a build tree's path as a hint:\n" << run.err;
        for (const std::string &mention : row.mentions) {
            EXPECT_NE(run.err.find(mention), std::string::npos) << "missing \"" << mention << "\" in\n" << run.err;
        }
        // With --json the same error, and exit status, as a JSON object on standard output.
        std::vector<std::string> json = row.args;
        // The option is put at the very front of a copy of the arguments, so the rest of the
        // command line is the same as in the plain run and the two error texts can be compared
        // directly.
        json.insert(json.begin(), "--json");
        const CliRun jsonRun = RunCli(json);
        EXPECT_EQ(jsonRun.exitStatus, 2) << Show(jsonRun);
        EXPECT_EQ(jsonRun.err, run.err);
        // This strips the frame of the line: "zv-light: " is 10 characters at the front and the
        // line feed is 1 at the end, hence size - 11. What is left is the bare message that the
        // JSON object has to carry.
        const std::string message = run.err.substr(10, run.err.size() - 11);
        // What stands ahead of "ok" in the object is left open, because the rows differ in the
        // command they give; the end of the object is fixed.
        EXPECT_NE(jsonRun.out.find("\"ok\": false, \"error\": " + zv_cli::JsonString(message) + "}\n"),
                  std::string::npos)
            << Show(jsonRun);
        bool python = false;
        // The call is made for the check inside it, that the output is valid JSON. The value it
        // returns is not needed.
        ParsedByPython(jsonRun.out, &python);
        // -q silences standard output, the JSON error included; the message stays.
        json.insert(json.begin(), "-q");
        // This run has both -q and --json, so it shows that -q wins over the JSON error on
        // standard output while standard error stays the same.
        const CliRun quietRun = RunCli(json);
        EXPECT_EQ(quietRun.exitStatus, 2) << Show(quietRun);
        EXPECT_EQ(quietRun.out, "") << Show(quietRun);
        EXPECT_EQ(quietRun.err, run.err);
    }
}

// --json with -m: the clash is an error like any other, so under --json it
// is a JSON object on standard output, in whichever order the two come.
TEST(LightCliProgram, JsonWithMachineIsAJsonError)
{
    const std::string error = "--json and -m (--machine) exclude each other (see zv-light --help)";
    // The first list spells out its type because the element type of a braced list cannot be
    // worked out from nested braces alone; the other two are then converted to it. The same form
    // is used in the loops further down.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--json", "-m", "get"},
                                                 {"-m", "--json", "get"},
                                                 {"get", "--machine", "--json"}}) {
        std::vector<std::string> all = {"--library", ZV_LIGHT_STUB, "--simulate"};
        all.insert(all.end(), args.begin(), args.end());
        SCOPED_TRACE(args[0] + " " + args[1]);
        const CliRun run = RunCli(all);
        EXPECT_EQ(run.exitStatus, 2) << Show(run);
        EXPECT_EQ(run.err, "zv-light: " + error + "\n") << Show(run);
        // The object names the command "get" in the three orders, also where get comes after the
        // two options that clash.
        EXPECT_EQ(run.out, "{\"command\": \"get\", \"ok\": false, \"error\": " + zv_cli::JsonString(error) + "}\n")
            << Show(run);
    }
}

// A copy of the tool with no library beside it and none installed: the
// message names every place it looked, and no build tree's path.
TEST(LightCliProgram, MissingLibraryNamesThePlacesLookedIn)
{
    char dir[] = "/tmp/zv-copy-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The program is copied into a bin/ directory of its own because the places it searches are
    // relative to where it stands. Both of those places are then empty.
    const std::string bin = std::string(dir) + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(system(("cp '" + std::string(ZV_LIGHT_CLI) + "' '" + bin + "/zv-light'").c_str()), 0);
    // The last case shows that --version needs the library as well, so it has to give the same
    // error and not just print the tool's own version.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--simulate", "set", "red"}, {"alwayson", "1", "1"}, {"--version"}}) {
        SCOPED_TRACE(args[0]);
        // The bare LD_LIBRARY_PATH takes the variable away, so that a directory set for the test
        // run cannot lead the loader to a library after all.
        const CliRun run = zv_test::RunProgram(bin + "/zv-light", ZV_CLI_EMULATOR, args, {"LD_LIBRARY_PATH"});
        EXPECT_EQ(run.exitStatus, 2) << Show(run);
        // The two paths stand in the order in which the message lists them: beside the program,
        // then the library directory as seen from bin/. ZV_LIBRARY_FROM_BINDIR must be a string
        // literal, since it is joined to its neighbours at compile time.
        const std::string line = "zv-light: cannot load zv_light_fac_rgb.so: not at " + bin + "/zv_light_fac_rgb.so, " +
                                 bin + "/" ZV_LIBRARY_FROM_BINDIR "/zv_light_fac_rgb.so, and not found by the loader's "
                                 "search (";
        // The loader's own words inside the parentheses differ between systems, so just the text
        // before them and the text after them are compared.
        EXPECT_NE(run.err.find(line), std::string::npos) << Show(run);
        EXPECT_NE(run.err.find("); pass its path with --library PATH\n"), std::string::npos) << Show(run);
        EXPECT_EQ(run.err.find("--library build/"), std::string::npos) << Show(run);
        // This is the tag under which the library writes its log, so its absence from standard
        // error goes with a library that was not called.
        EXPECT_EQ(run.err.find("ZvFacLightInterface_qcom"), std::string::npos) << "a library was called";
    }
    EXPECT_EQ(system(("rm -rf '" + std::string(dir) + "'").c_str()), 0);
}

// What the library gets from each colour form, and its result in words and
// in the exit status (stand-in library, simulated tree).
TEST(LightCliProgram, PassesTheColourAndReportsTheResult)
{
    // The member called is what the library receives, a signed int, while words has the tool's hex
    // form of the same bits: 0xFFFF8000 arrives as -32768 and 4294967295 as -1. The exit status is
    // 0 for a result of 0 and 1 for the negative ones. A negative colour is accepted both directly
    // and after "--".
    const struct Row {
        std::vector<std::string> args;
        const char *stubResult;
        const char *called;
        const char *words;
        int exitStatus;
    } rows[] = {
        {{"set", "#FF8000"}, "0", "(0, 16744448)", "(0, 0x00FF8000) = 0: all three channels written\n", 0},
        {{"set", "255,128,0"}, "0", "(0, 16744448)", "(0, 0x00FF8000) = 0: all three channels written\n", 0},
        {{"set", "0xFFFF8000"}, "0", "(0, -32768)", "(0, 0xFFFF8000) = 0: all three channels written\n", 0},
        {{"set", "Orange"}, "0", "(0, 16744448)", "(0, 0x00FF8000) = 0: all three channels written\n", 0},
        {{"set", "-16777216"}, "-2", "(0, -16777216)", "(0, 0xFF000000) = -2: 2 of 3 channels failed\n", 1},
        {{"set", "4294967295"}, "-3", "(0, -1)", "(0, 0xFFFFFFFF) = -3: 3 of 3 channels failed\n", 1},
        {{"set", "1", "--light", "1"}, "-1", "(1, 1)", "(1, 0x00000001) = -1: invalid light id", 1},
        {{"set", "1", "--light=-7"}, "-1", "(-7, 1)", "(-7, 0x00000001) = -1: invalid light id", 1},
        {{"set", "--", "-1"}, "-1", "(0, -1)", "(0, 0xFFFFFFFF) = -1: 1 of 3 channels failed\n", 1},
        {{"set", "-16777216"}, "0", "(0, -16777216)", "(0, 0xFF000000) = 0: all three channels written\n", 0},
        {{"set", " 16744448"}, "0", "(0, 16744448)", "(0, 0x00FF8000) = 0: all three channels written\n", 0},
        {{"set", "#FF8000 "}, "0", "(0, 16744448)", "(0, 0x00FF8000) = 0: all three channels written\n", 0},
        {{"set", "red", "--light", "-7"}, "-1", "(-7, 16711680)", "(-7, 0x00FF0000) = -1: invalid light id", 1},
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = {"--library", ZV_LIGHT_STUB, "--simulate"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.args[1] + (row.args.size() > 2 ? " " + row.args[2] : ""));
        const CliRun run = RunCli(args, {std::string("ZV_STUB_RESULT=") + row.stubResult});
        SKIP_IF_NO_NAMESPACE(run);
        EXPECT_EQ(run.exitStatus, row.exitStatus) << Show(run);
        // The row's text begins with the opening parenthesis and ends with the closing one, so the
        // numbers have to match in full: "(0, -1)" cannot match a call that passed -16777216.
        EXPECT_NE(run.out.find(std::string("stub called ZvSetLightBrightness") + row.called), std::string::npos)
            << Show(run);
        EXPECT_NE(run.out.find(std::string("ZvSetLightBrightness") + row.words), std::string::npos) << Show(run);
    }
}

// After a failed set the tool says which channel failed and why, from the
// nodes as it finds them after the call (the stand-in library writes
// nothing, so every channel that should have changed still holds 0).
TEST(LightCliProgram, NamesTheChannelsThatFailed)
{
    // The lines follow from comparing the nodes with the colour, not from the count in the result.
    // For #FF0000 green and blue rightly hold 0 and get no line; for "0,7,9" red gets none. For
    // "off" the nodes hold what was asked, so a general line takes over and gives the returned
    // number.
    const struct Row {
        const char *colour;
        const char *stubResult;
        std::string err;
    } rows[] = {
        {"#FF0000", "-1",
         "zv-light: red failed: /sys/class/leds/red/brightness: holds 0 after 255 was written (max_brightness 255)\n"},
        {"0,7,9", "-2",
         "zv-light: green failed: /sys/class/leds/green/brightness: holds 0 after 7 was written (max_brightness 255)\n"
         "zv-light: blue failed: /sys/class/leds/blue/brightness: holds 0 after 9 was written (max_brightness 255)\n"},
        {"off", "-3",
         "zv-light: ZvSetLightBrightness returned -3: 3 of 3 channels failed; every node opens and holds what was "
         "written now\n"},
        {"off", "-5", "zv-light: ZvSetLightBrightness returned -5: unexpected result -5"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.colour);
        // The errors must be the same with and without -q, which silences just standard output.
        for (const char *quiet : {"", "-q"}) {
            std::vector<std::string> args = {"--library", ZV_LIGHT_STUB, "--simulate", "set", row.colour};
            if (quiet[0] != '\0') {
                args.push_back(quiet);
            }
            const CliRun run = RunCli(args, {std::string("ZV_STUB_RESULT=") + row.stubResult});
            SKIP_IF_NO_NAMESPACE(run);
            EXPECT_EQ(run.exitStatus, 1) << Show(run);
            // The check is on the start of standard error because the row with result -5 gives the
            // beginning of its message and leaves the rest open.
            EXPECT_EQ(run.err.rfind(row.err, 0), 0u) << Show(run);
            if (quiet[0] != '\0') {
                // Only the stand-in's own line: the tool prints nothing but errors.
                EXPECT_EQ(run.out.rfind("stub called ZvSetLightBrightness(0, ", 0), 0u) << Show(run);
                EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << Show(run);
            }
        }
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
        // 0xFF8000 splits into 255, 128 and 0, and with a maximum of 255 the nodes show those
        // numbers unscaled. The text is compared as a whole, so the library's log must not get
        // into standard output; it is read from standard error below.
        EXPECT_EQ(run.out,
                  "ZvSetLightBrightness(0, 0x00FF8000) = 0: all three channels written\n"
                  "simulated LED tree (tmpfs on /sys/class in a private mount namespace):\n"
                  "LED    BRIGHTNESS    MAX  NODE\n"
                  "red           255    255  /sys/class/leds/red/brightness\n"
                  "green         128    255  /sys/class/leds/green/brightness\n"
                  "blue            0    255  /sys/class/leds/blue/brightness\n")
            << Show(run);
        EXPECT_EQ(run.out.find("\x1b["), std::string::npos) << "colour swatch on a non-terminal";
        const std::vector<zv_led::LogRecord> log = zv_led::ParseLog(run.err);
        // The record is accessed by index next, so a wrong count has to end the test here.
        ASSERT_EQ(log.size(), 1u) << run.err;
        EXPECT_EQ(log[0].tag, "ZvFacLightInterface_qcom");
        EXPECT_EQ(log[0].priority, 'I');
        EXPECT_EQ(log[0].message, "ZvSetLightBrightness light = 0, brightness = 16744448\n");
    }
    {
        const CliRun run = RunCli({"--library", library, "--simulate", "set", "0xFF000000", "--light", "2"});
        EXPECT_EQ(run.exitStatus, 1) << Show(run);
        EXPECT_NE(run.out.find("ZvSetLightBrightness(2, 0xFF000000) = -1: invalid light id"), std::string::npos)
            << Show(run);
        for (const char *row : {"red             0    255", "green           0    255", "blue            0    255"}) {
            EXPECT_NE(run.out.find(row), std::string::npos) << "a node was touched:\n" << Show(run);
        }
        const std::string toolLine =
            "zv-light: ZvSetLightBrightness returned -1: invalid light id (only 0, the RGB indicator, is accepted)\n";
        // The next lines subtract the two lengths, which are unsigned. Without this check a
        // shorter standard error would wrap to a huge position and make substr throw.
        ASSERT_GE(run.err.size(), toolLine.size()) << Show(run);
        EXPECT_EQ(run.err.substr(run.err.size() - toolLine.size()), toolLine);
        // The tool's own message comes after the library's log on the same stream. It is cut off
        // first, so that the parser sees nothing but log records.
        const std::vector<zv_led::LogRecord> log =
            zv_led::ParseLog(run.err.substr(0, run.err.size() - toolLine.size()));
        ASSERT_EQ(log.size(), 2u) << run.err;
        // The library logs the call before it looks at the light id, so a refused call leaves two
        // records: the call itself and then the error. The colour 0xFF000000 is logged as the
        // signed -16777216.
        EXPECT_EQ(log[0].message, "ZvSetLightBrightness light = 2, brightness = -16777216\n");
        EXPECT_EQ(log[1].priority, 'E');
        EXPECT_EQ(log[1].message, "invalid lights id:2\n");
    }
    {
        const CliRun run = RunCli({"--library", library, "--simulate", "alwayson", "3", "1"});
        EXPECT_EQ(run.exitStatus, 0) << Show(run);
        // alwayson prints its result line alone, with no table of nodes after it as set has.
        EXPECT_EQ(run.out, "ZvSetLedAlwaysonStatus(3, 1) = 0: always-on status request accepted\n") << Show(run);
        const std::vector<zv_led::LogRecord> log = zv_led::ParseLog(run.err);
        ASSERT_EQ(log.size(), 1u) << run.err;
        EXPECT_EQ(log[0].message, "ZvSetLedAlwaysonStatus ledId = 3, status = 1\n");
    }
}

// The swatch: on a terminal only, never with NO_COLOR (even empty) or TERM=dumb.
TEST(LightCliProgram, SwatchOnlyOnAPlainTerminal)
{
    // In env a bare name leaves the variable unset, and "NO_COLOR=" sets it to an empty value;
    // that row still expects a swatch, while "NO_COLOR=1" does not. The last row has the same
    // environment as the first and differs just in the pipe.
    const struct Row {
        bool terminal;
        std::vector<std::string> env;
        const char *swatch;  // how set's swatch starts, or null for none
    } rows[] = {
        {true, {"NO_COLOR", "TERM=xterm", "COLORTERM=truecolor"}, "colour \x1b[48;2;255;128;0m"},
        {true, {"NO_COLOR", "TERM", "COLORTERM=24bit"}, "colour \x1b[48;2;255;128;0m"},
        {true, {"NO_COLOR", "TERM=xterm", "COLORTERM"}, "colour \x1b[48;5;208m"},
        {true, {"NO_COLOR=", "TERM=xterm", "COLORTERM"}, "colour \x1b[48;5;208m"},
        {true, {"NO_COLOR=1", "TERM=xterm", "COLORTERM=truecolor"}, nullptr},
        {true, {"NO_COLOR", "TERM=dumb", "COLORTERM=truecolor"}, nullptr},
        {false, {"NO_COLOR", "TERM=xterm", "COLORTERM=truecolor"}, nullptr},
    };
    for (const Row &row : rows) {
        std::string name = row.terminal ? "terminal" : "pipe";
        for (const std::string &e : row.env) {
            name += " " + e;
        }
        SCOPED_TRACE(name);
        for (const char *command : {"set", "get"}) {
            std::vector<std::string> args = {"--library", ZV_LIGHT_LIBRARY, "--simulate", command};
            const bool set = std::string(command) == "set";
            if (set) {
                args.push_back("#FF8000");
            }
            // RunProgram is called directly here because RunCli has no parameter for the terminal.
            // The last argument decides whether the program's standard output is one.
            const CliRun run = zv_test::RunProgram(ZV_LIGHT_CLI, ZV_CLI_EMULATOR, args, row.env, row.terminal);
            SKIP_IF_NO_NAMESPACE(run);
            EXPECT_EQ(run.exitStatus, 0) << Show(run);
            if (row.swatch == nullptr) {
                // The search is for the escape byte itself, so no other control sequence may
                // appear in the output either.
                EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << command << "\n" << Show(run);
            } else if (set) {
                EXPECT_NE(run.out.find(row.swatch), std::string::npos) << Show(run);
            } else {
                // get runs on a new tree whose nodes are at 0, so its colour is not the one of the
                // table. Just the start of a background sequence is checked, which both forms of
                // colour code share.
                EXPECT_NE(run.out.find("colour \x1b[48;"), std::string::npos) << Show(run);
            }
        }
    }
}

// The simulated tree is this process's own: the command runs in the tool's
// process, so a signal to the tool ends it, and no child outlives it.
TEST(LightCliProgram, SimulatedCommandRunsInTheToolsProcess)
{
    const CliRun run = RunCli({"--library", ZV_LIGHT_STUB, "--simulate", "set", "red"});
    SKIP_IF_NO_NAMESPACE(run);
    EXPECT_EQ(run.exitStatus, 0) << Show(run);
    EXPECT_NE(run.out.find("stub called ZvSetLightBrightness(0, 16711680) in process " + std::to_string(run.pid) +
                           "\n"),
              std::string::npos)
        << "pid " << run.pid << "\n"
        << Show(run);
}

// A failed write to standard output is an error of its own (exit status 3);
// with standard output closed the command itself still runs, and succeeds
// when it has nothing to print.
TEST(LightCliProgram, FailedOutputIsAnError)
{
    const auto closed = [] { close(STDOUT_FILENO); };
    // /dev/full can be opened like a normal file, but writes to it fail with "No space left on
    // device". The descriptor opened here is close-on-exec, while the copy that dup2 makes on
    // standard output is not, so standard output stays open in the program.
    const auto full = [] { dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO); };
    // The first two rows differ by -q alone: with nothing to print a closed output does no harm
    // and the status is 0, otherwise it is 3. The other rows go through each kind of output,
    // table, JSON, terse lines and help, against the full device.
    const struct Row {
        std::vector<std::string> args;
        std::function<void()> before;
        int exitStatus;
        const char *err;
    } rows[] = {
        {{"-q", "set", "red"}, closed, 0, ""},
        {{"set", "red"}, closed, 3, "zv-light: cannot write to standard output: Bad file descriptor\n"},
        {{"get"}, full, 3, "zv-light: cannot write to standard output: No space left on device\n"},
        {{"--json", "list"}, full, 3, "zv-light: cannot write to standard output: No space left on device\n"},
        {{"-m", "get"}, full, 3, "zv-light: cannot write to standard output: No space left on device\n"},
        {{"--help"}, full, 3, "zv-light: cannot write to standard output: No space left on device\n"},
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = {"--library", ZV_LIGHT_LIBRARY, "--simulate"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.args[0] + " " + row.args.back() + " " + std::to_string(row.exitStatus));
        const CliRun run = zv_test::RunProgram(ZV_LIGHT_CLI, ZV_CLI_EMULATOR, args, {}, false, row.before);
        SKIP_IF_NO_NAMESPACE(run);
        EXPECT_EQ(run.exitStatus, row.exitStatus) << Show(run);
        const std::vector<zv_led::LogRecord> log = zv_led::ParseLog(run.err);
        std::string toolLines = run.err;
        // The rows that end in "red" are the set commands, and just those reach the library. One
        // log record shows that the call took place although the output was lost.
        if (row.args.back() == "red") {
            ASSERT_EQ(log.size(), 1u) << "the library was not called:\n" << run.err;
            // This cuts the library's log off the front. The log ends with the colour 16711680 and
            // two line feeds, the message's own and the one that closes the record: 8 + 2 = 10
            // characters to step over.
            toolLines = run.err.substr(run.err.find("16711680\n\n") + 10);
        }
        EXPECT_EQ(toolLines, row.err) << Show(run);
    }
}

// get, list, --json and -q on the simulated tree (red, green, blue at 0 of 255).
TEST(LightCliProgram, GetListJsonAndQuietOnTheSimulatedTree)
{
    const std::string library = ZV_LIGHT_LIBRARY;
    // get prints the channels in the order red, green, blue. list sorts by name and so begins with
    // blue, which is why its table is written out separately below.
    const std::string rows =
        "red             0    255  /sys/class/leds/red/brightness\n"
        "green           0    255  /sys/class/leds/green/brightness\n"
        "blue            0    255  /sys/class/leds/blue/brightness\n";
    // Every table of the simulated tree says so, as set's does.
    const std::string heading = "simulated LED tree (tmpfs on /sys/class in a private mount namespace):\n";
    const CliRun get = RunCli({"--library", library, "--simulate", "get"});
    SKIP_IF_NO_NAMESPACE(get);
    EXPECT_EQ(get.exitStatus, 0) << Show(get);
    EXPECT_EQ(get.out, heading + "LED    BRIGHTNESS    MAX  NODE\n" + rows);
    // The other name of get must give the same text to the byte. In JSON the two differ, since the
    // object repeats the command name as it was typed.
    EXPECT_EQ(RunCli({"--library", library, "--simulate", "status"}).out, get.out);

    const CliRun list = RunCli({"--library", library, "--simulate", "list"});
    EXPECT_EQ(list.exitStatus, 0) << Show(list);
    EXPECT_EQ(list.out,
              heading +
              "LED    BRIGHTNESS    MAX  DRIVEN  NODE\n"
              "blue            0    255  *       /sys/class/leds/blue/brightness\n"
              "green           0    255  *       /sys/class/leds/green/brightness\n"
              "red             0    255  *       /sys/class/leds/red/brightness\n");

    const CliRun json = RunCli({"--library", library, "--simulate", "--json", "get"});
    EXPECT_EQ(json.exitStatus, 0) << Show(json);
    EXPECT_EQ(json.out.rfind("{\"command\": \"get\", \"ok\": true, \"simulated\": true, \"leds\": [{\"name\": "
                             "\"red\", ",
                             0),
              0u)
        << json.out;
    // The object must end at the first line feed, so that a script can read the output as a single
    // line.
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "not one line:\n" << json.out;
    const CliRun statusJson = RunCli({"--library", library, "--simulate", "--json", "status"});
    EXPECT_EQ(statusJson.out.rfind("{\"command\": \"status\", \"ok\": true, ", 0), 0u) << statusJson.out;
    for (const CliRun *run : {&json, &statusJson}) {
        bool python = false;
        // The parser's own check is wanted here, so the returned text is not used.
        ParsedByPython(run->out, &python);
    }

    // The terse form, brightnessctl's -m fields per LED (no heading: its
    // lines are the data alone), read as toybox sh would:
    // IFS=, read name class brightness percent max.
    EXPECT_EQ(RunCli({"--library", library, "--simulate", "-m", "get"}).out,
              "red,leds,0,0%,255\ngreen,leds,0,0%,255\nblue,leds,0,0%,255\n");
    EXPECT_EQ(RunCli({"--library", library, "--simulate", "--machine", "list"}).out,
              "blue,leds,0,0%,255\ngreen,leds,0,0%,255\nred,leds,0,0%,255\n");
    const CliRun machineSet = RunCli({"--library", library, "--simulate", "-m", "set", "5,128,255"});
    EXPECT_EQ(machineSet.exitStatus, 0) << Show(machineSet);
    // The lines are read back after the call and so show the new values: 5 of 255 is 1.96 and
    // gives 2%, 128 gives 50%, 255 gives 100%.
    EXPECT_EQ(machineSet.out, "red,leds,5,2%,255\ngreen,leds,128,50%,255\nblue,leds,255,100%,255\n");

    const CliRun setJson = RunCli({"--library", library, "--simulate", "--json", "set", "cyan"});
    EXPECT_EQ(setJson.exitStatus, 0) << Show(setJson);
    // cyan is 0x0000FFFF, which is 65535 as a number. The comparison stops at the start of "leds";
    // the next check then looks at the blue LED there, whose new 255 shows that the readings were
    // taken after the write.
    EXPECT_EQ(setJson.out.rfind("{\"command\": \"set\", \"light\": 0, \"colour\": \"0x0000FFFF\", \"value\": "
                                "65535, \"result\": 0, \"ok\": true, \"message\": \"all three channels written\", "
                                "\"simulated\": true, \"failed\": [], \"leds\": [",
                                0),
              0u)
        << setJson.out;
    EXPECT_NE(setJson.out.find("\"name\": \"blue\", \"channel\": \"blue\", \"path\": "
                               "\"/sys/class/leds/blue/brightness\", \"brightness\": 255, "),
              std::string::npos)
        << setJson.out;

    // -q: nothing on standard output, in every form, wherever it stands.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"set", "red"}, {"get"}, {"list"}, {"status"}, {"alwayson", "1", "1"}}) {
        // The empty list is the normal text form; the other three are the options that change it.
        for (const std::vector<std::string> &form :
             {std::vector<std::string>{}, {"--json"}, {"-m"}, {"--machine"}}) {
            // The terse form is left out for alwayson, while its text and JSON forms are run. The
            // test for an empty list has to come before form[0], which an empty list does not
            // have.
            if (args[0] == "alwayson" && !form.empty() && form[0] != "--json") {
                continue;
            }
            // The two positions also cover the two spellings: -q stands ahead of the command,
            // --quiet after its operands.
            for (const bool before : {true, false}) {
                std::vector<std::string> all = {"--library", library, "--simulate"};
                all.insert(all.end(), form.begin(), form.end());
                if (before) {
                    all.push_back("-q");
                }
                all.insert(all.end(), args.begin(), args.end());
                if (!before) {
                    all.push_back("--quiet");
                }
                SCOPED_TRACE(args[0] + " " + (form.empty() ? "text" : form[0]) + (before ? " -q" : " --quiet"));
                const CliRun quiet = RunCli(all);
                EXPECT_EQ(quiet.exitStatus, 0) << Show(quiet);
                EXPECT_EQ(quiet.out, "") << Show(quiet);
            }
        }
    }
}

TEST(LightCliProgram, VersionOfToolAndLibrary)
{
    const CliRun run = RunCli({"--library", ZV_LIGHT_LIBRARY, "--version"});
    EXPECT_EQ(run.exitStatus, 0) << Show(run);
    // The second line begins with the library's path as it was given on the command line, and the
    // version text after it comes from the library.
    EXPECT_EQ(run.out, std::string("zv-light ") + ZV_TOOL_VERSION + "\n" + ZV_LIGHT_LIBRARY +
                           ": Zevra Kelmor V100R001C01SPC009B003 (version number 0x0509)\n");
    EXPECT_EQ(RunCli({"--library", ZV_LIGHT_LIBRARY, "-V"}).out, run.out);
    // Without --library the build's tool takes the library next to itself.
    char real[PATH_MAX];
    // The library that the tool finds by itself is reported under its resolved path, so the
    // build's path has to be resolved in the same way before the two can be compared. realpath
    // needs a buffer of PATH_MAX bytes for this.
    ASSERT_NE(realpath(ZV_LIGHT_LIBRARY, real), nullptr);
    EXPECT_EQ(RunCli({"--version"}).out, std::string("zv-light ") + ZV_TOOL_VERSION + "\n" + real +
                                             ": Zevra Kelmor V100R001C01SPC009B003 (version number 0x0509)\n");
    const CliRun stub = RunCli({"--library", ZV_LIGHT_STUB, "--version"});
    EXPECT_EQ(stub.exitStatus, 2) << Show(stub);
    EXPECT_EQ(stub.out, std::string("zv-light ") + ZV_TOOL_VERSION + "\n");
    EXPECT_NE(stub.err.find("does not export GetQmKelmorVersion"), std::string::npos) << Show(stub);
}

// A root process that may not create a mount namespace is told what is
// missing (the capability, or user namespaces), not to run as root.
TEST(LightCliProgram, NamespaceRefusalNamesWhatIsMissing)
{
    // Without root there is no capability to take away. An emulator would have to stand between
    // setpriv and the program, so the test is for a native build.
    if (geteuid() != 0 || system("command -v setpriv >/dev/null 2>&1") != 0 || std::string(ZV_CLI_EMULATOR) != "") {
        GTEST_SKIP() << "needs root, setpriv and a native build";
    }
    // The process stays root and loses just CAP_SYS_ADMIN. It has to leave the bounding set,
    // because a root process would otherwise get the capability back when it executes the program.
    const CliRun run = zv_test::RunProgram(
        "setpriv", "", {"--bounding-set=-sys_admin", "--inh-caps=-sys_admin", "--", ZV_LIGHT_CLI, "--library",
                        ZV_LIGHT_LIBRARY, "--simulate", "get"});
    // Both endings are right, depending on the kernel's settings. If a user namespace can be
    // created, the command must succeed and show the tree; otherwise the message is checked.
    if (run.exitStatus == 0) {
        // Without CAP_SYS_ADMIN a user namespace still works here: the tree is made in one.
        EXPECT_NE(run.out.find("red             0    255"), std::string::npos) << Show(run);
        return;
    }
    EXPECT_EQ(run.exitStatus, 2) << Show(run);
    EXPECT_NE(run.err.find("it takes CAP_SYS_ADMIN (root), or user namespaces"), std::string::npos) << Show(run);
    // The process already is root, so that advice would lead nowhere.
    EXPECT_EQ(run.err.find("run as root"), std::string::npos) << Show(run);
}

// --help fits a serial or adb console (80 columns), names every command,
// option and environment variable, and every option it names is in the
// manual page.
TEST(LightCliProgram, HelpFitsAndMatchesTheManualPage)
{
    const CliRun run = RunCli({"--help"});
    EXPECT_EQ(run.exitStatus, 0) << Show(run);
    for (const char *text :
         {"usage: zv-light", "set COLOUR", "get | status | list", "alwayson LEDID STATUS", "--simulate",
          "the tree lasts this one command", "--library PATH", "--json", "-m, --machine", "-q, --quiet",
          "the library's log", "-V, --version", "NO_COLOR", "TERM=dumb", "COLORTERM", "examples:",
          "zv-light --simulate set 0xFF00FF00", "off, black, white, red, green, blue, yellow, cyan, magenta, orange"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
    std::vector<std::string> options;
    // Walks the text line by line. It needs the help to end in a line feed: then end is found for
    // the last line too, and end + 1 moves past the text and stops the loop.
    for (size_t start = 0, end; start < run.out.size(); start = end + 1) {
        end = run.out.find('\n', start);
        const std::string line = run.out.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        for (size_t dash = line.find('-'); dash != std::string::npos; dash = line.find('-', dash + 1)) {
            // An option begins at the start of the line, after a blank or after an opening
            // parenthesis. This keeps the dash inside a word such as zv-light from counting as
            // one.
            const bool starts = dash == 0 || line[dash - 1] == ' ' || line[dash - 1] == '(';
            size_t stop = dash;
            while (stop < line.size() && (isalnum(static_cast<unsigned char>(line[stop])) || line[stop] == '-')) {
                ++stop;
            }
            // After one or two dashes a letter must follow, so a negative number, a lone dash and
            // a bare "--" are passed over. Where "--" ends the line, the index equals the line's
            // size, which std::string answers with a zero character.
            if (starts && stop > dash + 1 && isalpha(static_cast<unsigned char>(line[dash + (line[dash + 1] == '-' ? 2 : 1)]))) {
                options.push_back(line.substr(dash, stop - dash));
            }
            // Jumping to the end of the word keeps its later dashes from being looked at again. In
            // "-m, --machine" the first option ends at the comma and the search goes on to find
            // the second.
            dash = stop;
        }
    }
    // The loop over the manual page would pass without checking anything if no options had been
    // picked out of the help, so a minimum is asked for first.
    ASSERT_GE(options.size(), 12u) << run.out;
    // The page's text with roff's \- as a plain '-'.
    FILE *page = fopen(ZV_MAN_PAGE, "re");
    ASSERT_NE(page, nullptr) << ZV_MAN_PAGE;
    std::string man;
    // The variable is an int because EOF must stay different from the byte 0xFF.
    for (int c; (c = fgetc(page)) != EOF;) {
        man += static_cast<char>(c);
    }
    fclose(page);
    for (size_t at; (at = man.find("\\-")) != std::string::npos;) {
        // Erasing one character takes away the backslash and leaves the dash. The text gets
        // shorter on each pass, so the loop comes to an end.
        man.erase(at, 1);
    }
    for (const std::string &option : options) {
        EXPECT_NE(man.find(option), std::string::npos) << option << " is not in " << ZV_MAN_PAGE;
    }
    const CliRun bare = RunCli({});
    // With no arguments at all the usage is an error: it goes to standard error with status 2,
    // while --help prints to standard output with status 0.
    EXPECT_EQ(bare.exitStatus, 2) << Show(bare);
    EXPECT_NE(bare.err.find("usage: zv-light"), std::string::npos) << Show(bare);
}

// list and get agree when a channel's LED device is gone: both show it with
// the reason and exit with 1, in every form. Run in a simulated tree whose
// green device directory is removed; the tool then reads that tree as the
// machine's own (no --simulate).
TEST(LightCliProgram, ListAndGetAgreeOnAMissingChannel)
{
    zv_led::TreeLayout layout;
    layout.brightness = "0\n";
    layout.maxBrightness = "255\n";
    const zv_led::Outcome outcome = zv_led::RunInLedTree(layout, [](zv_led::Report &report) {
        const std::string green = "/sys/class/leds/green";
        // The two files have to go before the directory, because rmdir refuses one that is not
        // empty. If a step fails, the report carries the system's reason in place of "1".
        report["removed"] = unlink((green + "/brightness").c_str()) == 0 &&
                                    unlink((green + "/max_brightness").c_str()) == 0 && rmdir(green.c_str()) == 0
                                ? "1"
                                : strerror(errno);
        for (const char *command : {"get", "list"}) {
            for (const char *form : {"", "--json", "-m"}) {
                std::vector<std::string> args = {"--library", ZV_LIGHT_LIBRARY, command};
                if (form[0] != '\0') {
                    args.push_back(form);
                }
                // The tool is started from inside the child and inherits its mount namespace. That
                // is how it finds this altered tree under /sys/class/leds without being told to
                // simulate one.
                const CliRun run = RunCli(args);
                // For the text form the form is empty, so the key ends in a blank, and with "
                // status" added it has two: "get  status". The lookups after the run spell that
                // double blank out and have to stay in step with this line.
                const std::string key = std::string(command) + " " + form;
                report[key + " status"] = std::to_string(run.exitStatus);
                report[key + " out"] = run.out;
                report[key + " err"] = run.err;
            }
        }
    });
    if (outcome.status == zv_led::Outcome::Status::Unavailable) {
        GTEST_SKIP() << "no private mount namespace on this machine: " << outcome.reason;
    }
    ASSERT_EQ(outcome.status, zv_led::Outcome::Status::Ran) << outcome.reason << outcome.stderrText;
    ASSERT_EQ(outcome.report.at("removed"), "1");
    const std::string reason = "cannot open /sys/class/leds/green/brightness: No such file or directory";
    for (const char *command : {"get", "list"}) {
        SCOPED_TRACE(command);
        const std::string key = command;
        EXPECT_EQ(outcome.report.at(key + "  status"), "1") << outcome.report.at(key + "  out");
        // list still has a row for green although its directory is gone, and marks it as driven,
        // so it must not depend on the directory entries alone. The two rows differ just by that
        // column.
        const std::string row = key == "list" ? "green           -      -  *       " + reason + "\n"
                                              : "green           -      -  " + reason + "\n";
        EXPECT_NE(outcome.report.at(key + "  out").find(row), std::string::npos) << outcome.report.at(key + "  out");
        EXPECT_EQ(outcome.report.at(key + "  err"), "");  // in the table, on standard output
        EXPECT_EQ(outcome.report.at(key + " --json status"), "1");
        EXPECT_NE(outcome.report.at(key + " --json out").find("\"ok\": false, "), std::string::npos);
        EXPECT_NE(outcome.report.at(key + " --json out")
                      .find("{\"name\": \"green\", \"channel\": \"green\", \"path\": \"/sys/class/leds/green/brightness\", "
                            "\"brightness\": null, \"max_brightness\": null, \"error\": " +
                            zv_cli::JsonString(reason) + "}"),
                  std::string::npos)
            << outcome.report.at(key + " --json out");
        // In the JSON and terse forms the reason is also printed on standard error. The terse form
        // has no field for it, so there this line is the one place that says why the numbers are
        // missing.
        EXPECT_EQ(outcome.report.at(key + " --json err"), "zv-light: green: " + reason + "\n");
        EXPECT_EQ(outcome.report.at(key + " -m status"), "1");
        EXPECT_NE(outcome.report.at(key + " -m out").find("green,leds,,,\n"), std::string::npos)
            << outcome.report.at(key + " -m out");
        EXPECT_EQ(outcome.report.at(key + " -m err"), "zv-light: green: " + reason + "\n");
    }
}

// Options after the command and its operands, as --help's own example has
// them, work the same with POSIXLY_CORRECT set; "--" still ends the options.
TEST(LightCliProgram, OptionsAfterOperandsAlsoUnderPosixlyCorrect)
{
    // out is compared as a prefix, so an empty one fits whatever was printed and leaves the exit
    // status as the check for that row. The last row is the counterpart of the others: after "--"
    // the text --json is an operand, and get refuses it with status 2.
    const struct Row {
        std::vector<std::string> args;
        int exitStatus;
        const char *out;  // how standard output starts
    } rows[] = {
        {{"set", "255,128,0", "--json"}, 0, "{\"command\": \"set\", \"light\": 0, \"colour\": \"0x00FF8000\""},
        {{"set", "red", "-m"}, 0, "red,leds,255,100%,255\n"},
        {{"set", "red", "--light", "0", "-q"}, 0, ""},
        {{"set", "-16777216", "--json"}, 0, "{\"command\": \"set\", \"light\": 0, \"colour\": \"0xFF000000\""},
        {{"get", "-m"}, 0, "red,leds,0,0%,255\n"},
        {{"list", "--json"}, 0, "{\"command\": \"list\", \"ok\": true, "},
        {{"alwayson", "1", "1", "--json"}, 0, "{\"command\": \"alwayson\", "},
        {{"set", "--", "-1"}, 0, "ZvSetLightBrightness(0, 0xFFFFFFFF) = 0"},
        {{"get", "--", "--json"}, 2, ""},  // an operand after --: get takes none
    };
    for (const Row &row : rows) {
        // With this variable set, the C library's getopt by default stops looking for options at
        // the first operand. The options behind "set red" would then be taken for operands, so
        // both settings have to give the same result.
        for (const char *posix : {"POSIXLY_CORRECT", "POSIXLY_CORRECT=1"}) {
            std::vector<std::string> args = {"--library", ZV_LIGHT_LIBRARY, "--simulate"};
            args.insert(args.end(), row.args.begin(), row.args.end());
            std::string name = posix;
            for (const std::string &a : row.args) {
                name += " " + a;
            }
            SCOPED_TRACE(name);
            const CliRun run = RunCli(args, {posix, "NO_COLOR=1"});
            SKIP_IF_NO_NAMESPACE(run);
            EXPECT_EQ(run.exitStatus, row.exitStatus) << Show(run);
            EXPECT_EQ(run.out.rfind(row.out, 0), 0u) << Show(run);
        }
    }
}

// The command lines of --help's and the manual page's examples: the words a
// reader copies. From the help's two-column block and the page's EXAMPLES
// (roff's \- as '-').
std::vector<std::string> ExampleLines(const std::string &help, const std::string &page)
{
    std::vector<std::string> lines;
    // Trims the blanks around a command and drops a line that holds nothing else, so the callers
    // below may pass indented pieces as they cut them.
    const auto add = [&lines](std::string line) {
        const size_t start = line.find_first_not_of(' ');
        const size_t end = line.find_last_not_of(' ');
        if (start != std::string::npos) {
            lines.push_back(line.substr(start, end - start + 1));
        }
    };
    const size_t examples = help.find("\nexamples:\n");
    EXPECT_NE(examples, std::string::npos) << help;
    // The block runs from after the heading, 11 characters counting both line feeds, to the next
    // blank line. If there is no blank line, the count becomes very large and substr stops at the
    // end of the text.
    const std::string block = examples == std::string::npos ? "" : help.substr(examples + 11, help.find("\n\n", examples + 11) - examples - 11);
    for (size_t start = 0, end; start < block.size(); start = end + 1) {
        end = block.find('\n', start);
        // The cut took off the last line feed, so the search fails on the last line. Setting end
        // to the size handles that line and keeps end + 1 from wrapping round to 0, which would
        // start the loop again.
        end = end == std::string::npos ? block.size() : end;
        const std::string line = block.substr(start, end - start);
        // Two columns, split at the second command's name.
        const size_t second = line.find("  zv-light ", 2);
        add(line.substr(0, second));
        if (second != std::string::npos) {
            add(line.substr(second));
        }
    }
    const size_t from = page.find(".SH EXAMPLES\n.nf\n");
    EXPECT_NE(from, std::string::npos);
    // The heading and the .nf line are 17 characters together, and .fi closes the block. Between
    // them the page has one command on a line, with no second column to split.
    const std::string nf = from == std::string::npos ? "" : page.substr(from + 17, page.find("\n.fi", from) - from - 17);
    for (size_t start = 0, end; start < nf.size(); start = end + 1) {
        end = nf.find('\n', start);
        end = end == std::string::npos ? nf.size() : end;
        add(nf.substr(start, end - start));
    }
    return lines;
}

std::string ReadWholeFile(const char *path)
{
    // A file that cannot be opened gives an empty text and no error of its own, so a caller that
    // needs the content has to check for that, as the next test does.
    std::string text;
    if (FILE *f = fopen(path, "re")) {
        for (int c; (c = fgetc(f)) != EOF;) {
            text += static_cast<char>(c);
        }
        fclose(f);
    }
    return text;
}

// Every example runs as written, by sh, in the build directory (where the
// page's ./zv_light_fac_rgb.so is), on a simulated tree that the examples
// without --simulate take for the machine's own, with POSIXLY_CORRECT unset
// and set: exit status 0 and the same output both ways.
TEST(LightCliProgram, EveryExampleRunsAsWritten)
{
    std::string page = ReadWholeFile(ZV_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << ZV_MAN_PAGE;
    // The commands must come out of the page as a reader sees them, and the shell would not take
    // roff's \- for a dash.
    for (size_t at; (at = page.find("\\-")) != std::string::npos;) {
        page.erase(at, 1);
    }
    const std::vector<std::string> lines = ExampleLines(RunCli({"--help"}).out, page);
    // With no lines the loops below would run nothing and the test would pass for the wrong
    // reason.
    ASSERT_FALSE(lines.empty());
    // `zv-light` on the search path: this build's program (through the
    // emulator of a cross build, which ZV_CLI_EMULATOR replaces as it does
    // for every run of the program: empty in the real-kernel stage).
    char dir[] = "/tmp/zv-examples-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string wrapper = std::string(dir) + "/zv-light";
    FILE *script = fopen(wrapper.c_str(), "we");
    ASSERT_NE(script, nullptr);
    // The environment may replace the emulator set at build time, and a value that is present but
    // empty counts: it means that no emulator is used.
    const char *emulator = getenv("ZV_CLI_EMULATOR") ? getenv("ZV_CLI_EMULATOR") : ZV_CLI_EMULATOR;
    // The emulator stands without quotes so that it may be empty or consist of several words,
    // while the program's path is quoted. "$@" hands the arguments on unchanged, and exec makes
    // the program take the wrapper's place, so its exit status is the one that is seen.
    fprintf(script, "#!/bin/sh\nexec %s '%s' \"$@\"\n", emulator, ZV_LIGHT_CLI);
    fclose(script);
    // fopen creates the file without execute permission, and the shell could not run it from the
    // search path.
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    std::string buildDir = ZV_LIGHT_LIBRARY;
    // Cutting at the last slash leaves the directory. This needs the library's path to have a
    // slash in it.
    buildDir.erase(buildDir.rfind('/'));
    // The wrapper's directory comes first, so an installed zv-light is not picked up instead. The
    // rest of the path is kept, because sh and the emulator have to be found too.
    const std::string path = std::string("PATH=") + dir + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");

    zv_led::TreeLayout layout;
    layout.brightness = "0\n";
    layout.maxBrightness = "255\n";
    const zv_led::Outcome outcome = zv_led::RunInLedTree(layout, [&](zv_led::Report &report) {
        // The change of directory takes place in the child, so the test program's own working
        // directory stays as it was.
        report["cd"] = chdir(buildDir.c_str()) == 0 ? "" : strerror(errno);
        for (const std::string &line : lines) {
            // The examples share one tree and run in order, so a value set by one is still there
            // for the next. Running the two settings right after each other means that both see
            // the tree as the same earlier examples left it, apart from what the line itself
            // changes.
            for (const char *posix : {"POSIXLY_CORRECT", "POSIXLY_CORRECT=1"}) {
                const CliRun run = zv_test::RunProgram("sh", "", {"-c", line}, {path, posix, "NO_COLOR=1"});
                // Status and output go into one string, for example "0\n" followed by the text, so
                // a single comparison below covers both. Standard error has a key of its own and
                // is used in failure messages.
                report[line + " " + posix] = std::to_string(run.exitStatus) + "\n" + run.out;
                report[line + " " + posix + " err"] = run.err;
            }
        }
    });
    // The wrapper is removed before the skip and the assertions, because those leave the test
    // early.
    EXPECT_EQ(system(("rm -rf '" + std::string(dir) + "'").c_str()), 0);
    if (outcome.status == zv_led::Outcome::Status::Unavailable) {
        GTEST_SKIP() << "no private mount namespace on this machine: " << outcome.reason;
    }
    ASSERT_EQ(outcome.status, zv_led::Outcome::Status::Ran) << outcome.reason << outcome.stderrText;
    ASSERT_EQ(outcome.report.at("cd"), "");
    for (const std::string &line : lines) {
        SCOPED_TRACE(line);
        const std::string unset = outcome.report.at(line + " POSIXLY_CORRECT");
        EXPECT_EQ(unset.rfind("0\n", 0), 0u) << unset << outcome.report.at(line + " POSIXLY_CORRECT err");
        // Two characters are the "0\n" put in front by the report, so anything longer means that
        // the example printed something.
        EXPECT_GT(unset.size(), 2u) << "no output";
        EXPECT_EQ(outcome.report.at(line + " POSIXLY_CORRECT=1"), unset)
            << outcome.report.at(line + " POSIXLY_CORRECT=1 err");
    }
}

// The manual page names this build's library directory, which --help does
// not (so that --help fits 80 columns whatever that directory is called).
TEST(LightCliProgram, LibraryDirectoryInThePageNotInHelp)
{
    const std::string page = ReadWholeFile(ZV_MAN_PAGE);
    // The expected text is roff source as it stands in the file, including the line break after
    // the directory. The literals are joined at compile time, so a page built for another
    // directory does not match.
    EXPECT_NE(page.find(".RI ( " ZV_LIBRARY_FROM_BINDIR "\nfrom its bin/)"), std::string::npos) << page;
    // The search covers the whole page, so the page's own text may not use an '@' for anything
    // else.
    EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder left in the page";
    EXPECT_EQ(RunCli({"--help"}).out.find(ZV_LIBRARY_FROM_BINDIR), std::string::npos);
}

}  // namespace
