// SPDX-License-Identifier: Apache-2.0
// Internal interface between the format engine and its conversion families.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cwchar>

#include "conversion_spec.h"
#include "parse_tables.h"

namespace kel {

// State of one KelVsnprintfImpl call; it lives in that call's frame.
struct FormatCall {
    ConversionSpec spec;
    OutputWindow out;
    const char *pos;         // the conversion character, while a conversion runs
    va_list args;
};

// Puts errno back, when the object goes, to what it was when the object was
// made. The C library's calls of a conversion (wcrtomb, malloc, vsprintf)
// may set errno; the formatting functions set no error variable.
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    ErrnoKeeper(const ErrnoKeeper &) = delete;
    ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;

private:
    int saved_;
};

// Conversion families. Each takes its argument from call.args.
// ConvertInteger and ConvertText fill call.spec and cannot fail; the engine
// then runs its emission step. ConvertFloat stores its own text through
// call.out, which the engine hands over before the call and takes back
// after it; a float conversion that fails sets call.out.charCount to -1.
void ConvertInteger(FormatCall &call, char conv);
void ConvertText(FormatCall &call, char conv);
void ConvertFloat(FormatCall &call, char conv);

// Leaves of the integer and text families for a conversion character that
// follows the "%" at once ("%d", "%s"): no record, no emission step, the
// field is the text alone.
// The text of "%d", "%i" or "%u" stored at `d`, which has room for
// PlainIntRoom characters; the end of what was stored. StorePlainInt64 does
// the same for "%ld", "%lld", "%lu" and the like, with PlainInt64Room.
constexpr int32_t PlainIntRoom = 11;    // "-2147483648"
constexpr int32_t PlainInt64Room = 20;  // "-9223372036854775808"
char *StorePlainInt(char *d, char conv, va_list &args);
char *StorePlainInt64(char *d, char conv, va_list &args);
// The text of "%p" stored at `d`, which has room for PlainPointerRoom
// characters; the end of what was stored.
constexpr int32_t PlainPointerRoom = 18;  // "0x" and 16 digits
char *StorePlainPointer(char *d, va_list &args);
// The text of "%s" and its length (INT32_MAX for a longer one).
struct PlainText {
    const char *text;
    int32_t length;
};
PlainText TakePlainString(FormatCall &call);
// The character of "%c".
char TakePlainChar(FormatCall &call);

// The engine of KelVsnprintfImpl without its argument checks, for the entry
// points, which make sure of them: dest and format not null, maxCount from 1
// to 0x7fffffff.
int FormatBounded(char *dest, size_t maxCount, const char *format, va_list argList);

// Multibyte form of one wide character, written into `out`, continuing the
// conversion state `state` (null: the C library's internal one); its length
// in bytes (0 when the character set stores nothing for it or holds it back),
// or -1 when the character has no multibyte form. This is the library's own
// wcrtomb, reached without going through the dynamic linker.
int WideToMultibyte(char *out, wchar_t wc, std::mbstate_t *state);

// The multibyte form of up to `chars` wide characters from *src, continuing
// `state`, written into `out` as whole characters of at most `room` bytes in
// all: the C library's wcsnrtombs. Its byte count, with *src moved past the
// characters converted; (size_t)-1 when the character at *src has no
// multibyte form, the characters before it converted into `out`. The text
// holds no 0 unit among the `chars` characters.
size_t WideRunToMultibyte(char *out, const wchar_t **src, size_t chars, size_t room,
                          std::mbstate_t *state);

// Whether the character set `codeset` (as nl_langinfo(CODESET) names it) is
// one whose printable ASCII characters 0x20 to 0x7E are stored as the same
// bytes, with no state between characters.
bool CodesetKeepsAscii(const char *codeset);

// How the calling thread's LC_CTYPE stores wide text, as far as its
// emission needs to know.
enum class WideCharset {
    // UTF-8: every character takes one to four bytes or has no multibyte
    // form, and none is held back.
    Utf8,
    // Printable ASCII as the same bytes and nothing held back, but some
    // characters stored as no bytes at all (glibc drops the Unicode tag
    // characters): the C locale, ISO-8859-*.
    AsciiExact,
    Other,
};
WideCharset CurrentWideCharset();

}  // namespace kel
