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
// Printable ASCII in wide text is gathered into runs of this many bytes.
constexpr int WideAsciiChunk = 64;

// Family of each conversion character (only ConversionChar bytes are looked up).
enum ConversionFamily : uint8_t { FamilyInteger = 0, FamilyText = 1, FamilyFloat = 2 };
constexpr struct FamilyTable {
    uint8_t family[256];
    constexpr FamilyTable() : family{}
    {
        for (const char *c = "cCsS"; *c != '\0'; ++c) {
            family[static_cast<unsigned char>(*c)] = FamilyText;
        }
        for (const char *c = "eEfFgG"; *c != '\0'; ++c) {
            family[static_cast<unsigned char>(*c)] = FamilyFloat;
        }
    }
    constexpr uint8_t operator[](unsigned char c) const { return family[c]; }
} ConversionFamilyTable;
static_assert(ConversionFamilyTable['d'] == FamilyInteger &&
                  ConversionFamilyTable['p'] == FamilyInteger &&
                  ConversionFamilyTable['S'] == FamilyText &&
                  ConversionFamilyTable['G'] == FamilyFloat,
              "conversion families");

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

// The first "%" or the terminating NUL at or after p. The text between two
// directives is often a byte or two, so a few bytes are looked at here
// before the C library's scan takes over.
inline const char *FindPercentOrEnd(const char *p)
{
    for (int i = 0; i < 2; ++i, ++p) {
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

// Where the parser stands: the byte under it, the state that byte led to and
// the state before it. Kept apart from FormatCall so that it lives in
// registers: stores of output bytes may alias anything in FormatCall.
struct ParsePoint {
    const char *pos;
    ParseState state;
    ParseState prevState;
};

void Fail(FormatCall &call) { call.out.charCount = -1; }

void ActLiteral(FormatCall &call, unsigned char c) { call.out.PutChar(static_cast<char>(c)); }

// Stores the plain text [p, end), which holds no "%" and no NUL, in blocks
// that a 32-bit count can describe.
void StoreLiteralRun(FormatCall &call, const char *p, const char *end)
{
    constexpr size_t MaxBlock = 0x40000000;
    size_t left = static_cast<size_t>(end - p);
    while (left > MaxBlock && call.out.charCount >= 0) {
        call.out.PutRun(p, static_cast<int32_t>(MaxBlock));
        p += MaxBlock;
        left -= MaxBlock;
    }
    if (call.out.charCount >= 0) {
        call.out.PutRun(p, static_cast<int32_t>(left));
    }
}

void ActPercent(FormatCall &call)
{
    ConversionSpec &s = call.spec;
    s.flags = 0;
    s.fieldWidth = 0;
    s.precision = -1;
    s.widthFromArg = 0;
    s.precisionFromArg = 0;
    s.textLen = 0;
    s.textIsWide = 0;
    s.prefixLen = 0;
}

void ActFlags(FormatCall &call, unsigned char c)
{
    switch (c) {
    case ' ': call.spec.flags |= FlagSpace; break;
    case '#': call.spec.flags |= FlagAlt; break;
    case '+': call.spec.flags |= FlagPlus; break;
    case '-': call.spec.flags |= FlagLeft; break;
    case '0': call.spec.flags |= FlagZero; break;
    default: break;
    }
}

// Appends one decimal digit to *value, failing the call when the value is
// already too large (or, after a negative "*" precision, too small) to take it.
void AppendDigit(FormatCall &call, int32_t *value, unsigned char c)
{
    if (*value > DigitLimit || *value < -DigitLimit) {
        Fail(call);
        return;
    }
    *value = *value * 10 + (c - '0');
}

void ActWidth(FormatCall &call, ParseState prevState, unsigned char c)
{
    ConversionSpec &s = call.spec;
    s.widthFromArg = 0;
    if (c == '*') {
        int32_t w = va_arg(call.args, int);
        s.widthFromArg = 1;
        if (w < 0) {
            if (w < LowestStarWidth) {
                Fail(call);
                return;
            }
            s.flags |= FlagLeft;
            w = -w;
        }
        s.fieldWidth = w;
        return;
    }
    if (prevState != Width) {
        s.fieldWidth = 0;
    }
    AppendDigit(call, &s.fieldWidth, c);
}

void ActPrecision(FormatCall &call, unsigned char c)
{
    ConversionSpec &s = call.spec;
    s.precisionFromArg = 0;
    if (c == '*') {
        int32_t p = va_arg(call.args, int);
        s.precisionFromArg = 1;
        if (p > HighestStarPrecision) {
            Fail(call);
            return;
        }
        s.precision = p < 0 ? -1 : p;
        return;
    }
    AppendDigit(call, &s.precision, c);
}

// "I" is followed by "64", "32" or an integer conversion; anything else makes
// the "I" plain text and the parse goes on at the next byte as literal text.
void ActLengthI(FormatCall &call, ParsePoint &at)
{
    ConversionSpec &s = call.spec;
    s.flags |= SizeInt64;
    const char *next = at.pos + 1;
    if (next[0] == '6' && next[1] == '4') {
        at.pos += 2;
    } else if (next[0] == '3' && next[1] == '2') {
        at.pos += 2;
        s.flags &= ~SizeInt64;
    } else if (next[0] == 'X' || next[0] == 'd' || next[0] == 'i' || next[0] == 'o' ||
               next[0] == 'u' || next[0] == 'x') {
        // The next byte is read as the conversion.
    } else {
        call.out.PutChar('I');
        at.state = Literal;
    }
}

void ActLength(FormatCall &call, ParsePoint &at, unsigned char c)
{
    ConversionSpec &s = call.spec;
    switch (c) {
    case 'h':
        if (at.pos[1] == 'h') {
            ++at.pos;
            s.flags |= SizeChar;
        } else {
            s.flags |= SizeShort;
        }
        break;
    case 'l':
        if (at.pos[1] == 'l') {
            ++at.pos;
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
    case 'I': ActLengthI(call, at); break;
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
        out.charCount = -1;
        return false;
    }
    out.PutRun(scratch, n);
    return out.charCount >= 0;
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
        out.charCount = -1;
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

// Wide text, one character after the other, from a conversion state of its
// own that starts clean and is finished at the end of the text, so that
// nothing passes between texts, calls or threads. Where the character set
// stores printable ASCII as the same bytes (UTF-8 and the C locale among
// them), runs of such characters are stored as one; every other character
// goes through wcrtomb. The stores are the same bytes in the same order as
// one wcrtomb per character, and a conversion failure is met at the same
// point.
void EmitWideText(FormatCall &call)
{
    const ConversionSpec &s = call.spec;
    OutputWindow &out = call.out;
    // Read once: the stores below may alias any byte of the record.
    const wchar_t *wide = reinterpret_cast<const wchar_t *>(s.text);
    const int32_t length = s.textLen;
    const ErrnoKeeper keepErrno;  // wcrtomb sets EILSEQ for a character it cannot convert
    const bool asciiRuns = AsciiIsItsOwnByte();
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
        if (out.charCount < 0) {
            return;
        }
    }
    if (!asciiRuns) {
        FinishWideText(out, &state);  // the character sets of the shortcut hold nothing back
    }
}

// Stores one field: spaces, prefix, zeros, text, spaces. "-" wins over "0".
void EmitField(FormatCall &call)
{
    ConversionSpec &s = call.spec;
    OutputWindow &out = call.out;
    s.padding = s.fieldWidth - s.prefixLen - s.textLen;
    if (s.padding <= 0 && !s.textIsWide) {
        // Nothing to pad: the prefix, then the text.
        if (s.prefixLen != 0) {
            out.PutRun(s.prefix, s.prefixLen);
            if (out.charCount < 0) {
                return;
            }
        }
        out.PutRun(s.text, s.textLen);
        return;
    }
    const bool left = (s.flags & FlagLeft) != 0;
    const bool zero = (s.flags & FlagZero) != 0;
    if (!left && !zero) {
        out.PutFill(' ', s.padding);
    }
    if (out.charCount >= 0) {
        out.PutRun(s.prefix, s.prefixLen);
    }
    if (zero && !left && out.charCount >= 0) {
        out.PutFill('0', s.padding);
    }
    if (out.charCount >= 0) {
        if (s.textIsWide) {
            EmitWideText(call);
        } else {
            out.PutRun(s.text, s.textLen);
        }
    }
    if (left && out.charCount >= 0) {
        out.PutFill(' ', s.padding);
    }
}

void ActConversion(FormatCall &call, const ParsePoint &at, unsigned char c)
{
    const char conv = static_cast<char>(c);
    call.pos = at.pos;  // the floating-point conversion finds its directive from here
    switch (ConversionFamilyTable[c]) {
    case FamilyFloat:
        ConvertFloat(call, conv);  // stores its own text
        return;
    case FamilyText:
        ConvertText(call, conv);
        break;
    default:
        ConvertInteger(call, conv);
        break;
    }
    if (call.out.charCount >= 0) {
        EmitField(call);
    }
}

// Runs the action of the state just entered. False when the action may have
// failed the call or run out of room (charCount below zero); the actions of
// Percent, Flags and Dot store nothing and cannot fail.
bool RunAction(FormatCall &call, ParsePoint &at, unsigned char c)
{
    switch (at.state) {
    case Literal: ActLiteral(call, c); break;
    case Percent: ActPercent(call); return true;
    case Flags: ActFlags(call, c); return true;
    case Width: ActWidth(call, at.prevState, c); break;
    case Dot: call.spec.precision = 0; return true;
    case Precision: ActPrecision(call, c); break;
    case Length: ActLength(call, at, c); break;
    case Conversion: ActConversion(call, at, c); break;
    case Invalid: break;
    }
    return call.out.charCount >= 0;
}

// Runs one directive through the tables, from its "%" to the byte after the
// one that leaves the directive states (a conversion, the second "%" of
// "%%", or an "I" that turns out to be text). False when the call is over:
// a malformed directive, a failed store or a conversion error. A NUL inside
// the directive is of class Other, which every directive state sends to
// Invalid, so the format ending inside a directive fails the call here.
bool RunDirective(FormatCall &call, ParsePoint &at)
{
    do {
        const unsigned char c = static_cast<unsigned char>(*at.pos);
        const uint8_t next = NextState.next[at.state][c];
        if (next == Invalid) {
            call.out.charCount = -1;
            return false;
        }
        if (next > Conversion) {
            __builtin_unreachable();  // the tables hold no state beyond Invalid
        }
        at.prevState = at.state;
        at.state = static_cast<ParseState>(next);
        const bool goOn = RunAction(call, at, c);
        ++at.pos;
        if (!goOn) {
            return false;
        }
    } while (at.state != Literal && at.state != Conversion);
    return true;
}

// Ends the output: NUL after a complete output, after the cut text, or at the
// start of the buffer for an error.
int Terminate(FormatCall &call, ParseState state, char *dest, size_t maxCount)
{
    OutputWindow &out = call.out;
    if (state != Literal && state != Conversion) {
        out.charCount = -1;  // the format ended inside a directive
    }
    if (out.charCount >= 0) {
        if (out.remaining > 0) {
            *out.cursor = '\0';
            return out.charCount;
        }
        --out.remaining;  // exactly maxCount characters: no room for the NUL
    }
    if (out.remaining < 0) {
        dest[maxCount - 1] = '\0';
        return -2;
    }
    dest[0] = '\0';
    return -1;
}

}  // namespace
}  // namespace kel

extern "C" int KelVsnprintfImpl(char *dest, size_t maxCount, const char *format, va_list argList)
{
    using namespace kel;
    if (dest == nullptr || format == nullptr || maxCount < 1 || maxCount > MaxEngineCount) {
        return -1;
    }
    FormatCall call;
    // The record is cleared up to its work buffer. No conversion reads a byte
    // of the buffer that it has not written in the same directive, so the
    // buffer's contents cannot reach the output and clearing it would only
    // cost time.
    std::memset(&call.spec, 0, offsetof(ConversionSpec, workBuffer));
    call.spec.digits = UpperDigits;
    call.spec.radix = 10;
    call.out.cursor = dest;
    call.out.remaining = static_cast<int32_t>(maxCount);
    call.out.charCount = 0;
    call.pos = format;
    va_copy(call.args, argList);

    // Between directives the state is Literal or Conversion.
    ParsePoint at{format, Literal, Literal};
    while (*at.pos != '\0') {
        if (*at.pos != '%') {
            // Plain text up to the next "%": each of these bytes would lead to
            // Literal and be stored by PutChar, so the run is stored as one.
            const char *end = FindPercentOrEnd(at.pos + 1);
            StoreLiteralRun(call, at.pos, end);
            at.prevState = at.state;
            at.state = Literal;
            at.pos = end;
            if (call.out.charCount < 0 || *at.pos == '\0') {
                break;
            }
        }
        if (!RunDirective(call, at)) {
            break;
        }
    }
    va_end(call.args);
    return Terminate(call, at.state, dest, maxCount);
}
