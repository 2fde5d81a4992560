// SPDX-License-Identifier: Apache-2.0
// zv-light: the factory engineer's LED tool. It drives the RGB indicator LED
// through zv_light_fac_rgb.so, loading it with dlopen() the way a factory
// test tool does, and reads the LED-class devices back from sysfs (get,
// list). With --simulate (not in Android builds) the command runs in a
// private mount namespace on a simulated /sys/class/leds tree.

#include <dlfcn.h>
#include <getopt.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kel_format.h"
#include "led_nodes.h"
#include "version.h"
#include "zv_light.h"
#include "escape.h"
#include "report.h"
#include "sysfs.h"
#include "values.h"

#if defined(ZV_HAVE_SIMULATE) && !defined(__ANDROID__)
#define ZV_SIMULATE 1
#include "simulated_tree.h"
#else
#define ZV_SIMULATE 0
#endif

namespace {

using zv_cli::Shown;

constexpr const char *LibraryName = "zv_light_fac_rgb.so";
constexpr int ExitFailed = 1;  // the library reported a failure, or a node could not be read
constexpr int ExitUsage = 2;   // bad input or environment; the library was not called
constexpr int ExitOutput = 3;  // the results could not be written to standard output

enum class Form { Text, Json, Machine };

struct Options {
    std::string library;  // --library's path, empty when not given
    bool simulate = false;
    bool quiet = false;  // nothing on standard output, whatever the form
    bool version = false;
    bool lightGiven = false;
    Form form = Form::Text;  // --json wins over -m, so that their clash is reported as JSON
    std::string light = "0";
    std::vector<std::string> words;  // the command and its operands
} Opts;  // NOLINT(cert-err58-cpp): empty containers and a one-byte string kept inside the object allocate nothing, so this cannot throw

struct Command {
    const char *name;
    // cppcheck-suppress unusedStructMember ; read through the row found by name in main()
    size_t operands;
    // cppcheck-suppress unusedStructMember ; read through the row found by name in main()
    const char *usage;  // what it takes, for a wrong number of operands
};
constexpr Command Commands[] = {
    {"set", 1, "set takes one COLOUR, e.g. zv-light set '#FF8000'"},
    {"get", 0, "get takes no arguments"},
    {"status", 0, "status takes no arguments"},
    {"list", 0, "list takes no arguments"},
    {"alwayson", 2, "alwayson takes LEDID and STATUS, e.g. zv-light alwayson 1 1"},
};

// Where the library is looked for when --library is not given, in words
// that fit --help's 80 columns whatever the installation's library
// directory is called (the manual page names it).
constexpr const char *DefaultLibraryText =
#ifdef ZV_LIBRARY_FROM_BINDIR
    "the one next to this program, else in its installation's\n"
    "                     library directory (see zv-light(1)), else the loader's\n"
    "                     search path";
#else
    "the linker's search path";
#endif

void PrintUsage(FILE *out)
{
    fprintf(out,
            "usage: zv-light [OPTION]... set COLOUR [--light ID]\n"
            "       zv-light [OPTION]... get | status | list\n"
            "       zv-light [OPTION]... alwayson LEDID STATUS\n"
            "       zv-light --version | --help\n"
            "\n"
            "Drives the RGB indicator LED through %s (loaded with dlopen(),\n"
            "as a factory test tool loads it) and reads LEDs back from sysfs.\n"
            "\n"
            "commands:\n"
            "  set COLOUR         ZvSetLightBrightness(ID, COLOUR): writes the red, green\n"
            "                     and blue bytes to /sys/class/leds/{red,green,blue}/\n"
            "                     brightness; names each channel that failed, and why\n"
            "  get, status        red, green and blue: brightness and max_brightness\n"
            "  list               every LED under /sys/class/leds; * marks the library's\n"
            "  alwayson LEDID STATUS\n"
            "                     ZvSetLedAlwaysonStatus(LEDID, STATUS): logs the request\n"
            "\n"
            "COLOUR: a name, in any case:\n"
            "  %s\n"
            "#RRGGBB, 0xRRGGBB or 0xAARRGGBB (1 to 8 hex digits), R,G,B\n"
            "(0-255 each) or a 32-bit decimal (16744448, -16777216). Blanks around it\n"
            "and around each part are ignored; no '+' sign. The LED ignores the top\n"
            "byte; the log line shows the whole value.\n"
            "\n"
            "options:\n"
            "      --light ID     light id for set (default 0, the only one accepted)\n"
            "      --json         one JSON object on standard output, errors included\n"
            "                     ({\"ok\": false, \"error\": ...}); see zv-light(1)\n"
            "  -m, --machine      brightnessctl's -m fields per LED (get, status, list,\n"
            "                     set): NAME,leds,BRIGHTNESS,PERCENT%%,MAX\n"
            "  -q, --quiet        nothing on standard output, with --json or -m too;\n"
            "                     errors still reach standard error, and so on a host do\n"
            "                     the library's log lines (liblog)\n"
            "      --library PATH the library to load, checked by every command; default:\n"
            "                     %s\n"
            "%s"
            "  -V, --version      the tool's version and the library's\n"
            "  -h, --help         show this help\n"
            "\n"
            "A colour swatch is shown on a terminal only, never with NO_COLOR set to a\n"
            "non-empty value or TERM=dumb; 24-bit where COLORTERM=truecolor or 24bit,\n"
            "256 colours otherwise.\n"
            "\n"
            "Options may follow the command and its operands, also with POSIXLY_CORRECT\n"
            "set; after -- every word is an operand.\n"
            "\n"
            "examples:\n"
            "  zv-light set '#FF8000'                zv-light -m get\n"
            "  zv-light set 255,128,0 --json         zv-light list\n"
            "%s"
            "\n"
            "exit status: 0 done; 1 the library reported a failure, or a node could not\n"
            "be read; 2 bad input or environment (the library was not called); 3 the\n"
            "results could not be written to standard output\n",
            LibraryName, zv_cli::ColourNameList().c_str(), DefaultLibraryText,
            ZV_SIMULATE ? "      --simulate     run the command on a simulated /sys/class/leds tree (red,\n"
                          "                     green, blue at 0 of 255) in a private mount namespace;\n"
                          "                     the tree lasts this one command\n"
                        : "",
            ZV_SIMULATE ? "  zv-light --simulate set 0xFF00FF00\n" : "");
}

// Flushes standard output; a failed write is an error of its own.
int Finish(int status)
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "zv-light: cannot write to standard output: %s\n", strerror(errno));
        return status == 0 ? ExitOutput : status;
    }
    return status;
}

// One message naming what was wrong and what to do; with --json also as
// {"command", "ok": false, "error"} on standard output (not with -q).
[[noreturn]] void Fail(const std::string &message)
{
    fprintf(stderr, "zv-light: %s\n", message.c_str());
    if (Opts.form == Form::Json && !Opts.quiet) {
        const std::string command = Opts.words.empty() ? "null" : zv_cli::JsonString(Opts.words[0]);
        printf("%s\n",
               zv_cli::JsonObject().Raw("command", command).Bool("ok", false).String("error", message).Text().c_str());
    }
    exit(Finish(ExitUsage));
}

[[noreturn]] void FailUsage(const std::string &message)
{
    Fail(message + " (see zv-light --help)");
}

// Prints `text` when the output form is `form`; nothing with -q.
void Print(Form form, const std::string &text)
{
    if (Opts.form == form && !Opts.quiet) {
        fputs(text.c_str(), stdout);
    }
}

bool IsPrefixOf(const char *word, const char *option)
{
    return strlen(word) >= 4 && strncmp(word, option, strlen(word)) == 0;
}

// Options and operands in any order, as GNU tools take them, and the same
// under POSIXLY_CORRECT: the leading '-' of the option string makes getopt
// hand back each operand in place (code 1) instead of stopping at the first
// one, in glibc's and in bionic's getopt_long alike. "--" ends the options.
void ParseOptions(int argc, char **argv)
{
    static const option Long[] = {
        {"light", required_argument, nullptr, 'L'}, {"library", required_argument, nullptr, 'l'},
        {"json", no_argument, nullptr, 'j'},        {"machine", no_argument, nullptr, 'm'},
        {"quiet", no_argument, nullptr, 'q'},       {"simulate", no_argument, nullptr, 's'},
        {"version", no_argument, nullptr, 'V'},     {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // A negative number ("set -16777216") is an operand: getopt is shown it
    // without its '-', and the operand gets it back.
    std::vector<char *> args(argv, argv + argc);
    std::set<const char *> negatives;
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (IsPrefixOf(argv[i], "--light") || IsPrefixOf(argv[i], "--library")) {
            ++i;  // its value
        } else if (argv[i][0] == '-' && argv[i][1] >= '0' && argv[i][1] <= '9') {
            negatives.insert(args[i] = argv[i] + 1);
        }
    }
    const auto operand = [&](char *word) { Opts.words.push_back(negatives.count(word) ? word - 1 : word); };
    std::string error;
    bool json = false, machine = false;
    opterr = 0;
    for (int c; (c = getopt_long(argc, args.data(), "-:mqVh", Long, nullptr)) != -1;) {
        const std::string word = args[optind - 1];
        switch (c) {
        case 1:
            operand(optarg);
            break;
        case 'L':
            Opts.light = optarg;
            Opts.lightGiven = true;
            break;
        case 'l':
            Opts.library = optarg;
            break;
        case 'j':
            json = true;
            break;
        case 'm':
            machine = true;
            break;
        case 'q':
            Opts.quiet = true;
            break;
        case 's':
            Opts.simulate = true;
            break;
        case 'V':
            Opts.version = true;
            break;
        case 'h':
            PrintUsage(stdout);
            exit(Finish(0));
        case ':':
            error = error.empty() ? Shown(word) + " needs a value" : error;
            break;
        default:
            error = error.empty() ? "unknown option " + Shown(optopt ? std::string("-") + char(optopt) : word) : error;
        }
    }
    for (int i = optind; i < argc; ++i) {
        operand(args[i]);
    }
    Opts.form = json ? Form::Json : machine ? Form::Machine : Form::Text;
    if (json && machine && error.empty()) {
        error = "--json and -m (--machine) exclude each other";
    }
    if (!error.empty()) {
        FailUsage(error);
    }
}

int ParseNumber(const std::string &what, const std::string &text, const std::string &example)
{
    int value = 0;
    if (!zv_cli::ParseInt(text, &value)) {
        Fail("bad " + what + " " + Shown(text) + ": expected a decimal 32-bit integer, e.g. " + example);
    }
    return value;
}

// The files tried, in this order, before the loader's own search for the
// bare name: the library next to this program (a build tree), then the one
// in the installation's library directory beside its bin/ (found from the
// running program, so a moved installation still finds its own). None where
// the build names no library directory (Android: the linker's search alone).
std::vector<std::string> LibraryCandidates()
{
    std::vector<std::string> candidates;
#ifdef ZV_LIBRARY_FROM_BINDIR
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        const std::string path(exe, static_cast<size_t>(n));
        const std::string dir = path.substr(0, path.rfind('/'));
        candidates = {dir + "/" + LibraryName, dir + "/" ZV_LIBRARY_FROM_BINDIR "/" + LibraryName};
    }
#endif
    return candidates;
}

// The library of --library; else the first candidate that exists; else the
// bare name, for the loader's search. No other place is tried.
std::string FindLibrary()
{
    if (!Opts.library.empty()) {
        return Opts.library;
    }
    for (const std::string &candidate : LibraryCandidates()) {
        char real[PATH_MAX];
        if (realpath(candidate.c_str(), real) != nullptr) {
            return real;
        }
    }
    return LibraryName;
}

// Why `library` could not be loaded: dlopen's reason, and for the bare name
// every place that was looked in.
std::string LoadFailure(const std::string &library, const char *reason)
{
    if (library != LibraryName) {
        return "cannot load the library " + Shown(library) + ": " + reason;
    }
    std::string places;
    for (const std::string &candidate : LibraryCandidates()) {
        places += zv_cli::Escaped(candidate) + ", ";
    }
    return "cannot load " + library + ": " + (places.empty() ? "" : "not at " + places + "and ") +
           "not found by the loader's search (" + reason + "); pass its path with --library PATH";
}

// dlopen()s the library and finds `symbol`; fails with a message unless
// `error` is given, which then receives the message.
void *LoadSymbol(const std::string &library, const char *symbol, std::string *error = nullptr)
{
    std::string message;
    void *function = nullptr;
    if (void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL); handle == nullptr) {
        const char *text = dlerror();
        message = LoadFailure(library, text ? text : "unknown error");
    } else if ((function = dlsym(handle, symbol)) == nullptr) {
        message = "the library " + Shown(library) + " does not export " + symbol + "; expected a " + LibraryName +
                  " with the light interface";
    }
    if (function == nullptr && error == nullptr) {
        Fail(message);
    }
    if (error != nullptr) {
        *error = message;
    }
    return function;
}

void PrintSwatch(unsigned int rgb)
{
    if (zv_cli::WantColour(isatty(STDOUT_FILENO) == 1, getenv("NO_COLOR"), getenv("TERM"))) {
        Print(Form::Text, "colour " + zv_cli::Swatch(rgb, getenv("COLORTERM")));
    }
}

// ---------------------------------------------------------------- commands

// Above a table of readings from the simulated tree, so that nobody takes it
// for the device's LEDs.
constexpr const char *SimulatedHeading =
    "simulated LED tree (tmpfs on /sys/class in a private mount namespace):\n";

int CommandRead(const std::string &command)
{
    std::vector<zv_cli::LedReading> leds;
    std::string error;
    if (command != "list") {
        leds = zv_cli::ReadChannels();
    } else if (!zv_cli::ListLeds(zv_led::LedClassDir, &leds, &error)) {
        Fail(error);
    }
    const std::string errors = zv_cli::LedErrors(leds);
    Print(Form::Text, std::string(Opts.simulate ? SimulatedHeading : "") + zv_cli::LedsText(leds, command == "list"));
    Print(Form::Machine, zv_cli::LedsMachine(leds));
    Print(Form::Json, zv_cli::JsonObject()
                          .String("command", command)
                          .Bool("ok", errors.empty())
                          .Bool("simulated", Opts.simulate)
                          .Raw("leds", zv_cli::LedsJson(leds))
                          .Text() +
                          "\n");
    unsigned int rgb = 0;
    if (command != "list" && zv_cli::ReadingsColour(leds, &rgb)) {
        PrintSwatch(rgb);
    }
    if (Opts.quiet || Opts.form != Form::Text) {
        fputs(errors.c_str(), stderr);
    }
    return errors.empty() ? 0 : ExitFailed;
}

int CommandSet(ZvSetLightBrightnessFn setBrightness, int light, int colour)
{
    zv_cli::SetOutcome outcome;
    outcome.light = light;
    outcome.colour = colour;
    outcome.simulated = Opts.simulate;
    fflush(stdout);
    outcome.result = setBrightness(light, colour);
    if (outcome.result != 0 && light == 0) {
        outcome.faults = zv_cli::DiagnoseChannels(colour);
    }
    outcome.readBack = zv_cli::ReadChannels();
    Print(Form::Text, zv_cli::SetText(outcome));
    Print(Form::Json, zv_cli::SetJson(outcome));
    Print(Form::Machine, zv_cli::LedsMachine(outcome.readBack));
    fputs(zv_cli::SetErrors(outcome).c_str(), stderr);
    if (outcome.result == 0) {
        PrintSwatch(static_cast<unsigned int>(colour) & 0xFFFFFFu);
    }
    if (Opts.simulate) {
        Print(Form::Text, SimulatedHeading + zv_cli::LedsText(outcome.readBack, false));
    }
    return outcome.result == 0 ? 0 : ExitFailed;
}

int CommandAlwayson(ZvSetLedAlwaysonStatusFn setAlwayson, int ledId, int status)
{
    fflush(stdout);
    const int result = setAlwayson(ledId, status);
    const std::string message =
        result == 0 ? "always-on status request accepted" : "unexpected result " + std::to_string(result);
    Print(Form::Text, "ZvSetLedAlwaysonStatus(" + std::to_string(ledId) + ", " + std::to_string(status) +
                          ") = " + std::to_string(result) + ": " + message + "\n");
    Print(Form::Json, zv_cli::JsonObject()
                          .String("command", "alwayson")
                          .Number("led_id", ledId)
                          .Number("status", status)
                          .Number("result", result)
                          .Bool("ok", result == 0)
                          .String("message", message)
                          .Bool("simulated", Opts.simulate)
                          .Text() +
                          "\n");
    return result == 0 ? 0 : ExitFailed;
}

int PrintVersion()
{
    const std::string library = FindLibrary();
    printf("zv-light %s\n", ZV_TOOL_VERSION);
    std::string error;
    const auto getVersion = reinterpret_cast<decltype(&GetQmKelmorVersion)>(
        LoadSymbol(library, "GetQmKelmorVersion", &error));
    if (getVersion == nullptr) {
        fprintf(stderr, "zv-light: %s\n", error.c_str());
        return ExitUsage;
    }
    unsigned short number = 0;
    const char *text = getVersion(&number);
    printf("%s: %s (version number 0x%04X)\n", zv_cli::Escaped(library).c_str(), text ? text : "(null)", number);
    return 0;
}

// Runs `command` on the real nodes, or in this process's own simulated
// tree, which ends with it.
int Run(bool needsLeds, const std::function<int()> &command)
{
#if ZV_SIMULATE
    std::string reason;
    if (Opts.simulate && !zv_led::EnterPrivateLedNamespace(&reason)) {
        Fail("--simulate needs a private mount namespace, which was refused (" + reason +
             "): it takes CAP_SYS_ADMIN (root), or user namespaces enabled for this user "
             "(sysctl user.max_user_namespaces)");
    }
    if (Opts.simulate && !zv_led::BuildLedTree("0\n", "255\n", &reason)) {
        Fail("--simulate could not build the LED tree: " + reason);
    }
#endif
    if (needsLeds && access(zv_led::LedClassDir, F_OK) != 0) {
        Fail(std::string("this machine has no ") + zv_led::LedClassDir +
             " (no LED class devices), so there is no LED to drive or read" +
             (ZV_SIMULATE ? "; try a simulated LED tree: zv-light --simulate ..." : ""));
    }
    return command();
}

}  // namespace

int main(int argc, char **argv)
{
    ParseOptions(argc, argv);
    if (Opts.version) {
        return Finish(PrintVersion());
    }
    if (!ZV_SIMULATE && Opts.simulate) {
        Fail("--simulate is not part of this build (it drives the device's own LEDs); "
             "run the command without it, e.g. zv-light get");
    }
    if (Opts.words.empty()) {
        if (Opts.form == Form::Json) {
            FailUsage("no command given");
        }
        PrintUsage(stderr);
        return ExitUsage;
    }
    const std::string &command = Opts.words[0];
    const auto row = std::find_if(std::begin(Commands), std::end(Commands),
                                  [&](const Command &c) { return command == c.name; });
    if (row == std::end(Commands)) {
        std::string names;
        for (const Command &c : Commands) {
            names += (names.empty() ? "" : ", ") + std::string(c.name);
        }
        FailUsage("unknown command " + Shown(command) + ": expected one of " + names);
    }
    if (Opts.words.size() != row->operands + 1) {
        FailUsage(row->usage);
    }
    if (Opts.lightGiven && command != "set") {
        FailUsage("--light belongs to set, not " + command);
    }
    if (command == "set") {
        int colour = 0;
        std::string why;
        if (!zv_cli::ParseColour(Opts.words[1], &colour, &why)) {
            FailUsage("bad colour " + Shown(Opts.words[1]) + ": " + why);
        }
        const int light = ParseNumber("light id", Opts.light, "--light 0");
        const auto set = reinterpret_cast<ZvSetLightBrightnessFn>(LoadSymbol(FindLibrary(), "ZvSetLightBrightness"));
        return Finish(Run(true, [&] { return CommandSet(set, light, colour); }));
    }
    if (command == "alwayson") {
        const int ledId = ParseNumber("LEDID", Opts.words[1], "zv-light alwayson 1 1");
        const int status = ParseNumber("STATUS", Opts.words[2], "zv-light alwayson 1 1");
        const auto set = reinterpret_cast<ZvSetLedAlwaysonStatusFn>(LoadSymbol(FindLibrary(), "ZvSetLedAlwaysonStatus"));
        return Finish(Run(false, [&] { return CommandAlwayson(set, ledId, status); }));
    }
    // A library the user named is loaded and checked by the commands that
    // only read sysfs too: an option given is never ignored.
    if (!Opts.library.empty()) {
        LoadSymbol(Opts.library, "ZvSetLightBrightness");
    }
    return Finish(Run(true, [&] { return CommandRead(command); }));
}
