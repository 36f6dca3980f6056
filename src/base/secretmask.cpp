#include "base/secretmask.h"

#include <cctype>
#include <cstddef>

#include "base/json.h"

namespace QVN {
namespace Platform {

const char kMaskedSecret[] = "***";

namespace {

const char* const kSecretWords[] = {"token",       "password",   "passwd",  "nonce",
                                    "secret",      "credential", "api_key", "apikey",
                                    "session_key", "sessionkey"};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding ("+" as space) of a query key, enough to recognise an escaped name.
std::string DecodeQueryKey(const std::string& key) {
    std::string out;
    out.reserve(key.size());
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c == '%' && i + 2 < key.size() && HexValue(key[i + 1]) >= 0 &&
            HexValue(key[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(key[i + 1]) * 16 + HexValue(key[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Skips white space and the comments the reader accepts ("/* ... */" and "// ..." to the end
// of the line), so a comment between a key and its colon does not hide the key.
size_t SkipSpaceAndComments(const std::string& text, size_t i) {
    for (;;) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i + 1 >= text.size() || text[i] != '/') return i;
        if (text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (text[i + 1] == '/') {
            size_t end = text.find('\n', i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            return i;
        }
    }
}

// Index just past the JSON string that starts with the quote at `start` (or the text's end).
size_t SkipString(const std::string& text, size_t start) {
    size_t i = start + 1;
    while (i < text.size()) {
        if (text[i] == '\\') {
            i += 2;
        } else if (text[i] == '"') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return text.size();
}

// Index just past the JSON value that starts at `start`: a string, an object or array (with
// everything nested in it), or a bare number or literal.
size_t SkipValue(const std::string& text, size_t start) {
    if (start >= text.size()) return start;
    char c = text[start];
    if (c == '"') return SkipString(text, start);
    if (c == '{' || c == '[') {
        int depth = 0;
        size_t i = start;
        while (i < text.size()) {
            char d = text[i];
            if (d == '"') {
                i = SkipString(text, i);
                continue;
            }
            if (d == '{' || d == '[') ++depth;
            if (d == '}' || d == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return text.size();
    }
    size_t i = start;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != ',' && text[i] != '}' &&
           text[i] != ']') {
        ++i;
    }
    return i;
}

}  // namespace

bool IsSecretName(const std::string& name) {
    std::string lower;
    lower.reserve(name.size());
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : kSecretWords) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

std::string MaskSecretsInQuery(const std::string& query) {
    std::string out;
    out.reserve(query.size());
    size_t pos = 0;
    for (;;) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && IsSecretName(DecodeQueryKey(pair.substr(0, eq)))) {
            out += pair.substr(0, eq + 1);
            out += kMaskedSecret;
        } else {
            out += pair;
        }
        if (amp == query.size()) break;
        out += '&';
        pos = amp + 1;
    }
    return out;
}

std::string MaskSecretsInUrl(const std::string& url) {
    size_t queryStart = url.find('?');
    if (queryStart == std::string::npos) return url;
    ++queryStart;
    size_t queryEnd = url.find('#', queryStart);
    if (queryEnd == std::string::npos) queryEnd = url.size();
    return url.substr(0, queryStart) +
           MaskSecretsInQuery(url.substr(queryStart, queryEnd - queryStart)) + url.substr(queryEnd);
}

std::string MaskSecretsInJson(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        size_t end = SkipString(text, i);
        std::string token = text.substr(i, end - i);
        out += token;
        i = end;
        // A key is a string followed by ":".
        size_t j = SkipSpaceAndComments(text, i);
        if (j >= text.size() || text[j] != ':') continue;
        std::string key = token.size() >= 2 ? token.substr(1, token.size() - 2) : token;
        if (key.find('\\') != std::string::npos) {
            // An escaped key ("\u0074oken") is judged by what it spells.
            Json::Value decoded;
            if (ParseJson(token, decoded) && decoded.isString()) key = decoded.asString();
        }
        if (!IsSecretName(key)) continue;
        j = SkipSpaceAndComments(text, j + 1);
        out += text.substr(i, j - i);
        if (j >= text.size()) {
            i = j;
            break;
        }
        size_t valueEnd = SkipValue(text, j);
        out += '"';
        out += kMaskedSecret;
        out += '"';
        i = valueEnd;
    }
    return out;
}

}  // namespace Platform
}  // namespace QVN
