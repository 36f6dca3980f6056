// The texts of signalling: session descriptions, candidate lines, JSON, URIs and lists.

#include "sdp.h"

#include <glib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace quiven {
namespace p2p {
namespace detail {

// These functions turn signalling text into values and back, and keep no state between calls.
// Missing or malformed input gives an empty result or false rather than an exception where the
// text is parsed by hand. The descriptions are read line by line for the few attributes needed,
// and a candidate line is accepted only if every token passes its check.
std::vector<std::string> SplitList(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string UriEscape(const char* text) {
    // No reserved character is exempted and non-ASCII bytes are escaped too, so "a/b" becomes
    // "a%2Fb" and the result fits inside a single URI component. Null gives an empty string.
    gchar* escaped = g_uri_escape_string(text ? text : "", nullptr, FALSE);
    std::string out(escaped);
    g_free(escaped);
    return out;
}

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool ParseJson(const char* text, Json::Value* out) {
    if (!text) return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    const size_t n = strlen(text);
    // The reader also accepts other roots, such as the array [1], so the type is tested as well.
    // In that case the result is false although out has been overwritten.
    return reader->parse(text, text + n, out, &errors) && out->isObject();
}

DescribedStreams StreamsOf(const std::string& sdp) {
    DescribedStreams out;
    std::istringstream in(sdp);
    std::string line, mid, stream, kind;
    // Files the section just read. emplace keeps the first stream of a kind, while a repeated
    // section id takes the latest: with audio sections naming s1 and then s2, the audio entry
    // stays s1.
    auto flush = [&] {
        if (!stream.empty()) {
            out.streams.insert(stream);
            if (!mid.empty()) out.streamByMid[mid] = stream;
            out.streamByKind.emplace(kind, stream);
        }
        mid.clear();
        stream.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("m=", 0) == 0) {
            // Has to come before kind changes, since the finished section is filed under its old
            // kind.
            flush();
            kind = line.substr(
                2, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 2);
        } else if (line.rfind("a=mid:", 0) == 0) {
            mid = line.substr(6);
        } else if (line.rfind("a=msid:", 0) == 0 && stream.empty()) {
            // For "a=msid:s1 t1" the space is at 9, so two characters from 7 give "s1". Later msid
            // lines of the same section are ignored.
            stream = line.substr(
                7, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 7);
        }
    }
    flush();
    return out;
}

std::string FirstMsidStream(const std::string& sdp) {
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("a=msid:", 0) != 0) continue;
        std::string stream = line.substr(7);
        // getline leaves the carriage return of a CRLF ending in place, so it ends the name just
        // as a space does.
        const size_t end = stream.find_first_of(" \r");
        return end == std::string::npos ? stream : stream.substr(0, end);
    }
    return std::string();
}

bool IsCandidateLine(const std::string& text) {
    std::string line = text.rfind("a=", 0) == 0 ? text.substr(2) : text;
    if (line.rfind("candidate:", 0) != 0) return false;
    line = line.substr(10);
    std::vector<std::string> tokens;
    size_t at = 0;
    // The bound includes the end of the text so that a trailing space yields one more, empty token
    // and is refused; with a strict bound it would pass unnoticed.
    while (at <= line.size()) {
        const size_t space = line.find(' ', at);
        const size_t end = space == std::string::npos ? line.size() : space;
        if (end == at) return false;  // empty token: a doubled, leading or trailing space
        tokens.push_back(line.substr(at, end - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    // The length limit is what keeps the later atoi calls within range: five digits reach 99999 at
    // most. The ten-digit field is only checked for its form, not converted.
    auto digits = [](const std::string& t, size_t most) {
        return !t.empty() && t.size() <= most &&
               t.find_first_not_of("0123456789") == std::string::npos;
    };
    auto iceChars = [](const std::string& t) {
        if (t.empty() || t.size() > 32) return false;
        for (char c : t)
            if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
        return true;
    };
    auto printable = [](const std::string& t) {
        for (char c : t)
            if (c <= ' ' || c > '~') return false;
        return true;
    };
    // Eight fixed tokens run up to the candidate type, and the rest are name and value pairs, so
    // the count is even: a raddr and an rport pair make twelve. This also makes the indexed reads
    // below valid.
    if (tokens.size() < 8 || tokens.size() % 2 != 0) return false;
    const std::string& type = tokens[7];
    if (!iceChars(tokens[0]) || !digits(tokens[1], 3) || atoi(tokens[1].c_str()) < 1 ||
        atoi(tokens[1].c_str()) > 256 || !printable(tokens[2]) || !digits(tokens[3], 10) ||
        !printable(tokens[4]) || !digits(tokens[5], 5) || atoi(tokens[5].c_str()) > 65535 ||
        tokens[6] != "typ" ||
        (type != "host" && type != "srflx" && type != "prflx" && type != "relay"))
        return false;
    // Unknown extension names pass as long as they are printable; only the value of rport is held
    // to the range of a port.
    for (size_t i = 8; i < tokens.size(); i += 2) {
        if (!printable(tokens[i]) || !printable(tokens[i + 1])) return false;
        if (tokens[i] == "rport" &&
            (!digits(tokens[i + 1], 5) || atoi(tokens[i + 1].c_str()) > 65535))
            return false;
    }
    return true;
}

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
