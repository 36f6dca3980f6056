#pragma once

// The log lines of the model accessors, formatted as LogCapture::Texts() gives them, and the
// rows of the null-handle tables.

#include <cctype>
#include <string>

// The tag of an accessor's lines: its source file, "qvn_leaderboardentry" for
// qvn_LeaderboardEntry_GetRank.
inline std::string AccessorTag(const std::string& name) {
    size_t begin = name.find('_') + 1;
    std::string tag = "qvn_" + name.substr(begin, name.find('_', begin) - begin);
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tag;
}

inline std::string NullHandleLine(const std::string& name) {
    return AccessorTag(name) + ": " + name + ": got a null handle, returning a zero value";
}

inline std::string OutOfRangeLine(const std::string& name) {
    return AccessorTag(name) + ": " + name +
           ": caught an std::exception: invalid vector<T> subscript";
}

// A null-handle row: calls the accessor with a null handle (and a zero index or key) and says
// whether it gave the zero value of its result.
template <class R>
inline bool IsZero(R value) {
    return value == R{};
}

template <class R, class H>
inline bool CallWithNull(R (*accessor)(H)) {
    return IsZero(accessor(nullptr));
}

template <class R, class H, class I>
inline bool CallWithNull(R (*accessor)(H, I)) {
    return IsZero(accessor(nullptr, I{}));
}

struct NullRow {
    const char* name;
    bool (*callReturnsZero)();
};

#define NULL_ROW(accessor)                                \
    NullRow {                                             \
#accessor, [] { return CallWithNull(&accessor); } \
    }
