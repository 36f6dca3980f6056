#include "base/json.h"

#include <exception>
#include <memory>
#include <sstream>

namespace QVN {
namespace Platform {

namespace {

const Json::CharReaderBuilder& ReaderBuilder() {
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = true;
        b["allowComments"] = true;
        b["strictRoot"] = false;
        b["failIfExtra"] = false;
        return b;
    }();
    return builder;
}

const Json::StreamWriterBuilder& CompactWriterBuilder() {
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    return builder;
}

}  // namespace

bool ParseJson(const char* begin, const char* end, Json::Value& out) {
    std::unique_ptr<Json::CharReader> reader(ReaderBuilder().newCharReader());
    std::string errors;
    try {
        return reader->parse(begin, end, &out, &errors);
    } catch (const std::exception&) {
        // The reader throws instead of failing on some inputs (nesting beyond its depth limit):
        // a reply from the network must never take down the thread that reads it.
        out = Json::Value();
        return false;
    }
}

bool ParseJson(const std::string& text, Json::Value& out) {
    return ParseJson(text.data(), text.data() + text.size(), out);
}

std::string WriteJsonCompact(const Json::Value& value) {
    return Json::writeString(CompactWriterBuilder(), value);
}

std::string StyledJson(const Json::Value& value) {
    return value.toStyledString();
}

}  // namespace Platform
}  // namespace QVN
