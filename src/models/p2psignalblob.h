#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace QVN {
namespace Platform {

// A peer's signalling message as a push notification carries it: who sent it and its text.
//
// Unlike the other records this parse logs nothing: a value that is not an object, a
// "sender_id" or "blob" that is not a string, or a "sender_id" that is not the decimal text of
// an unsigned 64-bit number all give false with the record untouched, and the push handler
// reports the notification. Nothing is thrown.
struct P2PSignalBlob {
    uint64_t sender_id_ = 0;
    std::string blob_;

    static const char* TypeName() { return "P2PSignalBlob"; }
    bool deserialize(const Json::Value& value);
};

}  // namespace Platform
}  // namespace QVN
