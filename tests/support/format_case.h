// SPDX-License-Identifier: Apache-2.0
// Table-row support for the formatting tests: a typed argument list that a
// row can carry, its expansion into a real variadic call, and the check of a
// canary-filled destination against the exact bytes expected in it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace kel_test {

// One variadic argument of a table row: an int, a long long, a pointer, a
// double or a long double.
struct Arg {
    enum Kind { Int, Long, Ptr, Dbl, LDbl } kind;
    long long value;
    long double real;

    static Arg I(int v) { return {Int, v, 0}; }
    static Arg L(long long v) { return {Long, v, 0}; }
    static Arg P(uintptr_t v) { return {Ptr, static_cast<long long>(v), 0}; }
    static Arg D(double v) { return {Dbl, 0, v}; }
    static Arg LD(long double v) { return {LDbl, 0, v}; }
};
using Args = std::vector<Arg>;

// The kinds that one set of rows uses: every call site of ApplyArgs expands
// into a call for each sequence of kinds, so integer rows and floating-point
// rows each take the three kinds they need.
enum class ArgSet {
    Integers,  // Int, Long, Ptr
    Floats,    // Int, Dbl, LDbl
    All,       // every kind, for generated formats of any family (few arguments)
};

constexpr size_t MaxRowArgs = 4;

// Whether the set `s` passes arguments of kind `k`.
constexpr bool Passes(ArgSet s, Arg::Kind k)
{
    switch (s) {
    case ArgSet::Integers: return k == Arg::Int || k == Arg::Long || k == Arg::Ptr;
    case ArgSet::Floats: return k == Arg::Int || k == Arg::Dbl || k == Arg::LDbl;
    case ArgSet::All: return true;
    }
    return false;
}

// Calls f with the row's arguments passed in their own types, in order, so
// that the callee's va_arg reads exactly what a C caller would pass. A kind
// outside the set fails the test.
template <ArgSet Set, size_t Max, typename F, typename... T>
int ApplyArgsOf(F &&f, const Arg *a, size_t n, T... typed)
{
    if constexpr (sizeof...(T) >= Max) {
        return f(typed...);
    } else {
        if (n == 0) {
            return f(typed...);
        }
        auto next = [&](auto v) { return ApplyArgsOf<Set, Max>(f, a + 1, n - 1, typed..., v); };
        switch (a->kind) {
        case Arg::Int: return next(static_cast<int>(a->value));
        case Arg::Long:
            if constexpr (Passes(Set, Arg::Long)) {
                return next(a->value);
            }
            break;
        case Arg::Ptr:
            if constexpr (Passes(Set, Arg::Ptr)) {
                return next(reinterpret_cast<void *>(static_cast<uintptr_t>(a->value)));
            }
            break;
        case Arg::Dbl:
            if constexpr (Passes(Set, Arg::Dbl)) {
                return next(static_cast<double>(a->real));
            }
            break;
        case Arg::LDbl:
            if constexpr (Passes(Set, Arg::LDbl)) {
                return next(a->real);
            }
            break;
        }
        ADD_FAILURE() << "argument kind " << a->kind << " is not in this row set";
        return -100;
    }
}

template <typename F>
int ApplyArgs(F &&f, const Args &args)
{
    EXPECT_LE(args.size(), MaxRowArgs) << "row has more arguments than ApplyArgs passes";
    return ApplyArgsOf<ArgSet::Integers, MaxRowArgs>(std::forward<F>(f), args.data(), args.size());
}

// Floating-point rows: "*" widths and precisions as ints, values as doubles
// or long doubles, up to five of them.
constexpr size_t MaxFloatRowArgs = 5;

template <typename F>
int ApplyFloatArgs(F &&f, const Args &args)
{
    EXPECT_LE(args.size(), MaxFloatRowArgs) << "row has more arguments than ApplyFloatArgs passes";
    return ApplyArgsOf<ArgSet::Floats, MaxFloatRowArgs>(std::forward<F>(f), args.data(), args.size());
}

inline std::string Canaries(size_t n) { return std::string(n, static_cast<char>(Canary)); }

// Printable form of a byte string for failure messages.
inline std::string Visible(const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (c == static_cast<unsigned char>(Canary)) {
            out += "~";
        } else if (c >= 0x20 && c < 0x7f && c != '\\' && c != '~') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

// The whole canvas must hold `written` followed by untouched canaries, and
// the guards around it must be intact.
inline void ExpectCanvas(const Canvas &canvas, const std::string &written)
{
    ASSERT_LE(written.size(), canvas.size());
    const std::string expected = written + Canaries(canvas.size() - written.size());
    const std::string actual = canvas.Bytes(canvas.size());
    EXPECT_EQ(Visible(actual), Visible(expected));
    EXPECT_TRUE(canvas.GuardsIntact());
}

// Bytes a string literal denotes, embedded NULs included.
template <size_t N>
std::string B(const char (&s)[N])
{
    return std::string(s, N - 1);
}

}  // namespace kel_test
