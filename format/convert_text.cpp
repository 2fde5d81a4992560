// SPDX-License-Identifier: Apache-2.0
// Wide text of the character and string conversions, converted to its
// multibyte form while it is stored through the window.
#include "convert_text.h"

#include <climits>
#include <cstdint>
#include <cwchar>

#include "multibyte.h"

namespace kel {
namespace {

// Room for the multibyte form of one wide character.
constexpr int WideScratchSize = 17;
static_assert(WideScratchSize > MB_LEN_MAX, "one character's bytes fit");
// UTF-8 text is converted into runs of up to this many bytes.
constexpr size_t WideChunkBytes = 256;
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

// UTF-8 text converted a run at a time: one wcsnrtombs per chunk of
// WideChunkBytes bytes, bounded by the room left in the destination (and a
// character's worth more, so that a character cut by the end of the buffer
// is still converted and stored as far as it fits). UTF-8 holds no
// character back and stores none as no bytes, so the bytes of a run are
// those of one conversion per character, and every run that is converted
// gives bytes (glibc's wcsnrtombs expects them). A character without a
// multibyte form stops the conversion with the characters before it
// converted: those are converted again, from the state before the chunk, to
// learn their bytes, and stored; then the call fails, unless storing them
// has already cut the output.
inline __attribute__((always_inline)) void EmitUtf8Runs(OutputWindow &out, const wchar_t *wide,
                                                      int32_t length)
{
    std::mbstate_t state{};
    const wchar_t *p = wide;
    const wchar_t *const end = wide + length;
    while (p < end) {
        char chunk[WideChunkBytes];
        // `remaining` is not negative while the output goes on.
        const uint32_t left = static_cast<uint32_t>(out.remaining);
        const size_t room = left < WideChunkBytes - MB_LEN_MAX ? left + MB_LEN_MAX : WideChunkBytes;
        const std::mbstate_t before = state;
        const wchar_t *src = p;
        size_t n = WideRunToMultibyte(chunk, &src, static_cast<size_t>(end - p), room, &state);
        if (n == static_cast<size_t>(-1)) {
            n = 0;  // the first character of the run: nothing before it
            if (src != p) {
                const wchar_t *again = p;
                state = before;
                n = WideRunToMultibyte(chunk, &again, static_cast<size_t>(src - p), room, &state);
            }
            out.PutRun(chunk, static_cast<int32_t>(n));
            if (!out.Stopped()) {
                out.Fail();  // an error, not a lack of room: remaining is left alone
            }
            return;
        }
        out.PutRun(chunk, static_cast<int32_t>(n));
        if (out.Stopped()) {
            return;
        }
        p = src;
    }
}

// Wide text, from a conversion state of its own that starts clean and is
// finished at the end of the text, so that nothing passes between texts,
// calls or threads. UTF-8 text of several characters is converted in runs,
// with nothing left to finish. Elsewhere one character after the other goes
// through wcrtomb, except that where the character set stores printable
// ASCII as the same bytes (the C locale, ISO-8859-*) runs of such characters
// are stored as one. The stores are the same bytes in the same order as one
// wcrtomb per character, and a conversion failure is met at the same point.
void EmitWideText(OutputWindow &out, const wchar_t *wide, int32_t length)
{
    const ErrnoKeeper keepErrno;  // the C library sets EILSEQ for a character it cannot convert
    const WideCharset charset = CurrentWideCharset();
    // A text of several characters ("%ls") holds no 0 unit, at which a run's
    // conversion would stop; the one character of "%lc" may be one.
    if (charset == WideCharset::Utf8 && length > 1) {
        EmitUtf8Runs(out, wide, length);
        return;
    }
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
        FinishWideText(out, &state);  // the character sets of the shortcut hold nothing back
    }
}

}  // namespace

OutputWindow PutWideField(OutputWindow out, Field f, int32_t fieldWidth, uint32_t flags)
{
    PutFieldByParts(out, f, LayoutOf(f, fieldWidth, flags), [&f](OutputWindow &w) {
        EmitWideText(w, reinterpret_cast<const wchar_t *>(f.text), f.textLen);
    });
    return out;
}

}  // namespace kel
