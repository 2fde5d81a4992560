// SPDX-License-Identifier: Apache-2.0
// The format engine: walks the format through the parse-state tables, stores
// the plain text between directives, hands each directive to its conversion
// family, which stores its field, and terminates the output.
#include "engine.h"

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "conversions.h"
#include "convert_float.h"
#include "convert_int.h"
#include "convert_text.h"
#include "kel_format.h"
#include "parse_tables.h"

namespace kel {
namespace {

constexpr size_t MaxEngineCount = 0x7fffffff;
// Largest value that one more decimal digit may extend (21474836 * 10 + 9
// is the largest width or precision that digits can give).
constexpr int32_t DigitLimit = 21474836;
// Lowest "*" width and highest "*" precision accepted.
constexpr int32_t LowestStarWidth = -214748360;
constexpr int32_t HighestStarPrecision = 214748360;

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
    // cppcheck-suppress constVariable ; row is a const reference already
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

// The first "%" or the terminating NUL at or after p. The first InlineBytes
// are looked at here before the C library's scan takes over: text between
// two directives is often a few bytes (a separator, " id=", " light = "),
// for which the call costs more than the scan, while the text that opens a
// format is often a whole message, for which each byte looked at here is
// time lost.
// On AArch64 the text after a directive is handed to the C library as soon:
// there each byte looked at here is four instructions, more than the
// library's scan of a short text costs (log_line: 591 -> 635 instructions a
// call under qemu with 16 bytes).
constexpr int LeadingScanBytes = 2;
#if defined(__aarch64__)
constexpr int BetweenScanBytes = LeadingScanBytes;
#else
constexpr int BetweenScanBytes = 16;
#endif
template <int InlineBytes>
inline const char *FindPercentOrEnd(const char *p)
{
    for (int i = 0; i < InlineBytes; ++i, ++p) {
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
void ActFlags(Directive &s, ParseState prevState, unsigned char c)
{
    s.flags |= FlagBitOf(static_cast<char>(c));
    if (prevState == Width) {
        s.text.plain = false;
        s.text.flagAfterWidth = true;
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
inline bool ActWidth(Directive &s, va_list &args, ParseState prevState, unsigned char c)
{
    s.text.widthFromArg = 0;
    if (c == '*') {
        int32_t w = va_arg(args, int);
        s.text.widthFromArg = 1;
        s.text.stars |= StarWidth;
        s.text.plain = false;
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
inline bool ActPrecision(Directive &s, va_list &args, unsigned char c)
{
    s.text.precisionFromArg = 0;
    if (c == '*') {
        int32_t p = va_arg(args, int);
        s.text.precisionFromArg = 1;
        s.text.stars |= StarPrecision;
        s.text.plain = false;
        if (p > HighestStarPrecision) {
            return false;
        }
        s.precision = p < 0 ? -1 : p;
        return true;
    }
    return AppendDigit(&s.precision, c);
}

// A directive made of flag characters, width digits, and "." with precision
// digits, in that order, up to its conversion character at the returned
// place (the directive starts at `p`, the byte after its "%"): its flags,
// width and precision are stored in `s`, whose other fields keep their
// defaults, as the walk of the tables would leave them. Null, with `s` left
// as it is, for any other directive, and for digits that the walk would
// find out of range. A byte is looked at without the state that the one
// before it led to, so the bytes do not wait for each other's table lookup.
inline const char *ReadPlainDirective(Directive &s, const char *p)
{
    uint32_t flags = 0;
    for (uint32_t bit; (bit = FlagBitOf(*p)) != 0; ++p) {
        flags |= bit;
    }
    int32_t width = 0;
    for (unsigned d; (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10 && width <= DigitLimit;
         ++p) {
        width = width * 10 + static_cast<int32_t>(d);
    }
    int32_t precision = -1;
    if (*p == '.') {
        precision = 0;
        for (unsigned d; (d = static_cast<unsigned char>(*++p) - unsigned{'0'}) < 10 &&
                         precision <= DigitLimit;) {
            precision = precision * 10 + static_cast<int32_t>(d);
        }
    }
    if (FamilyOf(static_cast<unsigned char>(*p)) == ConversionFamily::None) {
        return nullptr;
    }
    s.flags = flags;
    s.fieldWidth = width;
    s.precision = precision;
    return p;
}

// ReadPlainDirective reads what the tables say of these bytes: flag
// characters (FlagBits) lead from the "%" and from flags to Flags, digits to
// Width after them and in it ("0" only in it, being a flag before), "." to
// Dot, digits after it to Precision, and a conversion character from any of
// these states to Conversion.
constexpr bool PlainReadFollowsTables()
{
    const ParseState before[] = {Percent, Flags, Width, Dot, Precision};
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool digit = c >= '0' && c <= '9';
        if (FlagBitOf(c) != 0 && (FoldedNext(Percent, c) != Flags || FoldedNext(Flags, c) != Flags)) {
            return false;
        }
        if (digit && c != '0' &&
            (FoldedNext(Percent, c) != Width || FoldedNext(Flags, c) != Width)) {
            return false;
        }
        if (digit && (FoldedNext(Width, c) != Width || FoldedNext(Dot, c) != Precision ||
                      FoldedNext(Precision, c) != Precision)) {
            return false;
        }
        for (ParseState state : before) {
            if (c == '.' && state <= Width && FoldedNext(state, c) != Dot) {
                return false;
            }
            if (FamilyOf(static_cast<unsigned char>(b)) != ConversionFamily::None &&
                FoldedNext(state, c) != Conversion) {
                return false;
            }
        }
    }
    return true;
}
static_assert(PlainReadFollowsTables(), "the straight read of a plain directive agrees with the tables");

// Whether "I" may stand right before the conversion `c`: the integer
// conversions other than "p".
constexpr bool TakesSizeI(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return FamilyOf(u) == ConversionFamily::Integer && !IntegerFormOf(u).pointer;
}
static_assert(TakesSizeI('X') && TakesSizeI('o') && !TakesSizeI('p') && !TakesSizeI('s'),
              "\"I\" before a conversion");

// "I" is followed by "64", "32" or an integer conversion; anything else makes
// the "I" plain text and the parse goes on at the next byte as literal text.
void ActLengthI(Directive &s, OutputWindow &out, const char *&p, ParseState &state)
{
    s.flags |= SizeInt64;
    const char *next = p + 1;
    if (next[0] == '6' && next[1] == '4') {
        p += 2;
    } else if (next[0] == '3' && next[1] == '2') {
        p += 2;
        s.flags &= ~SizeInt64;
    } else if (TakesSizeI(next[0])) {
        // The next byte is read as the conversion.
    } else {
        out.PutChar('I');
        state = Literal;
    }
}

void ActLength(Directive &s, OutputWindow &out, const char *&p, ParseState &state, unsigned char c)
{
    s.text.plain = false;
    if (s.text.modifiers == 0) {
        s.text.modifiers = p - s.text.start;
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
    case 'I': ActLengthI(s, out, p, state); break;
    default: break;  // "N": accepted and ignored
    }
    s.size = IntSizeOf(s.flags);
}

// The conversion character at `p` completes the directive: its family
// converts it and stores its field. Forced inline, as RunDirective is: the
// compiler's own limits otherwise put it out of line, and the call and the
// spilled window cost the walked directives ("%5d", "%-10s") more than the
// code saved.
inline __attribute__((always_inline)) void ActConversion(FormatCall &call, OutputWindow &out,
                                                         Directive &s, const char *p, unsigned char c)
{
    const char conv = static_cast<char>(c);
    switch (FamilyOf(c)) {
    case ConversionFamily::Integer: out = ConvertInteger(call, out, s, conv); return;
    case ConversionFamily::Text: out = ConvertText(call, out, s, conv); return;
    case ConversionFamily::Float: out = ConvertFloat(call, out, s, p); return;
    case ConversionFamily::None: break;
    }
    __builtin_unreachable();  // Bytes.consistent: every conversion byte has a family
}

static_assert(sizeof(long) == sizeof(long long) && (SizeLong & Arg64Mask) != 0 &&
                  (SizeLongLong & Arg64Mask) != 0,
              "\"l\" and \"ll\" read the same 64 bits");
static_assert(StateTransitionTable[LengthChar][Length] == Length, "\"l\" after \"l\"");
static_assert(StateTransitionTable[LengthChar][Percent] == Length, "\"l\" after the \"%\"");

// Runs one directive through the tables, from its "%" at at.pos to the byte
// that leaves the directive states (a conversion, the second "%" of "%%", or
// an "I" that turns out to be text); at.pos is left on the byte after it.
// False when the call is over: a malformed directive, a failed store or a
// conversion error. A NUL inside the directive is of class Other, which every
// directive state sends to Invalid, so the format ending inside a directive
// fails the call here.
inline __attribute__((always_inline)) bool RunDirective(FormatCall &call, OutputWindow &out,
                                                        ParsePoint &at)
{
    const char *p = at.pos + 1;
    unsigned char c = static_cast<unsigned char>(*p);
    // A conversion character right after the "%" ("%d", "%s") completes the
    // directive at once, as the Percent column of the table says. An integer
    // or text conversion is then handed a ready-made record, with nothing to
    // fill; a floating-point one the record with its directive's text.
    ConversionFamily family = FamilyOf(c);
    if (family == ConversionFamily::Integer || family == ConversionFamily::Text) {
        out = family == ConversionFamily::Integer
                  ? ConvertInteger(call, out, BareDirective, static_cast<char>(c))
                  : ConvertText(call, out, BareDirective, static_cast<char>(c));
        at = {p + 1, Conversion};
        return !out.Stopped();
    }
    // "%l" or "%ll", read as ActLength reads them: the record that it would
    // leave is ready-made (ReadyRecords). An integer conversion after it
    // ("%ld", "%llu") is handed the record of "l", since a long and a long
    // long both read 64 bits, as a constant that folds into the converter,
    // before the walk's record is made; before anything else the walk goes
    // on from Length with the record of the modifier.
    const LeadingSize size = c != 'l' ? NoSize : p[1] == 'l' ? SizeLL : SizeL;
    if (size != NoSize) {
        const unsigned char conv = static_cast<unsigned char>(p[size]);
        if (__builtin_expect(FamilyOf(conv) == ConversionFamily::Integer, 1)) {
            out = ConvertInteger(call, out, ReadyRecords[SizeL], static_cast<char>(conv));
            at = {p + size + 1, Conversion};
            return !out.Stopped();
        }
    }
    Directive s;  // every field from its default but the "%"
    s.text.start = at.pos;
    ParseState state = static_cast<ParseState>(FoldedNext(at.state, '%'));
    if (size != NoSize) {
        p += size;
        c = static_cast<unsigned char>(*p);
        family = FamilyOf(c);
        // What the record of the modifier holds beyond the defaults.
        const Directive &ready = ReadyRecords[size];
        s.flags = ready.flags;
        s.size = ready.size;
        s.text.plain = ready.text.plain;
        s.text.modifiers = ready.text.modifiers;
        state = Length;
    } else if (family == ConversionFamily::None) {
        // Flags, width digits and a precision of digits before the
        // conversion ("%-12s", "%#06x", "%.3f") are read straight; the parse
        // tables walk any other directive from its "%".
        const char *conversion = ReadPlainDirective(s, p);
        if (conversion != nullptr) {
            p = conversion;
            c = static_cast<unsigned char>(*p);
            family = FamilyOf(c);
        }
    }
    // Any other byte walks the table.
    if (family == ConversionFamily::None) {
        // The first transition is taken here and each next one at the end
        // of the loop, so that both entries (from Percent, and from Length
        // after "l" or "ll") meet at the action.
        ParseState prevState = state;
        state = static_cast<ParseState>(NextState.next[prevState][c]);
        for (;;) {
            bool inRange = true;
            switch (state) {
            case Flags: ActFlags(s, prevState, c); break;
            case Width: inRange = ActWidth(s, *call.args, prevState, c); break;
            case Dot: s.precision = 0; break;
            case Precision: inRange = ActPrecision(s, *call.args, c); break;
            case Length:
                ActLength(s, out, p, state, c);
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
            prevState = state;
            state = static_cast<ParseState>(NextState.next[prevState][c]);
        }
    }
    ActConversion(call, out, s, p, c);
    at = {p + 1, Conversion};
    return !out.Stopped();
}

// Ends an output that fits: its NUL, and its length as the result.
inline int EndFitting(const OutputWindow &out, const char *dest)
{
    *out.cursor = '\0';
    return static_cast<int>(out.cursor - dest);
}

// Ends the output: NUL after a complete output, after the cut text, or at the
// start of the buffer for an error.
int Terminate(const OutputWindow &out, ParseState state, char *dest, size_t maxCount)
{
    switch (OutcomeOf(out, state)) {
    case Outcome::Fits: return EndFitting(out, dest);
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
// The output window is a local of its own, apart from FormatCall: the
// families store through it, and between directives it stays in registers.
int FormatBounded(char *dest, size_t maxCount, const char *format, va_list *args)
{
    FormatCall call;
    call.args = args;
    OutputWindow out{dest, static_cast<int64_t>(maxCount)};

    // Between directives the state is Literal or Conversion.
    ParsePoint at{format, Literal};
    while (*at.pos != '\0') {
        if (*at.pos != '%') {
            // Plain text up to the next "%": each of these bytes would lead to
            // Literal and be stored by PutChar, so the run is stored as one.
            // The text after a directive is looked at longer before the C
            // library's scan (FindPercentOrEnd).
            const char *end;
            if constexpr (BetweenScanBytes == LeadingScanBytes) {
                end = FindPercentOrEnd<LeadingScanBytes>(at.pos + 1);
            } else {
                end = at.state == Conversion ? FindPercentOrEnd<BetweenScanBytes>(at.pos + 1)
                                             : FindPercentOrEnd<LeadingScanBytes>(at.pos + 1);
            }
            const ptrdiff_t n = end - at.pos;
            if (n == 1) {
                out.PutChar(*at.pos);  // often a single separator between directives
            } else if (*end == '\0' && n < out.remaining) {
                // Text that ends the format and fits with its NUL (a fixed
                // message, the tail of a line) completes the output: copied
                // and ended here, without the window's update and Terminate.
                std::memcpy(out.cursor, at.pos, static_cast<size_t>(n));
                out.cursor += n;
                return EndFitting(out, dest);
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
    return Terminate(out, at.state, dest, maxCount);
}

}  // namespace kel

extern "C" int KelVsnprintfImpl(char *dest, size_t maxCount, const char *format, va_list argList)
{
    if (dest == nullptr || format == nullptr || maxCount < 1 || maxCount > kel::MaxEngineCount) {
        return -1;
    }
    return kel::FormatBounded(dest, maxCount, format, kel::ListOf(argList));
}
