// SPDX-License-Identifier: Apache-2.0
// Reference comparison of two builds of the formatting library: loads a
// reference zv_light_fac_rgb.so and a candidate one with dlopen (RTLD_LOCAL,
// so the two sets of identical symbol names stay apart), generates formats of
// every family with typed arguments from a fixed seed, calls every entry
// point of both with the same arguments and destination sizes, and compares
// the results and the whole canary-filled destinations.
//
//   refdiff REFERENCE.so CANDIDATE.so [FORMATS] [SEED]
//
// Exit status: 0 when nothing differs, 1 on a difference, 2 for bad usage or
// a library that does not load.
#include <dlfcn.h>
#include <ffi.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using SnprintfS = int (*)(char *, size_t, size_t, const char *, ...);
using VsnprintfS = int (*)(char *, size_t, size_t, const char *, va_list);
using SnprintfTruncated = int (*)(char *, size_t, const char *, ...);
using VsnprintfTruncated = int (*)(char *, size_t, const char *, va_list);
using Engine = int (*)(char *, size_t, const char *, va_list);

struct Library {
    void *handle = nullptr;
    SnprintfS snprintfS = nullptr;
    VsnprintfS vsnprintfS = nullptr;
    SnprintfTruncated snprintfTruncated = nullptr;
    VsnprintfTruncated vsnprintfTruncated = nullptr;
    Engine engine = nullptr;
};

template <typename F>
bool Bind(void *handle, const char *name, F *fn)
{
    *fn = reinterpret_cast<F>(dlsym(handle, name));
    if (*fn == nullptr) {
        std::fprintf(stderr, "refdiff: no symbol %s: %s\n", name, dlerror());
        return false;
    }
    return true;
}

bool Load(const char *path, Library *lib)
{
    lib->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib->handle == nullptr) {
        std::fprintf(stderr, "refdiff: cannot load %s: %s\n", path, dlerror());
        return false;
    }
    return Bind(lib->handle, "snprintf_s", &lib->snprintfS) &&
           Bind(lib->handle, "vsnprintf_s", &lib->vsnprintfS) &&
           Bind(lib->handle, "snprintf_truncated_s", &lib->snprintfTruncated) &&
           Bind(lib->handle, "vsnprintf_truncated_s", &lib->vsnprintfTruncated) &&
           Bind(lib->handle, "KelVsnprintfImpl", &lib->engine);
}

// Fixed-seed generator (splitmix64), so a run is the same on every machine.
struct Rng {
    uint64_t state;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    template <size_t N>
    const char *Pick(const char *const (&list)[N]) { return list[Below(N)]; }
};

// One variadic argument. Every integer-class argument is passed as a full
// 64-bit slot with random upper bits, so a conversion that reads the wrong
// width shows up as different text.
struct Arg {
    enum Kind { Int64, Double, LongDouble } kind;
    uint64_t bits;
    double d;
    long double ld;
};

// Texts that string directives point at; the arrays live for the whole run.
const char NarrowHundred[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    "abcdefghijklmnopqrstuvwxyz..";
const char *const NarrowTexts[] = {"", "a", "hello", "light = %d", "caf\xc3\xa9 \xe6\x97\xa5",
                                   "\xff\xfe odd bytes", NarrowHundred, "tab\there"};
const wchar_t WideHundred[] =
    L"wide text of some length, with accents \u00e9\u00e8 and CJK \u65e5\u672c "
    L"and more ASCII after it to pass sixty-four";
const wchar_t *const WideTexts[] = {L"", L"A", L"wide", L"caf\u00e9", L"\u65e5\u672c\u8a9e",
                                    L"bad \xd800 surrogate", WideHundred, L"emoji \U0001F600"};

struct Case {
    std::string format;
    std::vector<Arg> args;
};

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_{seed} {}

    Case Make()
    {
        Case c;
        const uint32_t pieces = rng_.Below(5);
        for (uint32_t i = 0; i < pieces; ++i) {
            Piece(c, i + 1 == pieces);
        }
        return c;
    }

private:
    Rng rng_;

    void PushInt(Case &c, uint64_t v) { c.args.push_back({Arg::Int64, v, 0, 0}); }

    uint64_t RandomInteger()
    {
        static const uint64_t special[] = {0,
                                           1,
                                           255,
                                           0x7f,
                                           0x80,
                                           0xffff,
                                           0x8000,
                                           0x7fffffff,
                                           0x80000000,
                                           0xffffffff,
                                           0x7fffffffffffffffull,
                                           0x8000000000000000ull,
                                           0xffffffffffffffffull,
                                           static_cast<uint64_t>(-42),
                                           1000000007};
        switch (rng_.Below(4)) {
        case 0: return special[rng_.Below(sizeof(special) / sizeof(special[0]))];
        case 1: return rng_.Next() >> rng_.Below(64);
        case 2: return (rng_.Next() & ~0xffffffffull) | rng_.Below(1000);
        default: return rng_.Next();
        }
    }

    // A "*" argument: mostly small, sometimes at or past a limit. A float
    // directive with a huge width or an in-limit huge precision would format
    // hundreds of megabytes, so floats get only the limits that drop the
    // directive or fail the call.
    uint64_t StarValue(bool forFloat, bool width)
    {
        static const int32_t limits[] = {-214748360, -214748361, 214748360, 214748361,
                                         INT_MAX,    INT_MIN,    214748011, 214748012};
        static const int32_t floatWidths[] = {INT_MAX, INT_MIN, -214748361};
        static const int32_t floatPrecisions[] = {214748361, 214748012, INT_MAX, INT_MIN};
        const uint64_t high = rng_.Next() & ~0xffffffffull;
        if (rng_.OneIn(8)) {
            int32_t v;
            if (!forFloat) {
                v = limits[rng_.Below(8)];
            } else if (width) {
                v = floatWidths[rng_.Below(3)];
            } else {
                v = floatPrecisions[rng_.Below(4)];
            }
            return high | static_cast<uint32_t>(v);
        }
        return high | static_cast<uint32_t>(static_cast<int32_t>(rng_.Below(41)) - 20);
    }

    void Literal(std::string &f)
    {
        static const char alphabet[] = "abcXYZ |=:,.-_0123456789\n\t\xc3\xa9\xff*#+hlI";
        uint32_t n = rng_.OneIn(10) ? 100 + rng_.Below(300) : 1 + rng_.Below(12);
        for (uint32_t i = 0; i < n; ++i) {
            f += alphabet[rng_.Below(sizeof(alphabet) - 1)];
        }
    }

    void Flags(std::string &f)
    {
        static const char flags[] = "-+ #0";
        uint32_t n = rng_.OneIn(2) ? 0 : 1 + rng_.Below(3);
        for (uint32_t i = 0; i < n; ++i) {
            f += flags[rng_.Below(5)];
        }
    }

    // Width and precision; `big` allows the out-of-range digit counts.
    void WidthPrecision(Case &c, bool forFloat, bool big)
    {
        std::string &f = c.format;
        switch (rng_.Below(6)) {
        case 0:
        case 1: break;
        case 2: f += std::to_string(1 + rng_.Below(forFloat ? 40 : 600)); break;
        case 3:
            f += '*';
            PushInt(c, StarValue(forFloat, true));
            if (rng_.OneIn(4) && !forFloat) {
                f += std::to_string(rng_.Below(10));  // "%*5d": the digits continue the value
            }
            break;
        case 4:
            if (big && !forFloat) {
                f += rng_.OneIn(2) ? "214748369" : "214748370";
            } else {
                f += std::to_string(rng_.Below(20));
            }
            break;
        default:
            f += std::to_string(rng_.Below(9) + 1);
            if (rng_.OneIn(3)) {
                f += "-";  // "%5-3d": a flag after width digits
                f += std::to_string(rng_.Below(9));
            }
            break;
        }
        switch (rng_.Below(6)) {
        case 0:
        case 1:
        case 2: break;
        case 3: f += "."; break;
        case 4: f += "." + std::to_string(rng_.Below(forFloat ? 600 : 700)); break;
        default:
            f += ".*";
            PushInt(c, StarValue(forFloat, false));
            break;
        }
        if (big && !forFloat && rng_.OneIn(20)) {
            f += rng_.OneIn(2) ? ".214748369" : ".214748370";
        }
    }

    // Length modifiers, and what they mean for a text argument: "h", "l"
    // and "w" decide whether "c" "C" "s" "S" read wide text ("hh" and "ll"
    // are modifiers of their own), and "L" or "q" make the value a long double.
    struct Lengths {
        bool l = false, h = false, w = false, longDouble = false;
    };
    Lengths Length(std::string &f, bool integer)
    {
        static const char *const tokens[] = {"hh", "h", "l", "ll", "L", "q", "j",   "z",
                                             "Z",  "t", "w", "N",  "I64", "I32", "I"};
        std::string text;
        const uint32_t n = rng_.OneIn(2) ? 0 : 1 + rng_.Below(2);
        for (uint32_t i = 0; i < n; ++i) {
            // A bare "I" only last and before d i o u x X, where it is a modifier.
            const char *t = tokens[rng_.Below(integer && i + 1 == n ? 15 : 14)];
            text += t;
        }
        f += text;
        Lengths m;
        for (size_t i = 0; i < text.size(); ++i) {
            const char ch = text[i];
            const bool doubled = i + 1 < text.size() && text[i + 1] == ch;
            if ((ch == 'h' || ch == 'l') && doubled) {
                ++i;
                continue;
            }
            m.h = m.h || ch == 'h';
            m.l = m.l || ch == 'l';
            m.w = m.w || ch == 'w';
            m.longDouble = m.longDouble || ch == 'L' || ch == 'q';
            if (ch == 'I') {
                if (text.compare(i + 1, 2, "64") == 0 || text.compare(i + 1, 2, "32") == 0) {
                    i += 2;
                }
            }
        }
        return m;
    }

    double RandomDouble()
    {
        static const double special[] = {0.0,     -0.0,    1.5,     3.14159265358979, 1234.5678,
                                         1e300,   1e-300,  DBL_MAX, DBL_MIN,          5e-324,
                                         INFINITY, -INFINITY, NAN,   0.1,             -2.5e10};
        if (rng_.OneIn(2)) {
            return special[rng_.Below(sizeof(special) / sizeof(special[0]))];
        }
        uint64_t bits = rng_.Next();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    void Directive(Case &c)
    {
        std::string &f = c.format;
        f += '%';
        Flags(f);
        static const char convs[] = "diuoxXpcCsSeEfFgG";
        const char conv = convs[rng_.Below(sizeof(convs) - 1)];
        const bool isFloat = std::strchr("eEfFgG", conv) != nullptr;
        const bool isInteger = std::strchr("diuoxX", conv) != nullptr;
        WidthPrecision(c, isFloat, true);
        const Lengths m = Length(f, isInteger);
        f += conv;
        if (isFloat) {
            if (m.longDouble) {
                const long double v = rng_.OneIn(3) ? static_cast<long double>(RandomDouble()) * 1e10L
                                                    : static_cast<long double>(RandomDouble());
                c.args.push_back({Arg::LongDouble, 0, 0, v});
            } else {
                c.args.push_back({Arg::Double, 0, RandomDouble(), 0});
            }
            return;
        }
        if (conv == 's' || conv == 'S') {
            const bool wide = (conv == 'S' && !m.w && !m.h && !m.l) || m.w || m.l;
            const uint32_t i = rng_.Below(9);
            const void *p = i == 8 ? nullptr
                                   : wide ? static_cast<const void *>(WideTexts[i])
                                          : static_cast<const void *>(NarrowTexts[i]);
            PushInt(c, reinterpret_cast<uintptr_t>(p));
            return;
        }
        if (conv == 'c' || conv == 'C') {
            static const uint32_t chars[] = {'A', 'z', 0, 0xe9, 0x65e5, 0xd800, 0x1F600, 0xff, 0x110000};
            const uint64_t high = rng_.Next() & ~0xffffffffull;
            uint32_t ch = chars[rng_.Below(sizeof(chars) / sizeof(chars[0]))];
            // Under UTF-8 a value beyond U+10FFFF differs from the engines
            // before the library refused such values itself on purpose
            // (they stored glibc's old four-byte form; format_text_tests
            // holds the refusal): the largest scalar value stands in for it
            // there. In the "C" locale both refuse it.
            if (ch == 0x110000 && MB_CUR_MAX > 1) {
                ch = 0x10FFFF;
            }
            PushInt(c, high | ch);
            return;
        }
        PushInt(c, RandomInteger());
    }

    // An "I" that is not a length modifier: printed as text with the bytes
    // after it; or "%I64d" / "%I32d". A tail that leaves the directive open
    // ("%I" followed by nothing) only ends the format.
    void IText(Case &c, bool last)
    {
        static const char *const tails[] = {"a", "3d", "6x", "I64d", "32d", "64d", ""};
        c.format += '%';
        if (rng_.OneIn(2)) {
            c.format += std::to_string(rng_.Below(20));
        }
        c.format += 'I';
        const char *tail = tails[rng_.Below(last ? 7 : 6)];
        c.format += tail;
        if (std::strcmp(tail, "32d") == 0 || std::strcmp(tail, "64d") == 0) {
            PushInt(c, RandomInteger());
        }
    }

    // A directive that is malformed at a known byte, or that the format ends
    // inside. Only its "*" arguments are taken before the call fails.
    void Malformed(Case &c, bool last)
    {
        static const char *const breaks[] = {"5%",  "..d", "5*d",  "hl-d", "l d",
                                             "N d", "q#f", "y",    ".5.d", ""};
        c.format += '%';
        Flags(c.format);
        WidthPrecision(c, false, false);
        c.format += breaks[rng_.Below(last ? 10 : 9)];
    }

    void Piece(Case &c, bool last)
    {
        switch (rng_.Below(10)) {
        case 0:
        case 1: Literal(c.format); break;
        case 2: c.format += "%%"; break;
        case 3:
            if (rng_.OneIn(3)) {
                IText(c, last);
            } else if (rng_.OneIn(2)) {
                Malformed(c, last);
            } else {
                Directive(c);
            }
            break;
        default: Directive(c); break;
        }
    }
};

// The variadic arguments of a call, for libffi.
struct ArgPack {
    std::vector<ffi_type *> types;
    std::vector<void *> values;
};

enum class Entry { SnprintfS, VsnprintfS, SnprintfTruncated, VsnprintfTruncated, Engine };
const char *const EntryNames[] = {"snprintf_s", "vsnprintf_s", "snprintf_truncated_s",
                                  "vsnprintf_truncated_s", "KelVsnprintfImpl"};

// The va_list entry points are reached through this variadic function.
extern "C" int VaTrampoline(const Library *lib, int entry, char *dest, size_t destMax, size_t count,
                            const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = -100;
    switch (static_cast<Entry>(entry)) {
    case Entry::VsnprintfS: n = lib->vsnprintfS(dest, destMax, count, format, ap); break;
    case Entry::VsnprintfTruncated: n = lib->vsnprintfTruncated(dest, destMax, format, ap); break;
    case Entry::Engine: n = lib->engine(dest, destMax, format, ap); break;
    default: break;
    }
    va_end(ap);
    return n;
}

int Call(const Library &lib, Entry entry, char *dest, size_t destMax, size_t count, const char *format,
         const Case &c)
{
    std::vector<ffi_type *> types;
    std::vector<void *> values;
    const Library *libPtr = &lib;
    int entryNumber = static_cast<int>(entry);
    void (*fn)() = nullptr;
    switch (entry) {
    case Entry::SnprintfS:
        fn = reinterpret_cast<void (*)()>(lib.snprintfS);
        types = {&ffi_type_pointer, &ffi_type_uint64, &ffi_type_uint64, &ffi_type_pointer};
        values = {&dest, &destMax, &count, &format};
        break;
    case Entry::SnprintfTruncated:
        fn = reinterpret_cast<void (*)()>(lib.snprintfTruncated);
        types = {&ffi_type_pointer, &ffi_type_uint64, &ffi_type_pointer};
        values = {&dest, &destMax, &format};
        break;
    default:
        fn = reinterpret_cast<void (*)()>(&VaTrampoline);
        types = {&ffi_type_pointer, &ffi_type_sint, &ffi_type_pointer, &ffi_type_uint64,
                 &ffi_type_uint64, &ffi_type_pointer};
        values = {&libPtr, &entryNumber, &dest, &destMax, &count, &format};
        break;
    }
    const unsigned fixed = static_cast<unsigned>(types.size());
    for (const Arg &a : c.args) {
        switch (a.kind) {
        case Arg::Int64:
            types.push_back(&ffi_type_uint64);
            values.push_back(const_cast<uint64_t *>(&a.bits));
            break;
        case Arg::Double:
            types.push_back(&ffi_type_double);
            values.push_back(const_cast<double *>(&a.d));
            break;
        case Arg::LongDouble:
            types.push_back(&ffi_type_longdouble);
            values.push_back(const_cast<long double *>(&a.ld));
            break;
        }
    }
    ffi_cif cif;
    if (ffi_prep_cif_var(&cif, FFI_DEFAULT_ABI, fixed, static_cast<unsigned>(types.size()), &ffi_type_sint,
                         types.data()) != FFI_OK) {
        std::fprintf(stderr, "refdiff: ffi_prep_cif_var failed\n");
        std::exit(2);
    }
    ffi_arg result = 0;
    ffi_call(&cif, fn, &result, values.data());
    return static_cast<int>(static_cast<int32_t>(result));
}

std::string Escaped(const std::string &s)
{
    std::string out;
    for (unsigned char ch : s) {
        if (ch >= 0x20 && ch < 0x7f && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        }
    }
    return out;
}

constexpr size_t BufferSize = 4096 + 64;
constexpr unsigned char Canary = 0xA5;
const size_t Sizes[] = {1, 2, 7, 16, 33, 100, 600};
constexpr size_t SizeCount = sizeof(Sizes) / sizeof(Sizes[0]);

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: refdiff REFERENCE.so CANDIDATE.so [FORMATS] [SEED]\n");
        return 2;
    }
    const unsigned long formats = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 300000;
    const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 0) : 0x5eed1234;
    Library ref, cand;
    if (!Load(argv[1], &ref) || !Load(argv[2], &cand)) {
        return 2;
    }
    Generator gen(seed);
    static char refBuf[BufferSize], candBuf[BufferSize];
    unsigned long calls = 0, differences = 0;
    Rng countRng{seed ^ 0xc0ffee};
    for (unsigned long i = 0; i < formats; ++i) {
        // A quarter of the formats run in the "C" locale, where wide text
        // beyond ASCII has no multibyte form.
        if (i == 0) {
            std::setlocale(LC_ALL, "C.UTF-8");
        } else if (i == formats - formats / 4) {
            std::setlocale(LC_ALL, "C");
        }
        const Case c = gen.Make();
        for (size_t s = 0; s < SizeCount; ++s) {
            for (int e = 0; e < 5; ++e) {
                const size_t destMax = Sizes[s];
                // snprintf_s/vsnprintf_s: count below, at and above destMax.
                const size_t count = destMax - 1 + countRng.Below(3);
                std::memset(refBuf, Canary, BufferSize);
                std::memset(candBuf, Canary, BufferSize);
                const int a = Call(ref, static_cast<Entry>(e), refBuf, destMax, count, c.format.c_str(), c);
                const int b = Call(cand, static_cast<Entry>(e), candBuf, destMax, count, c.format.c_str(), c);
                ++calls;
                if (a != b || std::memcmp(refBuf, candBuf, BufferSize) != 0) {
                    if (++differences <= 20) {
                        size_t at = 0;
                        while (at < BufferSize && refBuf[at] == candBuf[at]) {
                            ++at;
                        }
                        std::printf("DIFF format #%lu \"%s\" (%zu args) %s destMax %zu count %zu: "
                                    "results %d / %d, first differing byte %zu\n",
                                    i, Escaped(c.format).c_str(), c.args.size(), EntryNames[e], destMax,
                                    count, a, b, at);
                    }
                }
            }
        }
    }
    std::printf("refdiff: seed 0x%llx, %lu formats x %zu sizes x 5 entry points = %lu calls, "
                "%lu differences\n",
                static_cast<unsigned long long>(seed), formats, SizeCount, calls, differences);
    return differences == 0 ? 0 : 1;
}
