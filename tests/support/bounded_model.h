// SPDX-License-Identifier: Apache-2.0
// What each formatting entry point returns and leaves in its destination for
// a given size, worked out from what the same format produces with unlimited
// room. Shared by the guard-page bounds test and the fuzzers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace kel_model {

enum class Entry { Engine, SnprintfS, VSnprintfS, Truncated, VTruncated };

inline const char *EntryName(Entry e)
{
    switch (e) {
    case Entry::Engine: return "KelVsnprintfImpl";
    case Entry::SnprintfS: return "snprintf_s";
    case Entry::VSnprintfS: return "vsnprintf_s";
    case Entry::Truncated: return "snprintf_truncated_s";
    case Entry::VTruncated: return "vsnprintf_truncated_s";
    }
    return "?";
}

// What one format produces with unlimited room: the whole output
// (failed = false), or the characters stored before the call failed
// (failed = true). A stream known only in part (longer than any size under
// test) is held as its first characters with failed = false.
struct Reference {
    bool failed = false;
    std::string stream;
};

// Result and destination image of one call; bytes the call must not touch
// hold `fill`.
struct Outcome {
    int result = 0;
    std::string image;
};

// The engine with maxCount `m` (1 or more) on a destination of `size` bytes:
// a whole output that leaves room for the NUL returns its count; an output of
// m characters or more keeps m - 1 of them and returns -2; a failure reached
// with every earlier character stored returns -1 with dest[0] set to NUL over
// what was stored.
inline Outcome EngineModel(const Reference &ref, size_t m, size_t size, char fill)
{
    Outcome o{0, std::string(size, fill)};
    const std::string &s = ref.stream;
    if (s.size() >= m + (ref.failed ? 1 : 0)) {
        o.image.replace(0, m - 1, s, 0, m - 1);
        o.image[m - 1] = '\0';
        o.result = -2;
    } else if (!ref.failed) {
        o.image.replace(0, s.size(), s);
        o.image[s.size()] = '\0';
        o.result = static_cast<int>(s.size());
    } else {
        o.image.replace(0, s.size(), s);
        o.image[0] = '\0';
        o.result = -1;
    }
    return o;
}

// `size` is maxCount for the engine and destMax for the other entry points;
// `count` matters to snprintf_s and vsnprintf_s only. Valid arguments only
// (1 <= size <= 0x7fffffff, count <= 0x7ffffffe).
inline Outcome Expected(const Reference &ref, Entry e, size_t size, size_t count, char fill)
{
    switch (e) {
    case Entry::Engine: return EngineModel(ref, size, size, fill);
    case Entry::SnprintfS:
    case Entry::VSnprintfS:
        if (count < size) {
            // The count is the limit: a cut output keeps `count` characters.
            Outcome o = EngineModel(ref, count + 1, size, fill);
            o.result = o.result >= 0 ? o.result : -1;
            return o;
        } else {
            // The buffer is the limit: a cut output leaves an empty string.
            Outcome o = EngineModel(ref, size, size, fill);
            if (o.result < 0) {
                o.image[0] = '\0';
                o.result = -1;
            }
            return o;
        }
    case Entry::Truncated:
    case Entry::VTruncated: {
        Outcome o = EngineModel(ref, size, size, fill);
        if (o.result == -2) {
            o.result = static_cast<int>(size - 1);
        }
        return o;
    }
    }
    return {};
}

// Index one past the last byte of buf[0..n) that differs from `fill`.
inline size_t TouchedEnd(const char *buf, size_t n, char fill)
{
    while (n > 0 && buf[n - 1] == fill) {
        --n;
    }
    return n;
}

// Builds the reference of a format from a runner of the engine:
// run(dest, maxCount, format) -> result. A failed call leaves a NUL in
// dest[0] over the first character it stored, so the characters stored
// before the failure are found by running the format behind one extra
// literal byte (which changes nothing else), with two different fills to
// tell stored bytes from untouched ones. `scratch` must hold `big` bytes.
// Returns false with a reason when the runs do not agree.
template <typename Run>
bool MakeReference(Run run, const std::string &format, char *scratch, size_t big, Reference *ref,
                   std::string *why)
{
    std::memset(scratch, 0x5a, big);
    const int n = run(scratch, big, format.c_str());
    if (n >= 0 || n == -2) {
        // -2: longer than the scratch; its first big - 1 characters are known.
        ref->failed = false;
        ref->stream.assign(scratch, n >= 0 ? static_cast<size_t>(n) : big - 1);
        return true;
    }
    if (n != -1) {
        *why = "engine returned " + std::to_string(n);
        return false;
    }
    const std::string shifted = "X" + format;
    size_t end = 0;
    for (char fill : {'\x5a', '\xa5'}) {
        std::memset(scratch, static_cast<unsigned char>(fill), big);
        const int m = run(scratch, big, shifted.c_str());
        if (m == -2) {
            // Fails only after more characters than any size under test.
            ref->failed = false;
            ref->stream.assign(scratch + 1, big - 2);
            return true;
        }
        if (m != -1 || scratch[0] != '\0') {
            *why = "the format behind one more byte gave " + std::to_string(m);
            return false;
        }
        const size_t e = TouchedEnd(scratch, big, fill);
        end = e > end ? e : end;
    }
    ref->failed = true;
    ref->stream = end > 1 ? std::string(scratch + 1, end - 1) : std::string();
    return true;
}

}  // namespace kel_model
