/*
 * Checks the arguments of a pair setter, builds one owned pair and moves it to the end of the
 * caller's list. The appenders for the three value types share the key check. A refused call logs
 * its reason and leaves the list as it was, and a key already in the list is not looked for, so
 * repeats are kept.
 */
#pragma once

// Appending to the pair lists of the options records, with the null-argument lines every pair
// setter shares ("<export>: key was null, ignoring", "<export>: value was null, ignoring").

#include "base/log.h"
#include "runtime/optionsrecords.h"

namespace QVN {
namespace Platform {

inline bool PairKeyPresent(const char* sourceFile, const char* exportName, const char* key) {
    if (key != nullptr) return true;
    Log(sourceFile, "%s: key was null, ignoring", exportName);
    return false;
}

inline void AppendStringPair(const char* sourceFile, const char* exportName,
                             OwnedKeyValuePairs& pairs, const char* key, const char* value) {
    if (!PairKeyPresent(sourceFile, exportName, key)) return;
    // Tested before the pair is built, since text cannot be copied from a null pointer. An empty
    // string is a valid value and is appended.
    if (value == nullptr) {
        Log(sourceFile, "%s: value was null, ignoring", exportName);
        return;
    }
    OwnedKeyValuePair pair;
    pair.key = key;
    pair.valueType = qvnKeyValuePairType_String;
    pair.stringValue = value;
    pairs.push_back(std::move(pair));
}

inline void AppendIntPair(const char* sourceFile, const char* exportName, OwnedKeyValuePairs& pairs,
                          const char* key, int32_t value) {
    if (!PairKeyPresent(sourceFile, exportName, key)) return;
    OwnedKeyValuePair pair;
    pair.key = key;
    // The tag tells a reader which value member counts, so it must match the member set next.
    pair.valueType = qvnKeyValuePairType_Integer;
    pair.intValue = value;
    pairs.push_back(std::move(pair));
}

inline void AppendDoublePair(const char* sourceFile, const char* exportName,
                             OwnedKeyValuePairs& pairs, const char* key, double value) {
    if (!PairKeyPresent(sourceFile, exportName, key)) return;
    OwnedKeyValuePair pair;
    pair.key = key;
    pair.valueType = qvnKeyValuePairType_Double;
    pair.doubleValue = value;
    pairs.push_back(std::move(pair));
}

}  // namespace Platform
}  // namespace QVN
