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

// One variadic argument of a table row.
struct Arg {
    enum Kind { Int, Long, Ptr } kind;
    long long value;

    static Arg I(int v) { return {Int, v}; }
    static Arg L(long long v) { return {Long, v}; }
    static Arg P(uintptr_t v) { return {Ptr, static_cast<long long>(v)}; }
};
using Args = std::vector<Arg>;

constexpr size_t MaxRowArgs = 4;

// Calls f with the row's arguments passed as int, long long or void *, in
// order, so that the callee's va_arg reads exactly what a C caller would pass.
template <typename F, typename... T>
int ApplyArgs(F &&f, const Arg *a, size_t n, T... typed)
{
    if constexpr (sizeof...(T) >= MaxRowArgs) {
        return f(typed...);
    } else {
        if (n == 0) {
            return f(typed...);
        }
        switch (a->kind) {
        case Arg::Int:
            return ApplyArgs(f, a + 1, n - 1, typed..., static_cast<int>(a->value));
        case Arg::Long:
            return ApplyArgs(f, a + 1, n - 1, typed..., a->value);
        case Arg::Ptr:
            return ApplyArgs(f, a + 1, n - 1, typed...,
                             reinterpret_cast<void *>(static_cast<uintptr_t>(a->value)));
        }
        return -100;
    }
}

template <typename F>
int ApplyArgs(F &&f, const Args &args)
{
    EXPECT_LE(args.size(), MaxRowArgs) << "row has more arguments than ApplyArgs passes";
    return ApplyArgs(std::forward<F>(f), args.data(), args.size());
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
