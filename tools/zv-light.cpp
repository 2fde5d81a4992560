// zv-light: drives the RGB indicator LED through zv_light_fac_rgb.so, loading
// it with dlopen() the way a factory test tool does. With --simulate the call
// runs in a private mount namespace on a simulated /sys/class/leds tree and
// the tool shows what each node received.

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "led_tree.h"
#include "zv_light.h"
#include "zv_light_cli.h"

#ifndef ZV_DEFAULT_LIBRARY
#define ZV_DEFAULT_LIBRARY ""
#endif

namespace {

constexpr const char *LibraryName = "zv_light_fac_rgb.so";
constexpr int ExitFailed = 1;  // the library reported a failure
constexpr int ExitUsage = 2;   // bad input or environment; the library was not called

void PrintUsage(FILE *out)
{
    fprintf(out,
            "usage: zv-light [--library PATH] [--simulate] set COLOUR [--light ID]\n"
            "       zv-light [--library PATH] [--simulate] alwayson LEDID STATUS\n"
            "       zv-light --help\n"
            "\n"
            "Sets the RGB indicator LED through %s, loaded with dlopen() as a\n"
            "factory test tool loads it.\n"
            "\n"
            "commands:\n"
            "  set COLOUR             ZvSetLightBrightness(ID, COLOUR): writes the red, green and\n"
            "                         blue bytes of COLOUR to /sys/class/leds/{red,green,blue}/brightness\n"
            "  alwayson LEDID STATUS  ZvSetLedAlwaysonStatus(LEDID, STATUS): logs the request\n"
            "\n"
            "COLOUR, one of:\n"
            "  #RRGGBB                 e.g. '#FF8000'\n"
            "  0xRRGGBB, 0xAARRGGBB    e.g. 0xFF8000, 0xFFFF8000 (1 to 8 hex digits)\n"
            "  R,G,B                   e.g. 255,128,0 (decimal, 0-255 each)\n"
            "  a 32-bit decimal        e.g. 16744448, -16777216\n"
            "The LED ignores the top byte of the value; the log line shows the whole value.\n"
            "\n"
            "options:\n"
            "  --light ID      light id for set (default 0, the RGB indicator, the only id accepted)\n"
            "  --library PATH  the library to load (default: %s,\n"
            "                  else %s next to this program)\n"
            "  --simulate      run the call in a private mount namespace on a simulated\n"
            "                  /sys/class/leds tree and show what each node received\n"
            "  -h, --help      show this help\n"
            "\n"
            "examples:\n"
            "  zv-light --simulate set '#FF8000'\n"
            "  zv-light set 255,0,0\n"
            "  zv-light set 0xFF00FF00 --light 0\n"
            "  zv-light --library out/zv_light_fac_rgb.so set -16777216\n"
            "  zv-light --simulate alwayson 1 1\n"
            "\n"
            "exit status: 0 the library returned 0; 1 the library reported a failure;\n"
            "             2 bad input or environment (the library was not called)\n",
            LibraryName, ZV_DEFAULT_LIBRARY[0] ? ZV_DEFAULT_LIBRARY : "(none)",
            LibraryName);
}

// One message naming what was wrong and what is accepted; exit status 2.
[[noreturn]] void Fail(const std::string &message)
{
    fprintf(stderr, "zv-light: %s\n", message.c_str());
    exit(ExitUsage);
}

[[noreturn]] void FailUsage(const std::string &message)
{
    Fail(message + " (see zv-light --help; e.g. zv-light --simulate set '#FF8000')");
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    std::string dir(path);
    const size_t slash = dir.rfind('/');
    return slash == std::string::npos ? "." : dir.substr(0, slash == 0 ? 1 : slash);
}

// The build's own library when it is still there, else the one next to the program.
std::string DefaultLibrary()
{
    const std::string built = ZV_DEFAULT_LIBRARY;
    if (!built.empty() && Exists(built)) {
        return built;
    }
    return ExecutableDirectory() + "/" + LibraryName;
}

struct Options {
    std::string library;
    bool simulate = false;
    bool lightGiven = false;
    std::string light = "0";
    std::vector<std::string> words;  // command and its arguments
};

// A word that starts with '-' and a digit is a negative number, not an option.
bool IsOption(const char *arg)
{
    return arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9');
}

Options ParseArguments(int argc, char **argv)
{
    Options options;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsDone || !IsOption(argv[i])) {
            options.words.push_back(arg);
            continue;
        }
        auto value = [&](const std::string &name) -> std::string {
            if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
                return arg.substr(name.size() + 1);
            }
            if (i + 1 >= argc) {
                FailUsage(name + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--") {
            optionsDone = true;
        } else if (arg == "-h" || arg == "--help") {
            PrintUsage(stdout);
            exit(0);
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--library" || arg.rfind("--library=", 0) == 0) {
            options.library = value("--library");
        } else if (arg == "--light" || arg.rfind("--light=", 0) == 0) {
            options.light = value("--light");
            options.lightGiven = true;
        } else {
            FailUsage("unknown option '" + arg + "'");
        }
    }
    return options;
}

int ParseNumber(const std::string &what, const std::string &text, const std::string &example)
{
    int value = 0;
    if (!zv_cli::ParseInt(text, &value)) {
        Fail("bad " + what + " '" + text + "': expected a decimal 32-bit integer, e.g. " + example);
    }
    return value;
}

void *LoadSymbol(const std::string &library, const char *symbol)
{
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *error = dlerror();
        Fail("cannot load the library '" + library + "': " + (error ? error : "unknown error") +
             "; pass it with --library PATH, e.g. --library build/" + LibraryName);
    }
    dlerror();
    void *function = dlsym(handle, symbol);
    if (function == nullptr) {
        Fail("the library '" + library + "' does not export " + symbol + "; expected a " + LibraryName +
             " with the light interface, e.g. --library build/" + LibraryName);
    }
    return function;
}

// Prints what each node of the simulated tree holds, and a swatch of the
// colour they make when standard output is a terminal.
void PrintTree(const zv_led::Report &report, bool showAlwayson)
{
    printf("simulated LED tree (private mount namespace, tmpfs on /sys/class):\n");
    int rgb[3] = {-1, -1, -1};
    int index = 0;
    for (const zv_led::Channel channel : {zv_led::Channel::Red, zv_led::Channel::Green, zv_led::Channel::Blue}) {
        const std::string name = zv_led::ChannelName(channel);
        const auto it = report.find(name);
        printf("  %-6s %-34s %s\n", name.c_str(), zv_led::NodePath(channel),
               it == report.end() ? "?" : (it->second.empty() ? "(empty, untouched)" : it->second.c_str()));
        const auto raw = report.find(name + ".raw");
        int level = 0;
        if (raw != report.end() && !raw->second.empty() && raw->second.back() == '\n' &&
            zv_cli::ParseInt(raw->second.substr(0, raw->second.size() - 1), &level) && level >= 0 && level <= 255) {
            rgb[index] = level;
        }
        ++index;
    }
    if (showAlwayson) {
        const auto it = report.find("alwayson");
        printf("  %-6s %-34s %s\n", "status", zv_led::AlwaysonNode,
               it == report.end() ? "?" : (it->second.empty() ? "(empty, untouched)" : it->second.c_str()));
    }
    if (isatty(STDOUT_FILENO) && rgb[0] >= 0 && rgb[1] >= 0 && rgb[2] >= 0) {
        printf("  colour \x1b[48;2;%d;%d;%dm          \x1b[0m #%02X%02X%02X\n", rgb[0], rgb[1], rgb[2], rgb[0],
               rgb[1], rgb[2]);
    }
}

void RecordTree(zv_led::Report &report)
{
    for (const zv_led::Channel channel : {zv_led::Channel::Red, zv_led::Channel::Green, zv_led::Channel::Blue}) {
        const zv_led::NodeState state = zv_led::InspectNode(zv_led::NodePath(channel));
        report[zv_led::ChannelName(channel)] = state.Describe();
        report[std::string(zv_led::ChannelName(channel)) + ".raw"] = state.contents;
    }
    report["alwayson"] = zv_led::InspectNode(zv_led::AlwaysonNode).Describe();
}

// Runs `call` directly, or in the simulated tree; returns the library's result.
template <typename Call>
int Run(bool simulate, bool showAlwayson, const Call &call)
{
    if (!simulate) {
        return call();
    }
    zv_led::RunOptions options;
    options.captureStderr = false;  // the library's log lines go straight to the terminal
    const zv_led::Outcome outcome = zv_led::RunInLedTree(
        zv_led::TreeLayout(),
        [&](zv_led::Report &report) {
            report["result"] = std::to_string(call());
            RecordTree(report);
        },
        options);
    switch (outcome.status) {
    case zv_led::Outcome::Status::Ran:
        break;
    case zv_led::Outcome::Status::Unavailable:
        Fail("--simulate needs a private mount namespace, which this machine does not allow (" + outcome.reason +
             "); run as root, or enable unprivileged user namespaces");
    case zv_led::Outcome::Status::SetupFailed:
        Fail("--simulate could not build the LED tree: " + outcome.reason);
    case zv_led::Outcome::Status::Crashed:
        fprintf(stderr, "zv-light: the simulated call did not finish: %s\n", outcome.reason.c_str());
        exit(ExitFailed);
    }
    PrintTree(outcome.report, showAlwayson);
    int result = 0;
    const auto it = outcome.report.find("result");
    if (it == outcome.report.end() || !zv_cli::ParseInt(it->second, &result)) {
        fprintf(stderr, "zv-light: the simulated call returned no result\n");
        exit(ExitFailed);
    }
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    const Options options = ParseArguments(argc, argv);
    if (options.words.empty()) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    const std::string &command = options.words[0];
    const std::string library = options.library.empty() ? DefaultLibrary() : options.library;

    if (command == "set") {
        if (options.words.size() != 2) {
            FailUsage("set takes one COLOUR, e.g. zv-light set '#FF8000'");
        }
        int colour = 0;
        std::string why;
        if (!zv_cli::ParseColour(options.words[1], &colour, &why)) {
            Fail("bad colour '" + options.words[1] + "': " + why + "; accepted: " + zv_cli::ColourForms);
        }
        const int light = ParseNumber("light id", options.light, "--light 0");
        if (!options.simulate && !Exists("/sys/class/leds")) {
            Fail("this machine has no /sys/class/leds (no LED class devices), so there is no LED to set; "
                 "try it on a simulated LED tree: zv-light --simulate set '" +
                 options.words[1] + "'");
        }
        const auto setBrightness =
            reinterpret_cast<ZvSetLightBrightnessFn>(LoadSymbol(library, "ZvSetLightBrightness"));
        printf("ZvSetLightBrightness(light %d, colour %s = %d)\n", light, zv_cli::HexColour(colour).c_str(), colour);
        fflush(stdout);
        const int result = Run(options.simulate, false, [&] { return setBrightness(light, colour); });
        printf("result %d: %s\n", result, zv_cli::DescribeBrightnessResult(light, result).c_str());
        return result == 0 ? 0 : ExitFailed;
    }

    if (command == "alwayson") {
        if (options.words.size() != 3) {
            FailUsage("alwayson takes LEDID and STATUS, e.g. zv-light alwayson 1 1");
        }
        if (options.lightGiven) {
            FailUsage("--light belongs to set, not alwayson");
        }
        const int ledId = ParseNumber("LEDID", options.words[1], "zv-light alwayson 1 1");
        const int status = ParseNumber("STATUS", options.words[2], "zv-light alwayson 1 1");
        const auto setAlwayson =
            reinterpret_cast<ZvSetLedAlwaysonStatusFn>(LoadSymbol(library, "ZvSetLedAlwaysonStatus"));
        printf("ZvSetLedAlwaysonStatus(ledId %d, status %d)\n", ledId, status);
        fflush(stdout);
        const int result = Run(options.simulate, true, [&] { return setAlwayson(ledId, status); });
        printf("result %d: %s\n", result, zv_cli::DescribeAlwaysonResult(result).c_str());
        return result == 0 ? 0 : ExitFailed;
    }

    FailUsage("unknown command '" + command + "': expected 'set' or 'alwayson'");
}
