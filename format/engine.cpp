// SPDX-License-Identifier: Apache-2.0
// The format engine: walks the format through the parse-state tables, hands
// each directive to its conversion family, pads and stores the converted text
// through the output window, and terminates the output.
#include "engine.h"

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "kel_format.h"

namespace kel {
namespace {

constexpr size_t MaxEngineCount = 0x7fffffff;
// Largest value that one more decimal digit may extend (21474836 * 10 + 9
// is the largest width or precision that digits can give).
constexpr int32_t DigitLimit = 21474836;
// Lowest "*" width and highest "*" precision accepted.
constexpr int32_t LowestStarWidth = -214748360;
constexpr int32_t HighestStarPrecision = 214748360;
// Room for the multibyte form of one wide character.
constexpr int WideScratchSize = 17;
// UTF-8 text is converted into runs of up to this many bytes.
constexpr size_t WideChunkBytes = 256;
// Printable ASCII in wide text is gathered into runs of this many bytes.
constexpr int WideAsciiChunk = 64;

// True when every byte other than "%" leads from `state` to Literal, so that
// a run of such bytes is plain text stored one byte after the other.
constexpr bool OnlyPercentLeaves(ParseState state)
{
    for (int cls = 0; cls < CharClassCount; ++cls) {
        if (cls != PercentSign && StateTransitionTable[cls][state] != Literal) {
            return false;
        }
    }
    return CountClass(PercentSign) == 1 &&
           CharClassTable[static_cast<unsigned char>('%')] == PercentSign;
}
static_assert(OnlyPercentLeaves(Literal) && OnlyPercentLeaves(Conversion),
              "in plain text only a \"%\" opens a directive");
static_assert(StateTransitionTable[PercentSign][Literal] == Percent &&
                  StateTransitionTable[PercentSign][Conversion] == Percent,
              "a \"%\" in plain text opens a directive");

// The two parse tables folded into one at compile time: the new state for
// each current state and byte is StateTransitionTable[CharClassTable[byte]]
// [state], looked up in one step.
struct FoldedTransitions {
    uint8_t next[ParseStateCount][256];
    constexpr FoldedTransitions() : next{}
    {
        for (int state = 0; state < ParseStateCount; ++state) {
            for (int c = 0; c < 256; ++c) {
                next[state][c] = StateTransitionTable[CharClassTable[c]][state];
            }
        }
    }
};
constexpr FoldedTransitions NextState{};
constexpr bool AllStatesKnown()
{
    for (const auto &row : NextState.next) {
        for (uint8_t state : row) {
            if (state > Invalid) {
                return false;
            }
        }
    }
    return true;
}
static_assert(AllStatesKnown(), "every transition leads to a parse state");
constexpr uint8_t FoldedNext(ParseState state, char c)
{
    return NextState.next[state][static_cast<unsigned char>(c)];
}
static_assert(FoldedNext(Percent, 'd') == Conversion && FoldedNext(Width, '%') == Invalid &&
                  FoldedNext(Percent, '%') == Literal && FoldedNext(Literal, '%') == Percent,
              "folded transitions");

// Exactly the conversion characters have a family, and each of them ends a
// directive in every directive state.
constexpr bool FamiliesAreConversions()
{
    for (int c = 0; c < 256; ++c) {
        const bool family = FamilyOf(static_cast<unsigned char>(c)) != ConversionFamily::None;
        for (int state = Percent; state <= Length; ++state) {
            if (family != (NextState.next[state][c] == Conversion)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(FamiliesAreConversions(), "a byte with a family is a conversion character");

// Inside a directive a NUL leads to Invalid like any other byte of class Other.
constexpr bool OtherEndsDirective()
{
    for (int state = Percent; state <= Length; ++state) {
        if (StateTransitionTable[Other][state] != Invalid) {
            return false;
        }
    }
    return CharClassTable[0] == Other;
}
static_assert(OtherEndsDirective(), "a NUL inside a directive is malformed");

// Conversions that, right after the "%", go to a leaf of their family: with
// nothing between, the field is the text alone, so neither the record nor
// the emission step is needed to store it.
enum class Leaf : uint8_t {
    None,
    Int,     // "d" "i" "u"
    Long,    // "l": "ld", "lld", "lu" and the like, when "d" "i" "u" follows
    String,  // "s"
    Char,    // "c"
    Pointer, // "p"
};
struct LeafRow {
    const char *bytes;
    Leaf leaf;
    ConversionFamily family;  // the family whose leaf it is
};
constexpr LeafRow LeafRows[] = {
    {"diu", Leaf::Int, ConversionFamily::Integer},
    {"s", Leaf::String, ConversionFamily::Text},
    {"c", Leaf::Char, ConversionFamily::Text},
    {"p", Leaf::Pointer, ConversionFamily::Integer},
    {"l", Leaf::Long, ConversionFamily::None},  // a length modifier
};
struct LeafTable {
    Leaf leaf[256];
    bool consistent;  // each leaf byte a conversion of the leaf's family
};
constexpr LeafTable MakeLeafTable()
{
    LeafTable t{};
    t.consistent = true;
    for (const LeafRow &row : LeafRows) {
        for (const char *b = row.bytes; *b != '\0'; ++b) {
            const unsigned char u = static_cast<unsigned char>(*b);
            t.leaf[u] = row.leaf;
            if (FamilyOf(u) != row.family) {
                t.consistent = false;
            }
        }
    }
    return t;
}
constexpr LeafTable Leaves = MakeLeafTable();
static_assert(Leaves.consistent, "a leaf byte is a conversion of its family");

// The first "%" or the terminating NUL at or after p. The text between two
// directives is often a few bytes, so that many are looked at here before
// the C library's scan takes over.
constexpr int InlineScanBytes = 2;
inline const char *FindPercentOrEnd(const char *p)
{
    for (int i = 0; i < InlineScanBytes; ++i, ++p) {
        if (*p == '%' || *p == '\0') {
            return p;
        }
    }
#if defined(__GLIBC__) || (defined(__ANDROID_API__) && __ANDROID_API__ >= 24)
    return strchrnul(p, '%');
#else
    return p + std::strcspn(p, "%");
#endif
}

// Where the parser stands between directives: the next byte to read and
// the state that the last byte led to. Kept apart from FormatCall so that it
// lives in registers: stores of output bytes may alias anything in FormatCall.
struct ParsePoint {
    const char *pos;
    ParseState state;
};

// How a call ends, told by the output window and the parse state.
enum class Outcome {
    Fits,   // the whole output and its NUL are in the buffer
    Cut,    // the output needed the whole buffer or more
    Error,  // malformed format, value out of range, unconvertible character
};

Outcome OutcomeOf(const OutputWindow &out, ParseState state)
{
    const bool stopped = out.Stopped() || (state != Literal && state != Conversion);
    if (!stopped) {
        // Exactly maxCount characters leave no room for the NUL: a cut.
        return out.remaining > 0 ? Outcome::Fits : Outcome::Cut;
    }
    return out.RanOut() ? Outcome::Cut : Outcome::Error;
}

// Stores the plain text [p, end), which holds no "%" and no NUL, in blocks
// that a 32-bit count can describe.
void StoreLiteralRun(OutputWindow &out, const char *p, const char *end)
{
    constexpr size_t MaxBlock = 0x40000000;
    size_t left = static_cast<size_t>(end - p);
    while (left > MaxBlock && !out.Stopped()) {
        out.PutRun(p, static_cast<int32_t>(MaxBlock));
        p += MaxBlock;
        left -= MaxBlock;
    }
    if (!out.Stopped()) {
        out.PutRun(p, static_cast<int32_t>(left));
    }
}

// A flag character; one that follows width digits ("%5-3d") makes the
// directive other than plain.
void ActFlags(ConversionSpec &s, ParseState prevState, unsigned char c)
{
    switch (c) {
    case ' ': s.flags |= FlagSpace; break;
    case '#': s.flags |= FlagAlt; break;
    case '+': s.flags |= FlagPlus; break;
    case '-': s.flags |= FlagLeft; break;
    case '0': s.flags |= FlagZero; break;
    default: break;
    }
    if (prevState == Width) {
        s.plain = false;
        s.flagAfterWidth = true;
    }
}

// Appends one decimal digit to *value; false, leaving it, when the value is
// already too large (or, after a negative "*" precision, too small) to take it.
inline bool AppendDigit(int32_t *value, unsigned char c)
{
    if (*value > DigitLimit || *value < -DigitLimit) {
        return false;
    }
    *value = *value * 10 + (c - '0');
    return true;
}

// False when the width is out of range.
inline bool ActWidth(FormatCall &call, ParseState prevState, unsigned char c)
{
    ConversionSpec &s = call.spec;
    s.widthFromArg = 0;
    if (c == '*') {
        int32_t w = va_arg(call.args, int);
        s.widthFromArg = 1;
        s.stars |= StarWidth;
        s.plain = false;
        if (w < 0) {
            if (w < LowestStarWidth) {
                return false;
            }
            s.flags |= FlagLeft;
            w = -w;
        }
        s.fieldWidth = w;
        return true;
    }
    if (prevState != Width) {
        s.fieldWidth = 0;
    }
    return AppendDigit(&s.fieldWidth, c);
}

// False when the precision is out of range.
inline bool ActPrecision(FormatCall &call, unsigned char c)
{
    ConversionSpec &s = call.spec;
    s.precisionFromArg = 0;
    if (c == '*') {
        int32_t p = va_arg(call.args, int);
        s.precisionFromArg = 1;
        s.stars |= StarPrecision;
        s.plain = false;
        if (p > HighestStarPrecision) {
            return false;
        }
        s.precision = p < 0 ? -1 : p;
        return true;
    }
    return AppendDigit(&s.precision, c);
}

// "I" is followed by "64", "32" or an integer conversion; anything else makes
// the "I" plain text and the parse goes on at the next byte as literal text.
void ActLengthI(FormatCall &call, OutputWindow &out, const char *&p, ParseState &state)
{
    ConversionSpec &s = call.spec;
    s.flags |= SizeInt64;
    const char *next = p + 1;
    if (next[0] == '6' && next[1] == '4') {
        p += 2;
    } else if (next[0] == '3' && next[1] == '2') {
        p += 2;
        s.flags &= ~SizeInt64;
    } else if (next[0] == 'X' || next[0] == 'd' || next[0] == 'i' || next[0] == 'o' ||
               next[0] == 'u' || next[0] == 'x') {
        // The next byte is read as the conversion.
    } else {
        out.PutChar('I');
        state = Literal;
    }
}

void ActLength(FormatCall &call, OutputWindow &out, const char *&p, ParseState &state,
               unsigned char c)
{
    ConversionSpec &s = call.spec;
    s.plain = false;
    if (s.modifiers == 0) {
        s.modifiers = p - s.start;
    }
    switch (c) {
    case 'h':
        if (p[1] == 'h') {
            ++p;
            s.flags |= SizeChar;
        } else {
            s.flags |= SizeShort;
        }
        break;
    case 'l':
        if (p[1] == 'l') {
            ++p;
            s.flags |= SizeLongLong;
        } else {
            s.flags |= SizeLong;
        }
        break;
    case 'L':
    case 'q': s.flags |= SizeLongDouble | SizeLongLong; break;
    case 'j': s.flags |= SizeIntmax; break;
    case 'z':
    case 'Z': s.flags |= SizeSizeT; break;
    case 't': s.flags |= SizePtrdiff; break;
    case 'w': s.flags |= WideText; break;
    case 'I': ActLengthI(call, out, p, state); break;
    default: break;  // "N": accepted and ignored
    }
}

// Stores the multibyte form of one wide character, continuing `state`. False
// when the call is over: the character has no multibyte form (an error, not
// a lack of room: `remaining` is left alone), or the destination is full. A
// character that the character set stores as no bytes (or holds back for the
// next one) stores nothing and is no error.
bool EmitWideChar(OutputWindow &out, wchar_t wc, std::mbstate_t *state)
{
    char scratch[WideScratchSize] = {};
    const int n = WideToMultibyte(scratch, wc, state);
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
    const int n = WideToMultibyte(scratch, L'\0', state);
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
// Kept out of line, so that its chunks stay out of the engine's frame and the
// narrow fields' code around it stays as it is.
__attribute__((noinline)) void EmitWideText(OutputWindow &out, const wchar_t *wide,
                                            int32_t length)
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

// The emission step for a field that does not fit whole, or of wide text:
// part by part, each up to its first failed store. The window is the
// caller's copy, so that the engine's own stays in registers.
__attribute__((noinline)) void EmitFieldByParts(OutputWindow &out, const char *text, int32_t textLen,
                                                bool wide, const char prefix[2], int32_t prefixLen,
                                                int32_t padding, uint32_t fill)
{
    if (fill == 0) {
        out.PutFill(' ', padding);
    }
    for (int32_t i = 0; i < prefixLen && !out.Stopped(); ++i) {
        out.PutChar(prefix[i]);
    }
    if (fill == FlagZero && !out.Stopped()) {
        out.PutFill('0', padding);
    }
    if (!out.Stopped()) {
        if (wide) {
            EmitWideText(out, reinterpret_cast<const wchar_t *>(text), textLen);
        } else {
            out.PutRun(text, textLen);
        }
    }
    if ((fill & FlagLeft) != 0 && !out.Stopped()) {
        out.PutFill(' ', padding);
    }
}

// The emission step: stores the field of the directive just converted as
// spaces, prefix, zeros, text, spaces ("-" wins over "0"). The padding is
// counted in characters, wide ones included. A narrow field that fits whole
// is stored without a check per part; any other goes part by part.
inline void EmitField(const ConversionSpec &s, OutputWindow &out)
{
    // Read once: the stores below may alias any byte of the record.
    const char *const text = s.text;
    const int32_t textLen = s.textLen;
    const int32_t prefixLen = s.prefixLen;
    // A prefix of one or two characters: its first and its last.
    const char prefixFirst = s.prefix[0];
    const char prefixLast = prefixLen == 2 ? s.prefix[1] : prefixFirst;
    const int32_t padding = s.fieldWidth - prefixLen - textLen;
    const uint32_t fill = s.flags & (FlagLeft | FlagZero);
    const bool wide = s.textIsWide != 0;
    // None of these sums wraps as unsigned: the field is the larger of the
    // width and prefix + text, and `remaining` is not negative while the
    // output goes on.
    const int32_t pad = padding > 0 ? padding : 0;
    const uint32_t need =
        static_cast<uint32_t>(prefixLen) + static_cast<uint32_t>(textLen) + static_cast<uint32_t>(pad);
    if (wide || static_cast<uint32_t>(out.remaining) < need) {
        const char prefix[2] = {prefixFirst, prefixLast};
        OutputWindow w = out;
        EmitFieldByParts(w, text, textLen, wide, prefix, prefixLen, padding, fill);
        out = w;
        return;
    }
    char *d = out.cursor;
    if (pad == 0) {  // the most common field: no fill
        if (prefixLen > 0) {
            d[0] = prefixFirst;
            d[prefixLen - 1] = prefixLast;
            d += prefixLen;
        }
        if (textLen > 0) {
            d = CopyBytes(d, text, textLen);
        }
        out.Commit(d);
        return;
    }
    if (fill == 0) {
        d = FillBytes(d, ' ', pad);
    }
    if (prefixLen > 0) {
        d[0] = prefixFirst;
        d[prefixLen - 1] = prefixLast;
        d += prefixLen;
    }
    if (fill == FlagZero) {
        d = FillBytes(d, '0', pad);
    }
    if (textLen > 0) {
        d = CopyBytes(d, text, textLen);
    }
    if ((fill & FlagLeft) != 0) {
        d = FillBytes(d, ' ', pad);
    }
    out.Commit(d);
}

// The conversion character at `p` completes the directive: its family
// converts it into the field, which the emission step stores. The
// floating-point family stores its own text, through the call's window.
inline void ActConversion(FormatCall &call, OutputWindow &out, const char *p, unsigned char c)
{
    ConversionSpec &s = call.spec;
    s.conv = static_cast<char>(c);
    s.length = p - s.start + 1;
    call.pos = p;
    switch (FamilyOf(c)) {
    case ConversionFamily::Float:
        call.out = out;
        ConvertFloat(call, s.conv);
        out = call.out;
        return;
    case ConversionFamily::Text:
        ConvertText(call, s.conv);
        break;
    case ConversionFamily::Integer:
        ConvertInteger(call, s.conv);
        break;
    case ConversionFamily::None:
        __builtin_unreachable();  // Bytes.consistent: every conversion byte has a family
    }
    EmitField(s, out);  // integers and text cannot fail
}

// A directive of the leaf `leaf` right after the "%" at at.pos, stored by the
// leaf when the window has room for it (a leaf that cannot fail needs room
// for its longest text); at.pos is then left after it. False, having taken
// nothing, when the directive goes the general way instead.
inline bool TakeLeaf(FormatCall &call, OutputWindow &out, ParsePoint &at, Leaf leaf)
{
    // Tested in the order of how common the leaves are.
    const char *p = at.pos;
    if (leaf == Leaf::Int) {
        if (out.remaining < PlainIntRoom) {
            return false;  // the general path stores it by parts
        }
        out.Commit(StorePlainInt(out.cursor, p[1], call.args));
    } else if (leaf == Leaf::String) {
        const PlainText text = TakePlainString(call);
        out.PutRun(text.text, text.length);
    } else if (leaf == Leaf::Char) {
        out.PutChar(TakePlainChar(call));
    } else if (leaf == Leaf::Pointer) {
        if (out.remaining < PlainPointerRoom) {
            return false;
        }
        out.Commit(StorePlainPointer(out.cursor, call.args));
    } else {  // Leaf::Long: "l" or "ll" before the conversion, either reads 64 bits
        const char *conv = p[2] == 'l' ? p + 3 : p + 2;
        if (Leaves.leaf[static_cast<unsigned char>(*conv)] != Leaf::Int || out.remaining < PlainInt64Room) {
            return false;
        }
        out.Commit(StorePlainInt64(out.cursor, *conv, call.args));
        at = {conv + 1, Conversion};
        return true;
    }
    at = {p + 2, Conversion};
    return true;
}

// Runs one directive through the tables, from its "%" at at.pos to the byte
// that leaves the directive states (a conversion, the second "%" of "%%", or
// an "I" that turns out to be text); at.pos is left on the byte after it.
// False when the call is over: a malformed directive, a failed store or a
// conversion error. A NUL inside the directive is of class Other, which every
// directive state sends to Invalid, so the format ending inside a directive
// fails the call here.
inline bool RunDirective(FormatCall &call, OutputWindow &out, ParsePoint &at)
{
    const char *p = at.pos;
    const Leaf leaf = Leaves.leaf[static_cast<unsigned char>(p[1])];
    if (leaf != Leaf::None && TakeLeaf(call, out, at, leaf)) {
        return !out.Stopped();
    }
    call.spec.Begin(p);
    // A conversion character right after the "%" ("%d", "%s") completes the
    // directive at once, as the Percent column of the table says; any other
    // byte walks the table.
    unsigned char c = static_cast<unsigned char>(*++p);
    if (FamilyOf(c) == ConversionFamily::None) {
        ParseState state = static_cast<ParseState>(FoldedNext(at.state, '%'));
        for (;;) {
            const ParseState prevState = state;
            state = static_cast<ParseState>(NextState.next[prevState][c]);
            bool inRange = true;
            switch (state) {
            case Flags: ActFlags(call.spec, prevState, c); break;
            case Width: inRange = ActWidth(call, prevState, c); break;
            case Dot: call.spec.precision = 0; break;
            case Precision: inRange = ActPrecision(call, c); break;
            case Length:
                ActLength(call, out, p, state, c);
                if (state == Literal) {
                    at = {p + 1, Literal};
                    return !out.Stopped();
                }
                break;
            case Conversion: break;
            case Literal:  // the second "%" of "%%"
                out.PutChar(static_cast<char>(c));
                at = {p + 1, Literal};
                return !out.Stopped();
            case Percent:  // only plain text leads to Percent
            case Invalid:
                out.Fail();
                at = {p, prevState};
                return false;
            default:
                __builtin_unreachable();  // AllStatesKnown
            }
            if (state == Conversion) {
                break;
            }
            if (!inRange) {
                out.Fail();
                at = {p + 1, state};
                return false;
            }
            c = static_cast<unsigned char>(*++p);
        }
    }
    ActConversion(call, out, p, c);
    at = {p + 1, Conversion};
    return !out.Stopped();
}

// Ends the output: NUL after a complete output, after the cut text, or at the
// start of the buffer for an error.
int Terminate(const OutputWindow &out, ParseState state, char *dest, size_t maxCount)
{
    switch (OutcomeOf(out, state)) {
    case Outcome::Fits:
        *out.cursor = '\0';
        return out.charCount;
    case Outcome::Cut:
        dest[maxCount - 1] = '\0';
        return -2;
    case Outcome::Error:
        break;
    }
    dest[0] = '\0';
    return -1;
}

}  // namespace

// The engine behind the entry points, which have checked its arguments.
// The output window is a local of its own, held in registers: only the
// floating-point family and the emission of a field by parts see it, each
// through a copy handed over and taken back.
int FormatBounded(char *dest, size_t maxCount, const char *format, va_list argList)
{
    FormatCall call;  // each directive starts its record afresh (ConversionSpec::Begin)
    OutputWindow out{dest, static_cast<int32_t>(maxCount), 0};
    va_copy(call.args, argList);

    // Between directives the state is Literal or Conversion.
    ParsePoint at{format, Literal};
    while (*at.pos != '\0') {
        if (*at.pos != '%') {
            // Plain text up to the next "%": each of these bytes would lead to
            // Literal and be stored by PutChar, so the run is stored as one.
            const char *end = FindPercentOrEnd(at.pos + 1);
            if (end - at.pos == 1) {
                out.PutChar(*at.pos);  // often a single separator between directives
            } else {
                StoreLiteralRun(out, at.pos, end);
            }
            at = {end, Literal};
            if (out.Stopped() || *at.pos == '\0') {
                break;
            }
        }
        if (!RunDirective(call, out, at)) {
            break;
        }
    }
    va_end(call.args);
    return Terminate(out, at.state, dest, maxCount);
}

}  // namespace kel

extern "C" int KelVsnprintfImpl(char *dest, size_t maxCount, const char *format, va_list argList)
{
    if (dest == nullptr || format == nullptr || maxCount < 1 || maxCount > kel::MaxEngineCount) {
        return -1;
    }
    return kel::FormatBounded(dest, maxCount, format, argList);
}
