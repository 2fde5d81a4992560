// SPDX-License-Identifier: Apache-2.0
// The C library as the oracle of this library's formats: a format is read by
// this library's grammar, each directive's arguments are named by what it
// reads, and the C library is given its own spelling of the same directives
// where it defines the same output.
//
// The deliberate differences from glibc 2.36, in one place. Where the C
// library reads a directive otherwise, it is handed the spelling that means
// the same; where the two define different outputs, or the C library none,
// there is no oracle (LibcSpelling says why) and only this library's own
// rules apply:
//  - Malformed directives ("%5%", "%..d", "%5*d", a flag after a length
//    modifier, a format ending inside a directive) fail the call here; glibc
//    prints something or reads arguments that are not there. No oracle.
//  - Flags after the width ("%5-3d" is width 3, left-justified) and digits
//    after a "*" ("%*5d" with 2 is width 25; with -2 width 25,
//    left-justified) are read here as flags and width; glibc is given the
//    flags in front and the width in digits.
//  - Length modifiers: "I", "I64", "I32", "N", "w", "q", "Z" and several
//    modifiers in one directive ("%hld", "%hzd", "%hhjd") combine here by a
//    fixed order into one width of the argument; glibc is given "ll", "h",
//    "hh" or none for that width. An "I" that is followed by none of "64",
//    "32", "d i o u x X" is text ("%Ia" is "Ia").
//  - "c" and "s" are narrow with every modifier but "l" and "w" ("%llc",
//    "%zs" and "%Ls" read narrow text; glibc reads wide), "C" and "S" wide
//    unless "h" stands alone; glibc is given "c", "lc", "s" or "ls".
//  - A null "%s" or "%ls" prints "(null)" cut by the precision ("%.3s" is
//    "(nu"); glibc prints nothing for a precision below 6. No oracle.
//  - Integer precision is capped at 512 digits; glibc is given 512.
//  - "%p" ignores a precision and the "+" and " " flags ("%+.10p" is "%p");
//    glibc is given neither.
//  - Floating point goes through glibc's vsprintf from a copy of the
//    directive, so for a modifier outside "l", "L", "q", "h", "hh", "ll", "j",
//    "z", "Z" and "t" ("w", "N", "I64", "hl") the output is what glibc makes
//    of the copy (often the directive as text). No oracle.
//  - Wide text counts a width and a precision in characters; glibc counts
//    the bytes they become. (Equal for ASCII text, which is all the
//    generated formats use.)
//  - Limits: widths and precisions above 214748369 in digits, a "*" width
//    below -214748360 and a "*" precision above 214748360 are errors here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format_case.h"

namespace kel_oracle {

using kel_test::Arg;
using kel_test::Args;

// What a directive takes from the argument list after its "*" values.
enum class Reads { Int, Int64, Pointer, NarrowChar, WideChar, NarrowText, WideText, Double, LongDouble };

// One step of a width or precision: a "*" or one digit; `restart` marks the
// first width digit after a flag (the width starts again from 0).
struct NumberStep {
    bool star;
    int digit;
    bool restart;
};

struct Directive {
    std::string flags;  // every flag character, those after the width too
    std::vector<NumberStep> width;
    bool hasPrecision = false;
    std::vector<NumberStep> precision;
    std::string modifiers;  // as written
    uint32_t size = 0;      // Size bits, below
    char conv = 0;          // 0: none (an "I" that is text, a directive cut short)
    Reads reads = Reads::Int;
};

struct Piece {
    bool directive;
    std::string text;  // a literal piece
    Directive d;
};

struct Parsed {
    bool malformed = false;
    std::vector<Piece> pieces;
};

// Size bits of the length modifiers.
enum : uint32_t {
    SzLong = 1, SzShort = 2, SzLongLong = 4, SzChar = 8, SzInt64 = 16, SzPtrdiff = 32,
    SzSizeT = 64, SzIntmax = 128, SzLongDouble = 256, SzWide = 512,
};

inline int ClassOf(char c)
{
    switch (c) {
    case '%': return 1;
    case '.': return 2;
    case '*': return 3;
    case '0': return 4;
    default: break;
    }
    if (c >= '1' && c <= '9') {
        return 5;
    }
    const std::string flags = " #+-", lengths = "ILNZhjlqtwz", convs = "CEFGSXcdefgiopsux";
    if (c != '\0' && flags.find(c) != std::string::npos) {
        return 6;
    }
    if (c != '\0' && lengths.find(c) != std::string::npos) {
        return 7;
    }
    if (c != '\0' && convs.find(c) != std::string::npos) {
        return 8;
    }
    return 0;
}

enum State { Lit, Pct, Flg, Wid, Dot, Prec, Len, Conv, Bad };

// The grammar's transitions: row = class of the byte, column = state.
constexpr State Next[9][8] = {
    {Lit, Bad, Bad, Bad, Bad, Bad, Bad, Lit},            // other
    {Pct, Lit, Bad, Bad, Bad, Bad, Bad, Pct},            // %
    {Lit, Dot, Dot, Dot, Bad, Bad, Bad, Lit},            // .
    {Lit, Wid, Wid, Bad, Prec, Bad, Bad, Lit},           // *
    {Lit, Flg, Flg, Wid, Prec, Prec, Bad, Lit},          // 0
    {Lit, Wid, Wid, Wid, Prec, Prec, Bad, Lit},          // 1-9
    {Lit, Flg, Flg, Flg, Bad, Bad, Bad, Lit},            // flag
    {Lit, Len, Len, Len, Len, Len, Len, Lit},            // length
    {Lit, Conv, Conv, Conv, Conv, Conv, Conv, Lit},      // conversion
};

// What the directive reads, by its conversion and size bits: the first size
// flag in a fixed order decides the width of an integer; "c" and "s" are
// wide with "l" or "w", "C" and "S" unless "h" stands alone.
inline Reads ReadsOf(char conv, uint32_t size)
{
    switch (conv) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        if ((size & (SzLongLong | SzInt64 | SzLong)) != 0) {
            return Reads::Int64;
        }
        if ((size & (SzChar | SzShort)) != 0) {
            return Reads::Int;
        }
        return (size & (SzPtrdiff | SzSizeT | SzIntmax)) != 0 ? Reads::Int64 : Reads::Int;
    case 'p': return Reads::Pointer;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        return (size & SzLongDouble) != 0 ? Reads::LongDouble : Reads::Double;
    default: break;
    }
    bool wide = (size & (SzWide | SzLong)) != 0;
    if ((conv == 'C' || conv == 'S') && (size & (SzWide | SzShort | SzLong)) == 0) {
        wide = true;
    }
    if (conv == 'c' || conv == 'C') {
        return wide ? Reads::WideChar : Reads::NarrowChar;
    }
    return wide ? Reads::WideText : Reads::NarrowText;
}

// Reads `f` (which ends at its NUL) by this library's grammar.
inline Parsed Parse(const std::string &f)
{
    Parsed out;
    State state = Lit;
    Directive d;
    auto literal = [&](const std::string &t) {
        if (out.pieces.empty() || out.pieces.back().directive) {
            out.pieces.push_back({false, "", {}});
        }
        out.pieces.back().text += t;
    };
    for (size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        const State prev = state;
        state = Next[ClassOf(c)][prev];
        switch (state) {
        case Bad:
            out.malformed = true;
            if (prev != Lit && prev != Conv) {
                // The "*" values read before the directive failed.
                Piece p{true, "", d};
                p.d.conv = 0;
                out.pieces.push_back(p);
            }
            return out;
        case Lit: literal(std::string(1, c)); break;
        case Pct: d = Directive(); break;
        case Flg: d.flags += c; break;
        case Wid: d.width.push_back({c == '*', c - '0', c != '*' && prev != Wid}); break;
        case Dot: d.hasPrecision = true; break;
        case Prec: d.precision.push_back({c == '*', c - '0', false}); break;
        case Len: {
            const char n = i + 1 < f.size() ? f[i + 1] : '\0';
            switch (c) {
            case 'h':
            case 'l': {
                const bool pair = n == c;  // "hh", "ll"
                d.size |= c == 'h' ? (pair ? SzChar : SzShort) : (pair ? SzLongLong : SzLong);
                if (pair) {
                    d.modifiers += c;
                    ++i;
                }
                break;
            }
            case 'L': case 'q': d.size |= SzLongDouble | SzLongLong; break;
            case 'j': d.size |= SzIntmax; break;
            case 'z': case 'Z': d.size |= SzSizeT; break;
            case 't': d.size |= SzPtrdiff; break;
            case 'w': d.size |= SzWide; break;
            case 'N': break;
            case 'I': {
                d.size |= SzInt64;
                const char n2 = i + 2 < f.size() ? f[i + 2] : '\0';
                if ((n == '6' && n2 == '4') || (n == '3' && n2 == '2')) {
                    if (n == '3') {
                        d.size &= ~SzInt64;
                    }
                    d.modifiers += {c, n, n2};
                    i += 2;
                    continue;
                }
                if (n == '\0' || std::string("Xdioux").find(n) == std::string::npos) {
                    // The "I" is text; the directive's "*" values stay taken.
                    Piece p{true, "", d};
                    p.d.conv = 0;
                    out.pieces.push_back(p);
                    literal("I");
                    state = Lit;
                    continue;
                }
                break;
            }
            default: break;
            }
            d.modifiers += c;
            break;
        }
        case Conv:
            d.conv = c;
            d.reads = ReadsOf(c, d.size);
            out.pieces.push_back({true, "", d});
            break;
        default: break;
        }
    }
    if (state != Lit && state != Conv) {
        out.malformed = true;  // the format ends inside a directive
        Piece p{true, "", d};
        p.d.conv = 0;
        out.pieces.push_back(p);
    }
    return out;
}

// A width or precision as the grammar leaves it: its value, whether it came
// from a "*" alone, and (widths) whether a negative "*" made it left-justified.
struct Number {
    long long value = 0;
    bool fromStar = false;
    bool left = false;
};

inline Number Evaluate(const std::vector<NumberStep> &steps, bool precision, const Args &args, size_t *next)
{
    Number n;
    for (const NumberStep &s : steps) {
        if (s.star) {
            const long long v = args[(*next)++].value;
            n.fromStar = true;
            if (precision) {
                n.value = v < 0 ? -1 : v;
            } else {
                n.left = n.left || v < 0;
                n.value = v < 0 ? -v : v;
            }
        } else {
            if (s.restart) {
                n.value = 0;
            }
            n.value = n.value * 10 + s.digit;
            n.fromStar = false;
        }
    }
    return n;
}

struct Spelling {
    bool defined = false;
    std::string why;  // when not defined
    std::string format;
    Args args;
};

// The C library's spelling of a well-formed `parsed` with this library's
// arguments `args`, or why it has none.
inline Spelling LibcSpelling(const Parsed &parsed, const Args &args)
{
    Spelling s;
    if (parsed.malformed) {
        s.why = "malformed directive";
        return s;
    }
    size_t next = 0;
    for (const Piece &p : parsed.pieces) {
        if (!p.directive) {
            for (char c : p.text) {
                s.format += c == '%' ? "%%" : std::string(1, c);
            }
            continue;
        }
        const Directive &d = p.d;
        const Number w = Evaluate(d.width, false, args, &next);
        Number prec;
        prec.value = -1;
        if (d.hasPrecision) {
            prec = Evaluate(d.precision, true, args, &next);
        }
        if (d.conv == 0) {
            continue;  // an "I" that is text
        }
        const Arg value = args[next++];
        std::string flags;
        for (char c : d.flags) {
            if (d.conv != 'p' || (c != '+' && c != ' ')) {
                flags += c;
            }
        }
        if (w.left) {
            flags += '-';
        }
        std::string spec = "%" + flags;
        if (w.value > 0) {
            spec += std::to_string(w.value);
        }
        const bool isInt = d.reads == Reads::Int || d.reads == Reads::Int64;
        if (prec.value >= 0 && d.conv != 'p') {
            spec += "." + std::to_string(isInt && prec.value > 512 ? 512 : prec.value);
        }
        switch (d.reads) {
        case Reads::Int:
            spec += (d.size & (SzChar)) != 0 ? "hh" : (d.size & SzShort) != 0 ? "h" : "";
            break;
        case Reads::Int64: spec += "ll"; break;
        case Reads::Pointer: break;
        case Reads::NarrowChar: case Reads::NarrowText: break;
        case Reads::WideChar: case Reads::WideText: spec += "l"; break;
        case Reads::Double: case Reads::LongDouble: {
            static const char *const known[] = {"", "l", "L", "q", "h", "hh", "ll", "j", "z", "Z", "t"};
            bool ok = false;
            for (const char *k : known) {
                ok = ok || d.modifiers == k;
            }
            if (!ok) {
                s.why = "floating point with the modifier \"" + d.modifiers + "\"";
                return s;
            }
            spec += d.reads == Reads::LongDouble ? "L" : "";
            break;
        }
        }
        const bool text = d.reads == Reads::NarrowText || d.reads == Reads::WideText;
        if (text && value.value == 0 && prec.value >= 0 && prec.value < 6) {
            s.why = "a null string under a precision below 6";
            return s;
        }
        const char conv = d.conv == 'C' ? 'c' : d.conv == 'S' ? 's' : d.conv;
        s.format += spec + conv;
        s.args.push_back(value);
    }
    s.defined = true;
    return s;
}

}  // namespace kel_oracle
