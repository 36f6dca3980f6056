/*
 * Builds replies and reads query parameters for the call handlers; Ok, Fail and Success all render
 * through Write, so their bodies share one compact JSON form.
 */
#include "replies.h"

#include <cctype>
#include <exception>

namespace WebApiStandin {

std::string Write(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

Reply Ok(const Json::Value& body) {
    return Reply{200, Write(body)};
}

Reply Fail(int status, int code, const std::string& message) {
    Json::Value error(Json::objectValue);
    error["message"] = message;
    error["type"] = "OAuthException";
    error["code"] = code;
    error["error_user_msg"] = "";
    Json::Value body(Json::objectValue);
    body["error"] = error;
    return Reply{status, Write(body)};
}

Reply Success() {
    Json::Value body(Json::objectValue);
    body["success"] = true;
    return Ok(body);
}

std::string Param(const Call& call, const char* name) {
    auto it = call.query.find(name);
    return it == call.query.end() ? std::string() : it->second;
}

bool HasParam(const Call& call, const char* name) {
    return call.query.count(name) != 0;
}

uint64_t ParseId(const std::string& text) {
    // stoull would accept leading spaces and signs, hence the digit test. Twenty digits can still
    // overflow: 99999999999999999999 gets past this check, makes stoull throw and ends as 0.
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    try {
        return std::stoull(text);
    } catch (const std::exception&) {
        return 0;
    }
}

std::string PercentEncode(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 127 valid for isalnum and usable as table indexes; '/'
    // is 0x2F and becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace WebApiStandin
