// SPDX-License-Identifier: Apache-2.0
// Wide text of the character and string conversions, converted to its
// multibyte form while it is stored through the window.
#include "convert_text.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "multibyte.h"

namespace kel {
namespace {

static_assert(sizeof(wchar_t) == 4, "a wide character is read as 32 bits");

// The UTF-8 form of the Unicode scalar values, U+0000 to U+D7FF and U+E000
// to U+10FFFF, is fixed by the encoding: one to four bytes, the same from
// every C library.
// The other values of a wchar_t (surrogates, values beyond U+10FFFF,
// negative ones) have no UTF-8 form; the C libraries' wcrtomb would not agree
// on them (glibc stores 0x110000 in the old four-byte form, bionic encodes
// surrogates and every value up to 0x1FFFFF, musl refuses them all), so the
// library refuses them itself, and its UTF-8 output is valid UTF-8 everywhere.
constexpr int Utf8MaxBytes = 4;
static_assert(Utf8MaxBytes <= MB_LEN_MAX, "the C library's bound holds for these bytes too");

// The most bytes one character may take, as a power of two: Utf8MaxBytes
// under UTF-8, otherwise the C library's bound for one character (wcrtomb
// writes at most MB_LEN_MAX bytes, a character it held back included).
constexpr int Utf8MaxShift = 2;
static_assert(1 << Utf8MaxShift == Utf8MaxBytes, "four bytes");
constexpr int ShiftCovering(int n)
{
    int s = 0;
    while ((1 << s) < n) {
        ++s;
    }
    return s;
}
constexpr int MultibyteMaxShift = ShiftCovering(MB_LEN_MAX);

// Room for the multibyte form of one wide character where it cannot go
// straight to the destination.
constexpr int WideScratchSize = 1 << MultibyteMaxShift;
static_assert(WideScratchSize >= MB_LEN_MAX, "one character's bytes fit");

// How one text is converted: which units are stored as their own byte
// (those with unit + ownBias < ownCount: 1 to 0x7F under UTF-8, printable
// ASCII 0x20 to 0x7E in the character sets that keep it, none elsewhere),
// whether the others are encoded as UTF-8 by the library or go through the
// C library, and whether a 0 unit ends the text.
struct WideRules {
    uint32_t ownBias;  // 0 - the first own unit
    uint32_t ownCount;
    uint32_t twoByteCount;  // U+0080 to U+07FF, two bytes of UTF-8: 0x780 of them, or none
    bool utf8;
    bool terminated;
    int maxShift;  // log2 of the most bytes a character may take

    bool Own(uint32_t c) const { return c + ownBias < ownCount; }
    bool TwoBytes(uint32_t c) const { return c - 0x80 < twoByteCount; }
};

WideRules RulesFor(WideCharset charset, bool terminated)
{
    if (__builtin_expect(charset == WideCharset::Utf8, 1)) {
        return WideRules{0u - 1, 0x7F, 0x780, true, terminated, Utf8MaxShift};
    }
    if (charset == WideCharset::AsciiExact) {
        return WideRules{0u - 0x20, 0x5F, 0, false, terminated, MultibyteMaxShift};
    }
    return WideRules{0, 0, 0, false, terminated, MultibyteMaxShift};
}

// The multibyte form of wc from the C library, continuing `state`, at `to`
// (room for MB_LEN_MAX bytes): its length, or -1. The C library sets EILSEQ
// for a character it cannot convert; errno is put back.
__attribute__((noinline)) int MultibyteOf(char *to, wchar_t wc, std::mbstate_t *state)
{
    const ErrnoKeeper keepErrno;
    const int n = WideToMultibyte(to, wc, state);
    return n > MB_LEN_MAX ? MB_LEN_MAX : n;
}

// The bytes of one character where room for the most it may take is made
// sure of: stored at `d` without a check.
struct SureBytes {
    char *d;

    void Put(char c) { *d++ = c; }
    // False when the character has no multibyte form.
    bool PutMultibyte(wchar_t wc, std::mbstate_t *state)
    {
        const int n = MultibyteOf(d, wc, state);
        if (n < 0) {
            return false;
        }
        d += n;
        return true;
    }
};

// The bytes of one character near the end of the room: each through the
// window's rule, so that a character cut by the end of the buffer leaves its
// first bytes, and none after the first that found no room.
struct CarefulBytes {
    OutputWindow &out;

    void Put(char c)
    {
        if (!out.Stopped()) {
            out.PutChar(c);
        }
    }
    bool PutMultibyte(wchar_t wc, std::mbstate_t *state)
    {
        char scratch[WideScratchSize];
        const int n = MultibyteOf(scratch, wc, state);
        if (n < 0) {
            return false;
        }
        // Byte by byte, as they were written.
        for (int i = 0; i < n; ++i) {
            Put(scratch[i]);
        }
        return true;
    }
};

enum class WideStep { Stored, End, Failed };

// One wide character: its own byte; else, under UTF-8, the bytes of the
// scalar value; else the C library's bytes. The 0 unit of a terminated text
// ends it; a value without a UTF-8 form, or a character the C library cannot
// convert, fails (before any of its bytes is stored). A character that the
// C library stores as no bytes, or holds back, stores nothing.
template <typename Bytes>
inline WideStep PutWideChar(Bytes &b, uint32_t c, const WideRules &r, std::mbstate_t *state)
{
    if (__builtin_expect(r.Own(c), 1)) {
        b.Put(static_cast<char>(c));
        return WideStep::Stored;
    }
    if (__builtin_expect(r.TwoBytes(c), 1)) {
        b.Put(static_cast<char>(0xC0 | (c >> 6)));
        b.Put(static_cast<char>(0x80 | (c & 0x3F)));
        return WideStep::Stored;
    }
    if (!r.utf8) {
        if (c == 0 && r.terminated) {
            return WideStep::End;
        }
        return b.PutMultibyte(static_cast<wchar_t>(c), state) ? WideStep::Stored : WideStep::Failed;
    }
    if (c < 0x80) {  // 0: 1 to 0x7F are own bytes
        if (r.terminated) {
            return WideStep::End;
        }
        b.Put('\0');
    } else if (c < 0x10000) {
        if (c - 0xD800 < 0x800) {
            return WideStep::Failed;  // a surrogate
        }
        b.Put(static_cast<char>(0xE0 | (c >> 12)));
        b.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        b.Put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x110000) {
        b.Put(static_cast<char>(0xF0 | (c >> 18)));
        b.Put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        b.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        b.Put(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        return WideStep::Failed;  // beyond U+10FFFF, or negative
    }
    return WideStep::Stored;
}

// Ends a text's conversion in a character set that may hold a character
// back (waiting for a combining mark): that character is written out, as
// converting the text's terminating 0 unit does, without that unit's NUL
// byte.
__attribute__((noinline)) OutputWindow FinishWideText(OutputWindow out, std::mbstate_t *state)
{
    if (std::mbsinit(state) != 0) {
        return out;
    }
    char scratch[WideScratchSize];
    const int n = MultibyteOf(scratch, L'\0', state);
    if (n < 1) {
        out.Fail();
        return out;
    }
    CarefulBytes b{out};
    for (int i = 0; i < n - 1; ++i) {
        b.Put(scratch[i]);
    }
    return out;
}

// The unit at p, as 32 bits: a negative value is beyond U+10FFFF.
inline uint32_t UnitAt(const wchar_t *p)
{
    uint32_t c;
    std::memcpy(&c, p, sizeof c);
    return c;
}

// The next `count` characters from *p, at b, with room for the most bytes
// of each made sure of; *p is left at the first character not stored. The
// step that ended them: Stored when all are. Own bytes come in runs, so they
// are taken four to a check of the bound, each unit read only once the one
// before it has not ended the text and none past `count`; every other
// character, and the last three, go through PutWideChar.
inline WideStep PutSureStretch(SureBytes &b, const wchar_t **p, size_t count, const WideRules &r,
                               std::mbstate_t *state)
{
    const wchar_t *s = *p;
    size_t n = count;  // characters not yet stored
    for (;;) {
        uint32_t c;
        for (;;) {
            if (n < 4) {
                if (n == 0) {
                    *p = s;
                    return WideStep::Stored;
                }
                c = UnitAt(s);
                break;
            }
            size_t k = 0;
#pragma GCC unroll 4
            for (; k < 4; ++k) {
                c = UnitAt(s + k);
                if (__builtin_expect(!r.Own(c), 0)) {
                    break;
                }
                b.d[k] = static_cast<char>(c);
            }
            b.d += k;
            s += k;
            n -= k;
            if (k < 4) {
                break;
            }
        }
        const WideStep step = PutWideChar(b, c, r, state);
        if (step != WideStep::Stored) {
            *p = s;
            return step;
        }
        ++s;
        --n;
    }
}

// Wide text, one character after the other through PutWideChar: while the
// room left holds the most bytes of every character not yet read, a stretch
// of them is stored at the cursor without a check per byte; the last few go
// through the window's rule one at a time. At most `bound` characters are
// read; a terminated text ends before its first 0 unit, found here rather
// than by a scan before, so that each character is read once. The C library
// converts from a state of this text's own that starts clean and is finished
// at the end of the text, so that nothing passes between texts, calls or
// threads. The bytes, the cut and the failing character are those of one
// wcrtomb per character.
OutputWindow EmitWideText(OutputWindow out, const wchar_t *wide, int32_t bound, const WideRules &r)
{
    std::mbstate_t state{};
    const wchar_t *p = wide;
    uint32_t left = static_cast<uint32_t>(bound);  // characters not yet read
    while (left > 0) {
        // `remaining` is not negative while the output goes on.
        const uint32_t sure = static_cast<uint32_t>(out.remaining) >> r.maxShift;
        WideStep step = WideStep::Stored;
        if (sure == 0) {
            const uint32_t c = UnitAt(p);
            CarefulBytes b{out};
            step = PutWideChar(b, c, r, &state);
            ++p;
            --left;
            if (step == WideStep::Stored && out.Stopped()) {
                return out;  // cut
            }
        } else {
            const wchar_t *const start = p;
            SureBytes b{out.cursor};
            step = PutSureStretch(b, &p, left < sure ? left : sure, r, &state);
            out.Commit(b.d);
            left -= static_cast<uint32_t>(p - start);
        }
        if (step == WideStep::End) {
            break;
        }
        if (step == WideStep::Failed) {
            out.Fail();  // an error, not a lack of room: remaining is left alone
            return out;
        }
    }
    if (!r.utf8 && r.ownCount == 0) {
        return FinishWideText(out, &state);  // only these character sets may hold one back
    }
    return out;
}

}  // namespace

// Wide text: UTF-8 encoded by the library itself, values without a UTF-8
// form refused; any other character set through the C library. Either way
// the stores are the same bytes in the same order as one wcrtomb per
// character, and a conversion failure is met at the same point. A string's
// length is counted before its text only for the padding of a field with a
// width; otherwise the text finds its end as it goes.
OutputWindow PutWideField(OutputWindow out, const char *text, int32_t length, int32_t fieldWidth,
                          uint32_t flags, bool terminated)
{
    const WideRules rules = RulesFor(CurrentWideCharset(), terminated);
    const wchar_t *const wide = reinterpret_cast<const wchar_t *>(text);
    Field f;
    f.text = text;
    f.textLen = length;
    if (terminated && fieldWidth != 0) {
        f.textLen = WideLength(wide, f.textLen);
    }
    // The bytes of wide text are known only once it is converted: the field
    // goes part by part.
    return PutField<false>(
        out, f, fieldWidth, flags, [](char *d) { return d; },
        [&](char *at, int64_t room) { return EmitWideText(OutputWindow{at, room}, wide, f.textLen, rules); });
}

}  // namespace kel
