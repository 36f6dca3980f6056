#include "http/useragentbuilder.h"

#include <sstream>
#include <utility>

namespace QVN {
namespace Platform {

const char* const kUserAgentBase = "QVNPlatform/1.42.0.0";

namespace {

const char* const kAppIdKey = "ZVAN";
const char* const kPlatformKey = "PLATFORM";
const char* const kEngineKey = "ENGINE";

// The keys the text carries, in the order they are written: the application first, then the
// back end and the engine.
const char* const kApplicationKeys[] = {kAppIdKey};
const char* const kEnvironmentKeys[] = {kPlatformKey, kEngineKey};

}  // namespace

void UserAgentBuilder::SetBase(std::string base) {
    base_ = std::move(base);
}

void UserAgentBuilder::SetPlatform(std::string platform) {
    values_[kPlatformKey] = std::move(platform);
}

void UserAgentBuilder::SetAppId(std::string appId) {
    values_[kAppIdKey] = std::move(appId);
}

void UserAgentBuilder::SetEngine(std::string engine) {
    values_[kEngineKey] = std::move(engine);
}

std::string UserAgentBuilder::Build() const {
    std::ostringstream out;
    auto writePair = [&](const char* key) {
        auto it = values_.find(key);
        out << key << "/" << (it != values_.end() ? it->second : std::string()) << ";";
    };
    out << base_ << " [";
    for (const char* key : kApplicationKeys) writePair(key);
    for (const char* key : kEnvironmentKeys) writePair(key);
    out << "]";
    return out.str();
}

}  // namespace Platform
}  // namespace QVN
