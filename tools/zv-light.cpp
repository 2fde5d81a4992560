// SPDX-License-Identifier: Apache-2.0
// zv-light: the factory engineer's LED tool. It drives the RGB indicator LED
// through zv_light_fac_rgb.so, loading it with dlopen() the way a factory
// test tool does, and reads the LED-class devices back from sysfs (get,
// list). With --simulate (not in Android builds) the command runs in a
// private mount namespace on a simulated /sys/class/leds tree.

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kel_format.h"
#include "led_nodes.h"
#include "zv_light.h"
#include "zv_light_cli.h"

#if defined(ZV_HAVE_SIMULATE) && !defined(__ANDROID__)
// Defined as 0 or 1 in every build, so it works both in #if and in plain expressions such as the
// ?: in PrintUsage().
#define ZV_SIMULATE 1
#include "led_sim.h"
#else
#define ZV_SIMULATE 0
#endif

#ifndef ZV_DEFAULT_LIBRARY
#define ZV_DEFAULT_LIBRARY ""
#endif
#ifndef ZV_INSTALLED_LIBRARY_DIR
// Must be a string literal, because DefaultLibrary() joins it to its neighbours at compile time.
// It is relative to the program's directory.
#define ZV_INSTALLED_LIBRARY_DIR "../lib"
#endif
#ifndef ZV_TOOL_VERSION
#define ZV_TOOL_VERSION "unknown"
#endif

namespace {

constexpr const char *LibraryName = "zv_light_fac_rgb.so";
constexpr int ExitFailed = 1;  // the library reported a failure, or a node could not be read
// Scripts can rely on the difference: 1 means the request was carried out and something failed, 2
// that it was turned down beforehand.
constexpr int ExitUsage = 2;   // bad input or environment; the library was not called

using GetVersionFn = decltype(&GetQmKelmorVersion);

// Declared early because PrintUsage() needs it, while its definition sits beside DefaultLibrary(),
// whose search order it describes.
std::string DefaultLibraryText();

void PrintUsage(FILE *out)
{
    // The %s places are filled in order: library name, colour names, default library, the
    // --simulate option and its example. The last two vanish in builds without simulation. A
    // literal percent sign added to this text must be doubled.
    fprintf(out,
            "usage: zv-light [OPTIONS] set COLOUR [--light ID]\n"
            "       zv-light [OPTIONS] get          (or: status)\n"
            "       zv-light [OPTIONS] list\n"
            "       zv-light [OPTIONS] alwayson LEDID STATUS\n"
            "       zv-light --version | --help\n"
            "\n"
            "The factory LED tool: sets the RGB indicator LED through %s (loaded\n"
            "with dlopen() as a factory test tool loads it) and reads the LEDs back from sysfs.\n"
            "\n"
            "commands:\n"
            "  set COLOUR             ZvSetLightBrightness(ID, COLOUR): writes the red, green and\n"
            "                         blue bytes of COLOUR to /sys/class/leds/{red,green,blue}/brightness;\n"
            "                         when a channel fails, says which and why\n"
            "  get, status            red, green and blue: node, brightness and max_brightness\n"
            "  list                   every LED under /sys/class/leds; * marks the three the library drives\n"
            "  alwayson LEDID STATUS  ZvSetLedAlwaysonStatus(LEDID, STATUS): logs the request\n"
            "\n"
            "COLOUR, one of:\n"
            "  a name                  %s (any case)\n"
            "  #RRGGBB                 e.g. '#FF8000'\n"
            "  0xRRGGBB, 0xAARRGGBB    e.g. 0xFF8000, 0xFFFF8000 (1 to 8 hex digits)\n"
            "  R,G,B                   e.g. 255,128,0 (decimal, 0-255 each)\n"
            "  a 32-bit decimal        e.g. 16744448, -16777216\n"
            "The LED ignores the top byte of the value; the log line shows the whole value.\n"
            "\n"
            "options:\n"
            "  --light ID      light id for set (default 0, the RGB indicator, the only id accepted)\n"
            "  --json          print one JSON object on standard output (set, get, list, alwayson):\n"
            "                    set:  {\"command\", \"light\", \"colour\", \"value\", \"result\", \"ok\",\n"
            "                           \"message\", \"simulated\", \"failed\": [{\"channel\", \"path\",\n"
            "                           \"reason\"}], \"leds\": [LED]}\n"
            "                    get, list: {\"command\", \"ok\", \"leds\": [LED]}\n"
            "                    LED:  {\"name\", \"channel\" (or null), \"path\", \"brightness\",\n"
            "                           \"max_brightness\" (numbers or null), \"error\" (or null)}\n"
            "                    alwayson: {\"command\", \"led_id\", \"status\", \"result\", \"ok\",\n"
            "                           \"message\", \"simulated\"}\n"
            "  -q, --quiet     print nothing but errors (on standard error)\n"
            "  --library PATH  the library to load (default: %s)\n"
            "%s"
            "  -V, --version   the tool's version and the library's (GetQmKelmorVersion)\n"
            "  -h, --help      show this help\n"
            "\n"
            "A colour swatch is shown on a terminal only, and never with NO_COLOR set or TERM=dumb.\n"
            "\n"
            "examples:\n"
            "  zv-light set '#FF8000'\n"
            "  zv-light set yellow\n"
            "  zv-light set 255,0,0 --json\n"
            "  zv-light get\n"
            "  zv-light list\n"
            "%s"
            "  zv-light --library out/zv_light_fac_rgb.so set -16777216\n"
            "\n"
            "exit status: 0 done (the library returned 0; every node read);\n"
            "             1 the library reported a failure, or a node could not be read;\n"
            "             2 bad input or environment (the library was not called)\n",
            LibraryName, zv_cli::ColourNameList().c_str(), DefaultLibraryText().c_str(),
            ZV_SIMULATE ? "  --simulate      run the command in a private mount namespace on a simulated\n"
                          "                  /sys/class/leds tree (red, green, blue at 0 of 255)\n"
                        : "",
            ZV_SIMULATE ? "  zv-light --simulate set 0xFF00FF00\n" : "");
}

// One message naming what was wrong and what to do; exit status 2.
[[noreturn]] void Fail(const std::string &message)
{
    fprintf(stderr, "zv-light: %s\n", message.c_str());
    exit(ExitUsage);
}

[[noreturn]] void FailUsage(const std::string &message)
{
    Fail(message + " (see zv-light --help)");
}

// stat() follows symbolic links, so a dangling link counts as absent, and so does a path that
// cannot be reached for lack of permission.
bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

#ifndef __ANDROID__
std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    // readlink() does not terminate its result, so one byte is held back for the null added below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    std::string dir(path);
    const size_t slash = dir.rfind('/');
    // "/usr/bin/zv-light" has its last slash at index 8 and gives "/usr/bin". A program directly
    // under / has it at index 0, where one character is kept so that the result is "/" and not
    // empty.
    return slash == std::string::npos ? "." : dir.substr(0, slash == 0 ? 1 : slash);
}
#endif

// The build's own library when it is still there, else the installed one
// (<prefix>/<libdir> beside <prefix>/bin), else the one next to the program;
// on Android the linker's search path of the vendor partition.
std::string DefaultLibrary()
{
#ifdef __ANDROID__
    // A name without a slash makes dlopen() search the linker's paths instead of opening one given
    // file.
    return LibraryName;
#else
    const std::string built = ZV_DEFAULT_LIBRARY;
    // The build path is fixed at compile time and may be gone on the machine where the tool runs,
    // hence the check.
    if (!built.empty() && Exists(built)) {
        return built;
    }
    const std::string installed = ExecutableDirectory() + "/" ZV_INSTALLED_LIBRARY_DIR "/" + LibraryName;
    // The last candidate is returned unchecked; if it is absent too, dlopen() fails and
    // LoadSymbol() names this path in its message.
    return Exists(installed) ? installed : ExecutableDirectory() + "/" + LibraryName;
#endif
}

// Where the default library is looked for, in words for --help.
std::string DefaultLibraryText()
{
#ifdef __ANDROID__
    return std::string(LibraryName) + " from the linker's search path";
#else
    const std::string built = ZV_DEFAULT_LIBRARY;
    return (built.empty() ? std::string() : "the build's " + built + ",\n                  else ") +
           "the installed one, else " + LibraryName + " next to this program";
#endif
}

// Filled by ParseArguments() and only read afterwards. An empty `library` means DefaultLibrary()
// is to choose.
struct Options {
    std::string library;
    bool simulate = false;
    bool json = false;
    bool quiet = false;
    bool version = false;
    bool lightGiven = false;
    // Kept as text so that only set turns it into a number, with the error message that belongs
    // there; `lightGiven` lets main() reject the option for other commands.
    std::string light = "0";
    std::vector<std::string> words;  // command and its arguments
};

// A word that starts with '-' and a digit is a negative number, not an option.
bool IsOption(const char *arg)
{
    // So "-16777216" is a colour and "--json" an option, while a lone "-" counts as a plain word.
    return arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9');
}

// Options and words may be mixed in any order; words keep their sequence, so words[0] is the
// command. A bad option ends the program here, before a library is loaded.
Options ParseArguments(int argc, char **argv)
{
    Options options;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--" everything is a word, even text that begins with a dash.
        if (optionsDone || !IsOption(argv[i])) {
            options.words.push_back(arg);
            continue;
        }
        auto value = [&](const std::string &name) -> std::string {
            // Takes both spellings. For "--light=3" the name has 7 characters, the first 8 match
            // "--light=", and "3" is left. For "--light 3" the next argument is used.
            if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
                return arg.substr(name.size() + 1);
            }
            if (i + 1 >= argc) {
                FailUsage(name + " needs a value");
            }
            // `i` is captured by reference, so this also makes the main loop skip the value. The
            // value is taken as it stands, even with a leading dash, which lets "--light -1"
            // through to the number parser.
            return argv[++i];
        };
        if (arg == "--") {
            optionsDone = true;
        } else if (arg == "-h" || arg == "--help") {
            PrintUsage(stdout);
            // Help wins at once: arguments after it are not looked at.
            exit(0);
        } else if (arg == "-V" || arg == "--version") {
            options.version = true;
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-q" || arg == "--quiet") {
            // rfind() with position 0 tests only the start of the string, so it is a prefix check.
            options.quiet = true;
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

// Returns only for valid input; Fail() ends the program otherwise, so callers need no check of
// their own.
int ParseNumber(const std::string &what, const std::string &text, const std::string &example)
{
    int value = 0;
    if (!zv_cli::ParseInt(text, &value)) {
        Fail("bad " + what + " '" + text + "': expected a decimal 32-bit integer, e.g. " + example);
    }
    return value;
}

// dlopen()s the library and finds `symbol`; `what` is empty for a check that
// must succeed, otherwise the error text is stored there and null returned.
void *LoadSymbol(const std::string &library, const char *symbol, std::string *what = nullptr)
{
    std::string error;
    // RTLD_NOW resolves all functions here, so a library with an unresolved one is refused now and
    // not in the middle of a command. The handle is not closed, because the returned pointer is
    // valid only while the library stays loaded.
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *function = nullptr;
    if (handle == nullptr) {
        // dlerror() returns the text of the latest failure and clears it, so it is called once and
        // may yield null.
        const char *text = dlerror();
        error = "cannot load the library '" + library + "': " + (text ? text : "unknown error") +
                "; pass it with --library PATH, e.g. --library build/" + LibraryName;
    } else if ((function = dlsym(handle, symbol)) == nullptr) {
        error = "the library '" + library + "' does not export " + symbol + "; expected a " + LibraryName +
                " with the light interface, e.g. --library build/" + LibraryName;
    }
    // Without `what` the program ends here with status 2, so callers that leave it out always get
    // a usable pointer.
    if (function == nullptr && what == nullptr) {
        Fail(error);
    }
    if (what != nullptr) {
        *what = error;
    }
    return function;
}

// Decides in one place what reaches standard output, so that commands can offer both their text
// and their JSON without looking at the flags. Errors bypass the flags and go to standard error.
class Output {
public:
    explicit Output(const Options &options) : options_(options) {}

    // Text for standard output, unless --quiet or --json.
    void Text(const std::string &text) const
    {
        if (!options_.quiet && !options_.json) {
            fputs(text.c_str(), stdout);
        }
    }
    void Json(const std::string &text) const
    {
        if (options_.json) {
            fputs(text.c_str(), stdout);
        }
    }
    static void Error(const std::string &text) { fputs(text.c_str(), stderr); }
    void Swatch(unsigned int rgb) const
    {
        // The swatch is also passed through Text(), so --quiet and --json suppress it even on a
        // terminal.
        if (zv_cli::WantSwatch(isatty(STDOUT_FILENO) == 1, getenv("NO_COLOR"), getenv("TERM"))) {
            Text("colour " + zv_cli::Swatch(rgb));
        }
    }

private:
    // A reference, not a copy: the Options object must outlive this one, as it does in the
    // commands, where main() owns it.
    const Options &options_;
};

// ---------------------------------------------------------------- commands

int CommandGet(const Options &options)
{
    const Output out(options);
    const std::vector<zv_cli::LedReading> channels = zv_cli::ReadChannels();
    out.Text(zv_cli::LedsText(channels, false));
    out.Json(zv_cli::LedsJson("get", channels));
    unsigned int rgb = 0;
    if (zv_cli::ReadingsColour(channels, &rgb)) {
        out.Swatch(rgb);
    }
    const std::string errors = zv_cli::LedErrors(channels);
    // Without --quiet nothing goes to standard error here. The exit status depends on the errors
    // in either case.
    if (options.quiet) {
        Output::Error(errors);
    }
    return errors.empty() ? 0 : ExitFailed;
}

int CommandList(const Options &options)
{
    const Output out(options);
    std::vector<zv_cli::LedReading> leds;
    std::string error;
    // Failing to list the directory is an environment error with status 2, unlike a single LED
    // that cannot be read, which gives 1.
    if (!zv_cli::ListLeds(zv_led::LedClassDir, &leds, &error)) {
        Fail(error);
    }
    out.Text(zv_cli::LedsText(leds, true));
    out.Json(zv_cli::LedsJson("list", leds));
    const std::string errors = zv_cli::LedErrors(leds);
    if (options.quiet) {
        Output::Error(errors);
    }
    return errors.empty() ? 0 : ExitFailed;
}

// Calls the library first, then diagnoses, then reads back, so that the report shows the nodes as
// the call left them. The exit status follows the library's result alone; a failed read-back does
// not change it.
int CommandSet(const Options &options, ZvSetLightBrightnessFn setBrightness, int light, int colour)
{
    const Output out(options);
    zv_cli::SetOutcome outcome;
    outcome.light = light;
    outcome.colour = colour;
    outcome.simulated = options.simulate;
    // Pushes out buffered text first, so it cannot end up behind anything the library prints by
    // itself.
    fflush(stdout);
    outcome.result = setBrightness(light, colour);
    // The channels are examined only for light 0, the one id the library drives; a failure with
    // another id says nothing about the nodes.
    if (outcome.result != 0 && light == 0) {
        outcome.faults = zv_cli::DiagnoseChannels(colour);
    }
    outcome.readBack = zv_cli::ReadChannels();
    out.Text(zv_cli::SetText(outcome));
    out.Json(zv_cli::SetJson(outcome));
    Output::Error(zv_cli::SetErrors(outcome));
    if (outcome.result == 0) {
        // Drops the top byte, which the LED ignores: 0xFFFF8000 shows as 0xFF8000, and -16777216,
        // which is 0xFF000000, as black.
        out.Swatch(static_cast<unsigned int>(colour) & 0xFFFFFFu);
    }
    if (options.simulate) {
        // This has to be shown now: the tmpfs goes away with the child process, so a later get
        // could not see it.
        out.Text("simulated LED tree (tmpfs on /sys/class in a private mount namespace):\n" +
                 zv_cli::LedsText(outcome.readBack, false));
    }
    return outcome.result == 0 ? 0 : ExitFailed;
}

// Reports the library's result only; no node is read back, which is why main() does not ask Run()
// for an LED directory.
int CommandAlwayson(const Options &options, ZvSetLedAlwaysonStatusFn setAlwayson, int ledId, int status)
{
    const Output out(options);
    fflush(stdout);
    const int result = setAlwayson(ledId, status);
    out.Text(zv_cli::AlwaysonText(ledId, status, result));
    out.Json(zv_cli::AlwaysonJson(ledId, status, result, options.simulate));
    return result == 0 ? 0 : ExitFailed;
}

// Prints the tool's own version before loading the library, so it appears even when the library is
// missing.
int PrintVersion(const Options &options)
{
    const std::string library = options.library.empty() ? DefaultLibrary() : options.library;
    printf("zv-light %s\n", ZV_TOOL_VERSION);
    std::string error;
    // Passing &error keeps LoadSymbol() from ending the program, so the failure is handled here.
    const auto getVersion = reinterpret_cast<GetVersionFn>(LoadSymbol(library, "GetQmKelmorVersion", &error));
    if (getVersion == nullptr) {
        fprintf(stderr, "zv-light: %s\n", error.c_str());
        return ExitUsage;
    }
    unsigned short number = 0;
    const char *text = getVersion(&number);
    printf("%s: %s (version number 0x%04X)\n", library.c_str(), text ? text : "(null)", number);
    return 0;
}

// ---------------------------------------------------------------- --simulate

#if ZV_SIMULATE
// What is missing when no private namespace can be made, and what to do.
std::string NamespaceAdvice()
{
    // Runs in the parent, whose ids and capabilities the child's namespace calls did not alter, so
    // it sees the rights the attempt began with.
    if (geteuid() != 0) {
        return "run as root, or enable unprivileged user namespaces (sysctl user.max_user_namespaces, "
               "kernel.unprivileged_userns_clone)";
    }
    unsigned long long effective = 0;
    if (FILE *status = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof(line), status)) {
            if (strncmp(line, "CapEff:", 7) == 0) {
                // The value is hexadecimal without a prefix, and strtoull() skips the tab after
                // the colon. If the file cannot be read, `effective` stays 0 and the advice is the
                // one for a missing capability.
                effective = strtoull(line + 7, nullptr, 16);
            }
        }
        fclose(status);
    }
    constexpr unsigned long long CapSysAdmin = 1ull << 21;
    // With CapEff 00000000a80425fb, bit 21 (0x200000) is clear, so the missing capability is named
    // as the cause.
    if ((effective & CapSysAdmin) == 0) {
        return "this process runs as root without the capability CAP_SYS_ADMIN (as in a restricted "
               "container), and user namespaces are not available to it either; grant CAP_SYS_ADMIN "
               "or enable user namespaces";
    }
    return "this process has CAP_SYS_ADMIN, yet the kernel refused the namespace (a seccomp filter, "
           "or user namespaces disabled)";
}

// Runs the command in a forked child and turns the outcome into an exit status. Only the returned
// int comes back; other variables the command changes are changed in the child's copy.
int RunSimulated(const std::function<int()> &command)
{
    zv_led::TreeLayout layout;
    layout.brightness = "0\n";  // like a real LED after boot
    layout.maxBrightness = "255\n";
    zv_led::RunOptions options;
    // With nothing captured, the check for sanitizer reports in RunCallInLedTree() has no text to
    // search.
    options.captureStderr = false;  // the library's log lines go straight through
    const zv_led::Outcome outcome =
        zv_led::RunCallInLedTree(layout, [&](zv_led::Report &) { return command(); }, options);
    switch (outcome.status) {
    case zv_led::Outcome::Status::Ran:
        // The command's own status passes through, so a simulated run ends with 0 or 1 just like a
        // real one.
        return outcome.value;
    // No break is needed after Fail(), which does not return.
    case zv_led::Outcome::Status::Unavailable:
        Fail("--simulate needs a private mount namespace, which was refused (" + outcome.reason + "): " +
             NamespaceAdvice());
    case zv_led::Outcome::Status::SetupFailed:
        Fail("--simulate could not build the LED tree: " + outcome.reason);
    case zv_led::Outcome::Status::Crashed:
        break;
    }
    fprintf(stderr, "zv-light: the simulated command did not finish: %s\n", outcome.reason.c_str());
    return ExitFailed;
}
#endif

// Runs `command` on the real nodes, or in the simulated tree.
int Run([[maybe_unused]] const Options &options, bool needsLeds, const std::function<int()> &command)
{
#if ZV_SIMULATE
    // Comes before the directory check, since a machine without LEDs is just where the simulated
    // tree is useful.
    if (options.simulate) {
        return RunSimulated(command);
    }
#endif
    if (needsLeds && !Exists(zv_led::LedClassDir)) {
        Fail(std::string("this machine has no ") + zv_led::LedClassDir +
             " (no LED class devices), so there is no LED to drive or read" +
             (ZV_SIMULATE ? "; try a simulated LED tree: zv-light --simulate ..." : ""));
    }
    return command();
}

}  // namespace

int main(int argc, char **argv)
{
    const Options options = ParseArguments(argc, argv);
    // --version takes precedence over any command words, which are then ignored.
    if (options.version) {
        return PrintVersion(options);
    }
    if (options.words.empty()) {
        PrintUsage(stderr);
        return ExitUsage;
    }
#if !ZV_SIMULATE
    if (options.simulate) {
        Fail("--simulate is not part of this build (it drives the device's own LEDs); "
             "run the command without it, e.g. zv-light get");
    }
#endif
    const std::string &command = options.words[0];
    // Chosen before the command is known; for get and list, which read sysfs themselves, the path
    // is not used.
    const std::string library = options.library.empty() ? DefaultLibrary() : options.library;
    if (options.lightGiven && command != "set") {
        FailUsage("--light belongs to set, not " + command);
    }

    if (command == "set") {
        if (options.words.size() != 2) {
            FailUsage("set takes one COLOUR, e.g. zv-light set '#FF8000'");
        }
        int colour = 0;
        std::string why;
        // Arguments are checked before the library is loaded, so bad input gives status 2 without
        // touching an LED.
        if (!zv_cli::ParseColour(options.words[1], &colour, &why)) {
            FailUsage("bad colour '" + options.words[1] + "': " + why);
        }
        const int light = ParseNumber("light id", options.light, "--light 0");
        // The library is loaded before Run() may fork, so a simulated child inherits it already
        // mapped, and a load error is reported directly by this process.
        const auto setBrightness =
            reinterpret_cast<ZvSetLightBrightnessFn>(LoadSymbol(library, "ZvSetLightBrightness"));
        // Capturing by reference is sound because Run() calls the command before it returns, while
        // these locals still exist.
        return Run(options, true, [&] { return CommandSet(options, setBrightness, light, colour); });
    }
    if (command == "alwayson") {
        if (options.words.size() != 3) {
            FailUsage("alwayson takes LEDID and STATUS, e.g. zv-light alwayson 1 1");
        }
        const int ledId = ParseNumber("LEDID", options.words[1], "zv-light alwayson 1 1");
        const int status = ParseNumber("STATUS", options.words[2], "zv-light alwayson 1 1");
        const auto setAlwayson =
            reinterpret_cast<ZvSetLedAlwaysonStatusFn>(LoadSymbol(library, "ZvSetLedAlwaysonStatus"));
        return Run(options, false, [&] { return CommandAlwayson(options, setAlwayson, ledId, status); });
    }
    if (command == "get" || command == "status" || command == "list") {
        if (options.words.size() != 1) {
            FailUsage(command + " takes no arguments");
        }
        return Run(options, true, [&] { return command == "list" ? CommandList(options) : CommandGet(options); });
    }
    // FailUsage() does not return, so main() cannot reach its end without a status.
    FailUsage("unknown command '" + command + "': expected set, get, status, list or alwayson");
}
