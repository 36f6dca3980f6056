#pragma once

#include <memory>

namespace QVN {
namespace Platform {

class AudioManager;
class RequestProcessor;
class RtcBase;

// Live-video sessions of one Context; built by Context::Initialize.
class LiveVideo {
public:
    LiveVideo(AudioManager* audioManager, std::shared_ptr<RtcBase> rtcBase,
              RequestProcessor* requestProcessor)
        : audioManager_(audioManager),
          rtcBase_(std::move(rtcBase)),
          requestProcessor_(requestProcessor) {}
    virtual ~LiveVideo() = default;
    LiveVideo(const LiveVideo&) = delete;
    LiveVideo& operator=(const LiveVideo&) = delete;

private:
    AudioManager* audioManager_;
    std::shared_ptr<RtcBase> rtcBase_;
    RequestProcessor* requestProcessor_;
};

}  // namespace Platform
}  // namespace QVN
