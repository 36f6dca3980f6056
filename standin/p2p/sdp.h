#pragma once

// The texts of signalling: session descriptions, candidate lines, JSON, URIs and lists.

#include <json/json.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quiven {
namespace p2p {
namespace detail {

// The items of a comma-separated list (empty ones left out); none for null.
std::vector<std::string> SplitList(const char* text);

std::string UriEscape(const char* text);
std::string CompactJson(const Json::Value& value);
// Whether `text` is a JSON object; it is read into `out`.
bool ParseJson(const char* text, Json::Value* out);

// The stream id of the first "a=msid:<stream> <track>" line of `sdp`; empty without one.
std::string FirstMsidStream(const std::string& sdp);

// The streams of a session description: each media section's "a=mid" and the stream id of its
// "a=msid:<stream> <track>" line.
struct DescribedStreams {
    std::map<std::string, std::string> streamByMid;
    std::map<std::string, std::string> streamByKind;  // the first of each media kind
    std::set<std::string> streams;
};

DescribedStreams StreamsOf(const std::string& sdp);

// Whether `text` is an ICE candidate line: "candidate:<foundation> <component> <transport>
// <priority> <address> <port> typ <type>" and then name-value pairs (an "a=" in front allowed).
// The engine trusts its tokens: a line that falls short trips assertions inside it.
bool IsCandidateLine(const std::string& text);

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
