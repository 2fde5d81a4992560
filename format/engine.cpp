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

void Fail(FormatCall &call) { call.out.charCount = -1; }

void ActLiteral(FormatCall &call, unsigned char c) { call.out.PutChar(static_cast<char>(c)); }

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

void ActWidth(FormatCall &call, unsigned char c)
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
    if (call.prevState != Width) {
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
void ActLengthI(FormatCall &call)
{
    ConversionSpec &s = call.spec;
    s.flags |= SizeInt64;
    const char *next = call.pos + 1;
    if (next[0] == '6' && next[1] == '4') {
        call.pos += 2;
    } else if (next[0] == '3' && next[1] == '2') {
        call.pos += 2;
        s.flags &= ~SizeInt64;
    } else if (next[0] == 'X' || next[0] == 'd' || next[0] == 'i' || next[0] == 'o' ||
               next[0] == 'u' || next[0] == 'x') {
        // The next byte is read as the conversion.
    } else {
        call.out.PutChar('I');
        call.state = Literal;
    }
}

void ActLength(FormatCall &call, unsigned char c)
{
    ConversionSpec &s = call.spec;
    switch (c) {
    case 'h':
        if (call.pos[1] == 'h') {
            ++call.pos;
            s.flags |= SizeChar;
        } else {
            s.flags |= SizeShort;
        }
        break;
    case 'l':
        if (call.pos[1] == 'l') {
            ++call.pos;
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
    case 'I': ActLengthI(call); break;
    default: break;  // "N": accepted and ignored
    }
}

void EmitWideText(FormatCall &call)
{
    const ConversionSpec &s = call.spec;
    OutputWindow &out = call.out;
    const wchar_t *wide = reinterpret_cast<const wchar_t *>(s.text);
    for (int32_t i = 0; i < s.textLen; ++i) {
        char scratch[WideScratchSize] = {};
        int n = WideToMultibyte(scratch, wide[i]);
        if (n < 1) {
            out.charCount = -1;  // an error, not a lack of room: remaining is left alone
            return;
        }
        for (int k = 0; k < n; ++k) {
            out.PutChar(scratch[k]);
            if (out.charCount < 0) {
                return;
            }
        }
    }
}

// Stores one field: spaces, prefix, zeros, text, spaces. "-" wins over "0".
void EmitField(FormatCall &call)
{
    ConversionSpec &s = call.spec;
    OutputWindow &out = call.out;
    s.padding = s.fieldWidth - s.prefixLen - s.textLen;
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

void ActConversion(FormatCall &call, unsigned char c)
{
    const char conv = static_cast<char>(c);
    switch (conv) {
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        ConvertFloat(call, conv);  // stores its own text
        return;
    case 'c': case 'C': case 's': case 'S':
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

void RunAction(FormatCall &call, unsigned char c)
{
    switch (call.state) {
    case Literal: ActLiteral(call, c); break;
    case Percent: ActPercent(call); break;
    case Flags: ActFlags(call, c); break;
    case Width: ActWidth(call, c); break;
    case Dot: call.spec.precision = 0; break;
    case Precision: ActPrecision(call, c); break;
    case Length: ActLength(call, c); break;
    case Conversion: ActConversion(call, c); break;
    case Invalid: break;
    }
}

// Ends the output: NUL after a complete output, after the cut text, or at the
// start of the buffer for an error.
int Terminate(FormatCall &call, char *dest, size_t maxCount)
{
    OutputWindow &out = call.out;
    if (call.state != Literal && call.state != Conversion) {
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
    std::memset(&call.spec, 0, sizeof(call.spec));
    call.spec.digits = UpperDigits;
    call.spec.radix = 10;
    call.out.cursor = dest;
    call.out.remaining = static_cast<int32_t>(maxCount);
    call.out.charCount = 0;
    call.state = Literal;
    call.prevState = Literal;
    va_copy(call.args, argList);

    const char *p = format;
    while (*p != '\0') {
        const unsigned char c = static_cast<unsigned char>(*p);
        const uint8_t next = StateTransitionTable[CharClassTable[c]][call.state];
        if (next == Invalid) {
            call.out.charCount = -1;
            break;
        }
        call.prevState = call.state;
        call.state = static_cast<ParseState>(next);
        call.pos = p;
        RunAction(call, c);
        p = call.pos + 1;
        if (call.out.charCount < 0) {
            break;
        }
    }
    va_end(call.args);
    return Terminate(call, dest, maxCount);
}
