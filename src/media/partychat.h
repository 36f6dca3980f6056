#pragma once

#include <memory>

namespace QVN {
namespace Platform {

class AudioManager;
class HttpClient;
class PlatformIntegration;
class RequestProcessor;
class RtcBase;
class SkeinApiAccessInterface;

// Party voice chat of one Context; built by Context::Initialize when the back end supports it.
// Every pointer is owned by the Context and outlives it.
class PartyChat {
public:
    PartyChat(HttpClient* httpClient, RequestProcessor* requestProcessor,
              SkeinApiAccessInterface* skeinApiAccess, std::shared_ptr<RtcBase> rtcBase,
              AudioManager* audioManager, PlatformIntegration* platform)
        : httpClient_(httpClient),
          requestProcessor_(requestProcessor),
          skeinApiAccess_(skeinApiAccess),
          rtcBase_(std::move(rtcBase)),
          audioManager_(audioManager),
          platform_(platform) {}
    virtual ~PartyChat() = default;
    PartyChat(const PartyChat&) = delete;
    PartyChat& operator=(const PartyChat&) = delete;

private:
    HttpClient* httpClient_;
    RequestProcessor* requestProcessor_;
    SkeinApiAccessInterface* skeinApiAccess_;
    std::shared_ptr<RtcBase> rtcBase_;
    AudioManager* audioManager_;
    PlatformIntegration* platform_;
};

}  // namespace Platform
}  // namespace QVN
