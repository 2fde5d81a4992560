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

// Room for the multibyte form of one wide character.
constexpr int WideScratchSize = 17;
static_assert(WideScratchSize > MB_LEN_MAX, "one character's bytes fit");
// Printable ASCII in wide text is gathered into runs of this many bytes.
constexpr int WideAsciiChunk = 64;

// The multibyte form of wc, continuing `state`, written into `scratch`: its
// length in bytes, or -1. The C library writes at most MB_LEN_MAX bytes for
// one character; the bound lets the compiler see the copy stay inside the
// scratch.
int ToScratch(char (&scratch)[WideScratchSize], wchar_t wc, std::mbstate_t *state)
{
    const int n = WideToMultibyte(scratch, wc, state);
    return n > MB_LEN_MAX ? MB_LEN_MAX : n;
}

// Stores the multibyte form of one wide character, continuing `state`. False
// when the call is over: the character has no multibyte form (an error, not
// a lack of room: `remaining` is left alone), or the destination is full. A
// character that the character set stores as no bytes (or holds back for the
// next one) stores nothing and is no error.
bool EmitWideChar(OutputWindow &out, wchar_t wc, std::mbstate_t *state)
{
    char scratch[WideScratchSize] = {};
    const int n = ToScratch(scratch, wc, state);
    if (n < 0) {
        out.Fail();  // an error, not a lack of room: remaining is left alone
        return false;
    }
    out.PutRun(scratch, n);
    return !out.Stopped();
}

// Ends a text's conversion: a character that the converter still holds back
// (waiting for a combining mark) is written out, as converting the text's
// terminating 0 unit does, without that unit's NUL byte.
void FinishWideText(OutputWindow &out, std::mbstate_t *state)
{
    if (std::mbsinit(state) != 0) {
        return;
    }
    char scratch[WideScratchSize] = {};
    const int n = ToScratch(scratch, L'\0', state);
    if (n < 1) {
        out.Fail();
        return;
    }
    out.PutRun(scratch, n - 1);
}

// Printable ASCII (0x20 to 0x7E) gathered into one run, up to WideAsciiChunk
// characters from wide[*i]; the number stored in `run`.
int32_t GatherAscii(const wchar_t *wide, int32_t length, int32_t *i, char *run)
{
    int32_t k = 0;
    while (k < WideAsciiChunk && *i < length && static_cast<uint32_t>(wide[*i]) - 0x20u < 0x5Fu) {
        run[k++] = static_cast<char>(wide[(*i)++]);
    }
    return k;
}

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

static_assert(sizeof(wchar_t) == 4, "a wide character is read as 32 bits");

// Encodes the characters from *p up to `end` as UTF-8 at d, as long as each
// is a scalar value and, in a `terminated` text, not the 0 unit that ends
// it; d has room for Utf8MaxBytes bytes a character. *p is left at the first
// character not encoded; the result is the end of the bytes stored. The
// text's end is found here rather than by a scan before it, so that each
// character is read once; ASCII other than the 0 unit is tested first, with
// one compare.
inline char *EncodeScalars(char *d, const wchar_t **p, const wchar_t *end, bool terminated)
{
    const wchar_t *s = *p;
    for (; s < end; ++s) {
        uint32_t c;  // the unit's 32 bits: a negative value is beyond U+10FFFF
        std::memcpy(&c, s, sizeof c);
        if (c - 1 < 0x7F) {  // 1 to 0x7F: c - 1 wraps for 0, which the next test takes
            *d++ = static_cast<char>(c);
            // cppcheck-suppress knownConditionTrueFalse ; 0 fails the test above and reaches this one
        } else if (c == 0) {
            if (terminated) {
                break;  // the end of the text
            }
            *d++ = '\0';
        } else if (c < 0x800) {
            d[0] = static_cast<char>(0xC0 | (c >> 6));
            d[1] = static_cast<char>(0x80 | (c & 0x3F));
            d += 2;
        } else if (c < 0x10000) {
            if (c - 0xD800 < 0x800) {
                break;  // a surrogate
            }
            d[0] = static_cast<char>(0xE0 | (c >> 12));
            d[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            d[2] = static_cast<char>(0x80 | (c & 0x3F));
            d += 3;
        } else if (c < 0x110000) {
            d[0] = static_cast<char>(0xF0 | (c >> 18));
            d[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            d[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            d[3] = static_cast<char>(0x80 | (c & 0x3F));
            d += 4;
        } else {
            break;  // beyond U+10FFFF, or negative
        }
    }
    *p = s;
    return d;
}

// A value that is no scalar value, in UTF-8 text: a character that cannot be
// converted, which fails the call (an error, not a lack of room). Out of
// line, so that the encoding loop around it does not grow.
__attribute__((noinline, cold)) bool RefuseNonScalar(OutputWindow &out)
{
    out.Fail();
    return false;
}

// One character of UTF-8 text where fewer than Utf8MaxBytes bytes of room
// are left: encoded into a scratch and stored as far as it fits, so that a
// character cut by the end of the buffer leaves its first bytes. False when
// the call is over. Out of line, so that the scratch stays out of the frame
// of the encoding loop.
__attribute__((noinline)) bool PutUtf8CharAtEnd(OutputWindow &out, wchar_t wc)
{
    char bytes[Utf8MaxBytes];
    const wchar_t *p = &wc;
    const int32_t n = static_cast<int32_t>(EncodeScalars(bytes, &p, &wc + 1, false) - bytes);
    if (n == 0) {  // a scalar value takes at least one byte
        return RefuseNonScalar(out);
    }
    // Byte by byte: the encoder has just stored them one at a time, and a
    // run's wider loads would wait for those stores to reach the cache.
    for (int32_t i = 0; i < n && !out.Stopped(); ++i) {
        out.PutChar(bytes[i]);
    }
    return !out.Stopped();
}

// UTF-8 text, stored straight through the window: the characters that
// surely fit (Utf8MaxBytes of room each) are encoded at the cursor in one
// go, the last few one at a time (PutUtf8CharAtEnd). A value that is no
// scalar value fails the call (RefuseNonScalar), with the characters before
// it already stored. At most `bound` characters are read;
// a `terminated` text ends before its first 0 unit. UTF-8 holds no
// character back, so the bytes, the cut and the failing character are those
// of one wcrtomb per character.
inline void EmitUtf8Text(OutputWindow &out, const wchar_t *wide, int32_t bound, bool terminated)
{
    const wchar_t *p = wide;
    uint32_t left = static_cast<uint32_t>(bound);  // characters not yet read
    while (left > 0) {
        // `remaining` is not negative while the output goes on.
        const uint32_t sure = static_cast<uint32_t>(out.remaining) / Utf8MaxBytes;
        if (sure == 0) {
            if ((terminated && *p == 0) || !PutUtf8CharAtEnd(out, *p)) {
                return;
            }
            ++p;
            --left;
            continue;
        }
        const wchar_t *const start = p;
        const wchar_t *const stop = p + (left < sure ? left : sure);
        out.Commit(EncodeScalars(out.cursor, &p, stop, terminated));
        left -= static_cast<uint32_t>(p - start);
        if (p < stop) {
            // The end of a terminated text, or a value that is no scalar
            // value, which ends the call.
            if (*p != 0) {
                RefuseNonScalar(out);
            }
            return;
        }
    }
}

// Wide text in any other character set: one character after the other
// through wcrtomb, from a conversion state of its own that starts clean and
// is finished at the end of the text, so that nothing passes between texts,
// calls or threads. Where the character set stores printable ASCII as the
// same bytes (the C locale, ISO-8859-*) runs of such characters are stored
// as one.
__attribute__((noinline)) void EmitWideTextByChar(OutputWindow &out, const wchar_t *wide,
                                                  int32_t length, WideCharset charset)
{
    const ErrnoKeeper keepErrno;  // the C library sets EILSEQ for a character it cannot convert
    const bool asciiRuns = charset != WideCharset::Other;
    std::mbstate_t state{};
    int32_t i = 0;
    while (i < length) {
        char run[WideAsciiChunk];
        const int32_t k = asciiRuns ? GatherAscii(wide, length, &i, run) : 0;
        if (k > 0) {
            out.PutRun(run, k);
        } else if (!EmitWideChar(out, wide[i++], &state)) {
            return;
        }
        if (out.Stopped()) {
            return;
        }
    }
    if (!asciiRuns) {
        FinishWideText(out, &state);  // the character sets of asciiRuns hold nothing back
    }
}

}  // namespace

// Wide text: UTF-8 encoded by the library itself, values without a UTF-8
// form refused; any other character set through the C library. Either way
// the stores are the same bytes in the same order as one wcrtomb per
// character, and a conversion failure is met at the same point. A string's length is counted before its text only
// where it is needed: for the padding of a field with a width, and for the
// C library's route; UTF-8 text without a width finds its end as it goes.
OutputWindow PutWideField(OutputWindow out, const char *text, int32_t length, int32_t fieldWidth,
                          uint32_t flags, bool terminated)
{
    const WideCharset charset = CurrentWideCharset();
    const wchar_t *const wide = reinterpret_cast<const wchar_t *>(text);
    Field f;
    f.text = text;
    f.textLen = length;
    if (terminated && (fieldWidth != 0 || charset != WideCharset::Utf8)) {
        f.textLen = WideLength(wide, f.textLen);
    }
    // The bytes of wide text are known only once it is converted: the field
    // goes part by part.
    return PutField<false>(
        out, f, fieldWidth, flags, [](char *d) { return d; },
        [&](OutputWindow &w) {
            if (charset == WideCharset::Utf8) {
                EmitUtf8Text(w, wide, f.textLen, terminated);
            } else {
                EmitWideTextByChar(w, wide, f.textLen, charset);
            }
        });
}

}  // namespace kel
