// Fuzzer: the input drives a generator of well-formed directives, each with
// an argument of the type it reads. The whole output must equal the C
// library's vsnprintf for the same format and arguments, and every entry
// point's result and destination, for sizes drawn from the input, must
// follow from that output by the entry point's rules.
//
// The generator keeps to what both define the same way. Where this library
// deliberately differs from the C library, it generates nothing:
//  - "%p" with "+" or " ", or with a precision (the C library shows a sign
//    and honours the precision; here a pointer never has either);
//  - a null "%s"/"%ls" under a precision below 6 (the C library prints
//    nothing, this library the start of "(null)");
//  - "%ls"/"%lc" of characters outside ASCII with a width or precision
//    (counted in bytes by the C library, in characters here);
//  - integer precisions above 512 (lowered to 512 here);
//  - the modifiers "I", "I32", "I64", "w", "N", "h" before "C"/"S", digits
//    after "*", flags after the width, and characters that cannot be
//    converted (the raw-format fuzzer and the unit tests cover those).
#include <fuzzer/FuzzedDataProvider.h>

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

void IntegerDirective(FuzzedDataProvider &in, std::string &f, ArgList &args)
{
    static const char *const kLengths[] = {"", "hh", "h", "l", "ll", "j", "z", "Z", "t", "q"};
    static const char kConv[] = "diuoxX";
    std::string d = "%";
    AddFlags(in, d, "-+ #0");
    AddWidth(in, d, args, 40);
    AddPrecision(in, d, args, 40);
    const char *len = kLengths[in.ConsumeIntegralInRange<size_t>(0, 9)];
    d += len;
    d.push_back(kConv[in.ConsumeIntegralInRange<size_t>(0, 5)]);
    if (len[0] == '\0' || len[0] == 'h') {
        args.Int(in.ConsumeIntegral<int>());
    } else {
        args.Int64(in.ConsumeIntegral<long long>());
    }
    f += d;
}

void PointerDirective(FuzzedDataProvider &in, std::string &f, ArgList &args)
{
    std::string d = "%";
    AddFlags(in, d, "-0");
    AddWidth(in, d, args, 40);
    d += "p";
    const uintptr_t v = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uintptr_t>();
    args.Pointer(reinterpret_cast<const void *>(v));
    f += d;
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

void TextDirective(FuzzedDataProvider &in, std::string &f, ArgList &args, Storage &store)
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
    const bool bigC = wide && in.ConsumeBool();
    switch (kind) {
    case 0:
        d += "c";
        args.Int(in.ConsumeIntegral<int>());
        break;
    case 1: {
        d += bigC ? "C" : "lc";
        int c = plain ? in.ConsumeIntegralInRange<int>(0, 0x10ffff) : in.ConsumeIntegralInRange<int>(0, 0x7f);
        if (c >= 0xd800 && c <= 0xdfff) {
            c = 'S';
        }
        args.Int(c);
        break;
    }
    case 2: {
        d += "s";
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
        d += bigC ? "S" : "ls";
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
    f += d;
}

void FloatDirective(FuzzedDataProvider &in, std::string &f, ArgList &args)
{
    static const char kConv[] = "eEfFgG";
    std::string d = "%";
    AddFlags(in, d, "-+ #0");
    AddWidth(in, d, args, 60);
    AddPrecision(in, d, args, 40);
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
    f += d;
}

void Literal(FuzzedDataProvider &in, std::string &f)
{
    std::string s = in.ConsumeRandomLengthString(12);
    for (char c : s) {
        if (c != '%' && c != '\0') {
            f.push_back(c);
        }
    }
    if (in.ConsumeBool()) {
        f += "%%";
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

[[noreturn]] void Finding(const char *what, const std::string &format)
{
    std::fprintf(stderr, "FINDING: %s\nformat: \"", what);
    for (unsigned char c : format) {
        std::fprintf(stderr, (c >= 0x20 && c < 0x7f) ? "%c" : "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

constexpr size_t BigSize = 1 << 16;
constexpr char Fill = '\xa5';

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const size_t destMax = in.ConsumeIntegralInRange<size_t>(1, 96);
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 128);

    static ArgList args;
    args = ArgList();
    Storage store;
    std::string format;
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
    const int want = std::vsnprintf(expected, sizeof expected, format.c_str(), ap);
    if (want < 0 || static_cast<size_t>(want) >= sizeof expected) {
        return 0;  // nothing generated here fails or is this long; a guard, not a case
    }

    static char big[BigSize];
    std::memset(big, Fill, sizeof big);
    const int got = Run(Entry::Engine, big, sizeof big, 0, format.c_str(), args);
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
        const int n = Run(e, dest, destMax, count, format.c_str(), args);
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
