// SPDX-License-Identifier: Apache-2.0
// Fuzzer: the input drives a generator of well-formed directives, each with
// an argument of the type it reads. The whole output must equal the C
// library's vsnprintf for the same format and arguments, and every entry
// point's result and destination, for sizes drawn from the input, must
// follow from that output by the entry point's rules.
//
// Where this library has modifiers or rules of its own, the C library is
// given its spelling of the same directive (the one commented list of
// deliberate differences):
//  - "I64", "I", "hl" are "ll"/"l"; "I32", "N", "w" are nothing and "hhj" is
//    "hh" before an integer conversion;
//  - "C", "wc", "llC", "hlc" are "lc"; "S", "ws", "lS", "hws" are "ls";
//    "hC", "Nc", "hhc" are "c"; "hS", "hs", "js" are "s";
//  - "%p" shows no sign and ignores a precision here: "+", " " and the
//    precision are left out of the C library's copy;
//  - integer precisions above 512 are lowered to 512.
//  - a flag after the width ("%5-f", "%* e") is the same flag before it.
// Where the two define different outputs, nothing is generated: a null
// "%s"/"%ls" under a precision below 6 (the C library prints nothing, this
// library the start of "(null)"); "%ls"/"%lc" of characters outside ASCII
// with a width or precision (counted in bytes by the C library, in
// characters here); "%lc" of a character that the locale's converter holds
// back for a combining mark (the C library drops it, this library writes it
// out as the end of a text of one character); digits after "*".
//
// Each input formats in one of the fuzzers' locales (fuzz_locales.h). A
// wide character that the locale cannot convert fails both libraries' call.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "bounded_model.h"
#include "fuzz_locales.h"
#include "kel_format.h"

#if !defined(__x86_64__)
#error "ArgList lays out a va_list by the x86-64 calling convention"
#endif

namespace {

using kel_model::Entry;

// A va_list built by hand: every argument in the stack area, laid out as a
// caller passes it on x86-64 (8-byte slots, a long double 16-aligned in 16
// bytes), with the register areas marked as used up. The C library and
// the engine read it the way they read any argument list.
class ArgList {
public:
    void Int(int v) { Slot(&v, sizeof v); }
    void Int64(long long v) { Slot(&v, sizeof v); }
    void Pointer(const void *v) { Slot(&v, sizeof v); }
    void Double(double v) { Slot(&v, sizeof v); }
    void LongDouble(long double v)
    {
        used_ = (used_ + 15) & ~size_t{15};
        if (used_ + 16 > sizeof area_) {
            full_ = true;
            return;
        }
        std::memset(area_ + used_, 0, 16);
        std::memcpy(area_ + used_, &v, 10);
        used_ += 16;
    }
    bool full() const { return full_; }

    // Fills `out` so that its next argument is the first one added.
    void Start(va_list out)
    {
        struct Tag {
            unsigned gpOffset;
            unsigned fpOffset;
            void *overflowArea;
            void *regSaveArea;
        } tag{48, 176, area_, regSave_};
        static_assert(sizeof(va_list) == sizeof(Tag), "x86-64 va_list");
        std::memcpy(out, &tag, sizeof tag);
    }

private:
    void Slot(const void *v, size_t n)
    {
        if (used_ + 8 > sizeof area_) {
            full_ = true;
            return;
        }
        std::memset(area_ + used_, 0, 8);
        std::memcpy(area_ + used_, v, n);
        used_ += 8;
    }

    alignas(16) unsigned char area_[8192];
    alignas(16) unsigned char regSave_[176] = {};
    size_t used_ = 0;
    bool full_ = false;
};

// One generated format in two spellings: this library's, and the C
// library's spelling of the same directives where this library has
// modifiers or rules of its own ("%I64d" is "%lld", "%wc" is "%lc", "%+p"
// is "%p", "%.600d" is "%.512d").
struct Formats {
    std::string lib;
    std::string libc;
    void Both(const std::string &text)
    {
        lib += text;
        libc += text;
    }
};

// Keeps the strings and wide strings that arguments point to.
struct Storage {
    std::deque<std::string> narrow;
    std::deque<std::wstring> wide;
};

void AddFlags(FuzzedDataProvider &in, std::string &f, const char *allowed)
{
    const size_t n = in.ConsumeIntegralInRange<size_t>(0, 3);
    const size_t k = std::strlen(allowed);
    for (size_t i = 0; i < n && k > 0; ++i) {
        f.push_back(allowed[in.ConsumeIntegralInRange<size_t>(0, k - 1)]);
    }
}

// Width: none, digits, or "*" with an int argument (negative: left-justify).
void AddWidth(FuzzedDataProvider &in, std::string &f, ArgList &args, int largest)
{
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 1: f += std::to_string(in.ConsumeIntegralInRange<int>(1, largest)); break;
    case 2:
        f += "*";
        args.Int(in.ConsumeIntegralInRange<int>(-largest, largest));
        break;
    default: break;
    }
}

// Precision: none, ".", digits, or "*" with an int argument (negative: none).
void AddPrecision(FuzzedDataProvider &in, std::string &f, ArgList &args, int largest)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 1: f += "."; break;
    case 2: f += "." + std::to_string(in.ConsumeIntegralInRange<int>(0, largest)); break;
    case 3:
        f += ".*";
        args.Int(in.ConsumeIntegralInRange<int>(-8, largest));
        break;
    default: break;
    }
}

// The width, and now and then flags after it ("%5-", "%* "): the engine
// reads them as if they stood before it, which is the C library's spelling.
// Appends the directive so far to `f` (the two spellings differ) and clears
// `d`, or leaves both alone when no flag follows the width.
void AddWidthAndLateFlags(FuzzedDataProvider &in, std::string &d, Formats &f, ArgList &args, int largest)
{
    std::string width;
    AddWidth(in, width, args, largest);
    std::string late;
    if (!width.empty() && in.ConsumeIntegralInRange<int>(0, 5) == 0) {
        AddFlags(in, late, "-+ #");
    }
    if (late.empty()) {
        d += width;
        return;
    }
    f.lib += d + width + late;
    f.libc += d + late + width;
    d.clear();
}

bool HasPrecisionBelow(const std::string &directive, ArgList &, int limit, int starValue)
{
    const size_t dot = directive.find('.');
    if (dot == std::string::npos) {
        return false;
    }
    if (directive[dot + 1] == '*') {
        return starValue >= 0 && starValue < limit;
    }
    return std::atoi(directive.c_str() + dot + 1) < limit;
}

void IntegerDirective(FuzzedDataProvider &in, Formats &f, ArgList &args)
{
    static const struct {
        const char *lib;
        const char *libc;
        bool wide;  // a 64-bit argument
    } kLengths[] = {
        {"", "", false},      {"hh", "hh", false}, {"h", "h", false},   {"l", "l", true},
        {"ll", "ll", true},   {"j", "j", true},    {"z", "z", true},    {"Z", "Z", true},
        {"t", "t", true},     {"q", "q", true},    {"I64", "ll", true}, {"I32", "", false},
        {"I", "ll", true},    {"N", "", false},    {"w", "", false},    {"hl", "l", true},
        {"hhj", "hh", false},
    };
    static const char kConv[] = "diuoxX";
    std::string d = "%";
    AddFlags(in, d, "-+ #0");
    AddWidthAndLateFlags(in, d, f, args, 40);
    std::string libcPrecision;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        // Precisions above 512 are lowered to 512.
        const int p = in.ConsumeIntegralInRange<int>(400, 700);
        libcPrecision = "." + std::to_string(p < 512 ? p : 512);
        f.lib += d + "." + std::to_string(p);
        f.libc += d + libcPrecision;
        d.clear();
    } else {
        AddPrecision(in, d, args, 40);
    }
    const auto &len = kLengths[in.ConsumeIntegralInRange<size_t>(0, sizeof kLengths / sizeof kLengths[0] - 1)];
    const char conv = kConv[in.ConsumeIntegralInRange<size_t>(0, 5)];
    f.lib += d + len.lib + conv;
    f.libc += d + len.libc + conv;
    if (len.wide) {
        args.Int64(in.ConsumeIntegral<long long>());
    } else {
        args.Int(in.ConsumeIntegral<int>());
    }
}

// A pointer never shows a sign or a precision here.
void PointerDirective(FuzzedDataProvider &in, Formats &f, ArgList &args)
{
    std::string flags;
    AddFlags(in, flags, "-0+ #");
    std::string libcFlags;
    for (char c : flags) {
        if (c != '+' && c != ' ') {
            libcFlags.push_back(c);
        }
    }
    std::string width;
    AddWidth(in, width, args, 40);
    const std::string precision =
        in.ConsumeIntegralInRange<int>(0, 3) == 0 ? "." + std::to_string(in.ConsumeIntegralInRange<int>(0, 30)) : "";
    f.lib += "%" + flags + width + precision + "p";
    f.libc += "%" + libcFlags + width + "p";
    const uintptr_t v = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uintptr_t>();
    args.Pointer(reinterpret_cast<const void *>(v));
}

std::wstring WideText(FuzzedDataProvider &in, bool asciiOnly)
{
    std::wstring w;
    const size_t n = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < n; ++i) {
        wchar_t c = 0;
        if (asciiOnly) {
            c = static_cast<wchar_t>(in.ConsumeIntegralInRange<int>(1, 0x7f));
        } else {
            c = static_cast<wchar_t>(in.ConsumeIntegralInRange<int>(1, 0x10ffff));
            if (c >= 0xd800 && c <= 0xdfff) {
                c = L'?';  // surrogates have no multibyte form
            }
        }
        w.push_back(c);
    }
    return w;
}

// Whether the locale's converter keeps `c` back, waiting for a combining
// mark (Ê in BIG5-HKSCS): it stores nothing and leaves its state unfinished.
bool HeldBack(wchar_t c)
{
    std::mbstate_t state{};
    char mb[MB_LEN_MAX];
    return std::wcrtomb(mb, c, &state) == 0 && std::mbsinit(&state) == 0;
}

void TextDirective(FuzzedDataProvider &in, Formats &f, ArgList &args, Storage &store)
{
    std::string d = "%";
    AddFlags(in, d, "-0");
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);  // c, lc/C, s, ls/S
    const bool wide = kind == 1 || kind == 3;
    // Without a width or precision a wide text may hold any character.
    const bool plain = in.ConsumeBool();
    int star = -1;
    if (!plain) {
        AddWidth(in, d, args, 30);
        if (kind >= 2) {
            if (in.ConsumeBool()) {
                star = in.ConsumeIntegralInRange<int>(-3, 30);
                d += ".*";
                args.Int(star);
            } else if (in.ConsumeBool()) {
                d += "." + std::to_string(in.ConsumeIntegralInRange<int>(0, 30));
            }
        }
    }
    // This library's spellings of each kind, all meaning the C library's
    // "c", "lc", "s" or "ls".
    static const char *const kNarrowChar[] = {"c", "hC", "Nc", "hhc"};
    static const char *const kWideChar[] = {"lc", "C", "wc", "llC", "hlc"};
    static const char *const kNarrowString[] = {"s", "hS", "hs", "js"};
    static const char *const kWideString[] = {"ls", "S", "ws", "lS", "hws"};
    const size_t pick = in.ConsumeIntegralInRange<size_t>(0, 3);
    (void)wide;
    switch (kind) {
    case 0:
        f.lib += d + kNarrowChar[pick];
        f.libc += d + "c";
        args.Int(in.ConsumeIntegral<int>());
        break;
    case 1: {
        f.lib += d + kWideChar[pick + in.ConsumeIntegralInRange<size_t>(0, 1)];
        f.libc += d + "lc";
        int c = plain ? in.ConsumeIntegralInRange<int>(0, 0x10ffff) : in.ConsumeIntegralInRange<int>(0, 0x7f);
        if ((c >= 0xd800 && c <= 0xdfff) || HeldBack(static_cast<wchar_t>(c))) {
            c = 'S';
        }
        args.Int(c);
        break;
    }
    case 2: {
        f.lib += d + kNarrowString[pick];
        f.libc += d + "s";
        const bool null = in.ConsumeBool() && !HasPrecisionBelow(d, args, 6, star);
        if (null) {
            args.Pointer(nullptr);
        } else {
            std::string s = in.ConsumeRandomLengthString(24);
            s = s.substr(0, std::strlen(s.c_str()));
            store.narrow.push_back(s);
            args.Pointer(store.narrow.back().c_str());
        }
        break;
    }
    default: {
        f.lib += d + kWideString[pick + in.ConsumeIntegralInRange<size_t>(0, 1)];
        f.libc += d + "ls";
        const bool null = in.ConsumeBool() && !HasPrecisionBelow(d, args, 6, star);
        if (null) {
            args.Pointer(nullptr);
        } else {
            store.wide.push_back(WideText(in, !plain));
            args.Pointer(store.wide.back().c_str());
        }
        break;
    }
    }
}

void FloatDirective(FuzzedDataProvider &in, Formats &f, ArgList &args)
{
    static const char kConv[] = "eEfFgG";
    std::string d = "%";
    AddFlags(in, d, "-+ #0");
    // Now and then a field or a precision near the result buffer's sizes
    // (precision + 351 for a double, + 4974 for a long double).
    const int size = in.ConsumeIntegralInRange<int>(0, 7);
    AddWidthAndLateFlags(in, d, f, args, size == 0 ? 1100 : size == 1 ? 5400 : 60);
    AddPrecision(in, d, args, size == 0 ? 600 : 40);
    const int len = in.ConsumeIntegralInRange<int>(0, 3);  // none, "l", "L", "q"
    d += len == 1 ? "l" : len == 2 ? "L" : len == 3 ? "q" : "";
    d.push_back(kConv[in.ConsumeIntegralInRange<size_t>(0, 5)]);
    double v = 0;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: v = in.ConsumeFloatingPoint<double>(); break;  // any value, infinities and NaN included
    case 1: v = in.ConsumeFloatingPointInRange<double>(-1e6, 1e6); break;
    case 2: v = static_cast<double>(in.ConsumeIntegral<int16_t>()) / 8; break;
    default: v = in.ConsumeProbability<double>(); break;
    }
    if (len >= 2) {
        long double lv = v;
        if (in.ConsumeBool()) {
            lv *= 1e300L * 1e300L;  // beyond the range of a double
        }
        args.LongDouble(lv);
    } else {
        args.Double(v);
    }
    f.lib += d;
    f.libc += d;
}

void Literal(FuzzedDataProvider &in, Formats &f)
{
    std::string s = in.ConsumeRandomLengthString(12);
    for (char c : s) {
        if (c != '%' && c != '\0') {
            f.Both(std::string(1, c));
        }
    }
    if (in.ConsumeBool()) {
        f.Both("%%");
    }
}

int Run(Entry e, char *dest, size_t size, size_t count, const char *format, ArgList &args)
{
    va_list ap;
    args.Start(ap);
    switch (e) {
    case Entry::Engine:
    case Entry::SnprintfS:
    case Entry::Truncated: return KelVsnprintfImpl(dest, size, format, ap);
    case Entry::VSnprintfS: return vsnprintf_s(dest, size, count, format, ap);
    case Entry::VTruncated: return vsnprintf_truncated_s(dest, size, format, ap);
    }
    return INT32_MIN;
}

void PrintFormat(const char *label, const std::string &format)
{
    std::fprintf(stderr, "%s \"", label);
    for (unsigned char c : format) {
        std::fprintf(stderr, (c >= 0x20 && c < 0x7f) ? "%c" : "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
}

const char *g_locale = "C.UTF-8";  // the locale of the input under test

[[noreturn]] void Finding(const char *what, const Formats &format)
{
    std::fprintf(stderr, "FINDING: %s (locale %s)\n", what, g_locale);
    PrintFormat("format:          ", format.lib);
    PrintFormat("C library format:", format.libc);
    std::abort();
}

constexpr size_t BigSize = 1 << 16;
constexpr char Fill = '\xa5';

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    kel_fuzz::OpenLocales();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    g_locale = kel_fuzz::UseLocale(in.ConsumeIntegral<uint8_t>());
    const size_t destMax = in.ConsumeIntegralInRange<size_t>(1, 96);
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 128);

    static ArgList args;
    args = ArgList();
    Storage store;
    Formats format;
    const int directives = in.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < directives && in.remaining_bytes() > 0; ++i) {
        Literal(in, format);
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: IntegerDirective(in, format, args); break;
        case 1: PointerDirective(in, format, args); break;
        case 2: TextDirective(in, format, args, store); break;
        default: FloatDirective(in, format, args); break;
        }
    }
    Literal(in, format);
    if (args.full()) {
        return 0;
    }

    // The C library's output with unlimited room.
    static char expected[BigSize];
    va_list ap;
    args.Start(ap);
    const int want = std::vsnprintf(expected, sizeof expected, format.libc.c_str(), ap);
    if (static_cast<size_t>(want) >= sizeof expected && want >= 0) {
        return 0;  // nothing generated here is this long; a guard, not a case
    }

    static char big[BigSize];
    std::memset(big, Fill, sizeof big);
    const int got = Run(Entry::Engine, big, sizeof big, 0, format.lib.c_str(), args);
    if (want < 0) {
        // A wide character that the locale cannot convert: the call fails.
        if (got != -1 || big[0] != '\0') {
            std::fprintf(stderr, "engine %d where the C library failed\n", got);
            Finding("a conversion failure of the C library is none here", format);
        }
        return 0;
    }
    if (got != want || std::memcmp(big, expected, static_cast<size_t>(want) + 1) != 0) {
        std::fprintf(stderr, "engine %d, C library %d\nengine:  \"%.*s\"\nlibrary: \"%.*s\"\n", got, want,
                     got > 0 ? got : 0, big, want, expected);
        Finding("output differs from the C library", format);
    }

    kel_model::Reference ref;
    ref.stream.assign(expected, static_cast<size_t>(want));
    char *dest = static_cast<char *>(std::malloc(destMax));
    for (Entry e : {Entry::Engine, Entry::VSnprintfS, Entry::VTruncated}) {
        std::memset(dest, Fill, destMax);
        const int n = Run(e, dest, destMax, count, format.lib.c_str(), args);
        const kel_model::Outcome o = kel_model::Expected(ref, e, destMax, count, Fill);
        if (n != o.result || std::memcmp(dest, o.image.data(), destMax) != 0) {
            std::fprintf(stderr, "%s destMax %zu count %zu: result %d, expected %d\n", kel_model::EntryName(e),
                         destMax, count, n, o.result);
            Finding("bounded result differs from the size rules", format);
        }
    }
    std::free(dest);
    return 0;
}
