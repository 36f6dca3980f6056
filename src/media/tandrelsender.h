#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "http/httpclient.h"
#include "models/tandrel.h"

namespace QVN {
namespace Platform {

class FunctionCallProcessor;
class SkeinApiAccessInterface;

// The signalling calls of a media session with the real-time connection service, on the
// resource "rtc/connections": join with an offer, fetch the session, update it with a new offer,
// hang up. Every operation only posts work and ends in exactly one callback call (on the HTTP
// client's completion thread), unless the sender is gone before its work ran. A sender must be
// owned by a shared pointer (std::bad_weak_ptr otherwise).
class TandrelSender : public std::enable_shared_from_this<TandrelSender> {
public:
    using JoinCallback = std::function<void(Result<TandrelJoinResponse>)>;
    using SessionCallback = std::function<void(Result<TandrelSession>)>;
    using HangupCallback = std::function<void(Result<TandrelHangupResponse>)>;

    virtual ~TandrelSender() = default;
    virtual void Join(const std::string& targetId, const std::string& offer,
                      JoinCallback callback) = 0;
    virtual void GetSession(const std::string& connectionId, SessionCallback callback) = 0;
    virtual void UpdateSession(const std::string& connectionId, const std::string& offer,
                               JoinCallback callback) = 0;
    virtual void Hangup(const std::string& connectionId, HangupCallback callback) = 0;
};

// One call's method and URL.
struct TandrelEndpoint {
    int32_t method = kHttpGet;  // HttpMethod
    std::string url;
};

// The four calls over an HttpClient. Query parameters go in ascending key order with escaped
// values; a POST carries an empty body. Failures reach the callback with the client's Error
// (displayable message cleared); a reply that does not parse as the call's record with code 1,
// "Failed to deserialize the response from Tandrel".
class SkeinApiTandrelSenderBase : public TandrelSender {
public:
    enum EndpointKind : int32_t { kJoin = 0, kGetSession = 1, kUpdateSession = 2, kHangup = 3 };

    void Join(const std::string& targetId, const std::string& offer,
              JoinCallback callback) override;
    void GetSession(const std::string& connectionId, SessionCallback callback) override;
    void UpdateSession(const std::string& connectionId, const std::string& offer,
                       JoinCallback callback) override;
    void Hangup(const std::string& connectionId, HangupCallback callback) override;

    virtual HttpClient* GetHttpClient() = 0;
    virtual std::string GetAccessToken() = 0;
    virtual FunctionCallProcessor* GetExecutor() = 0;
    // Join: `connectionId` is empty.
    virtual TandrelEndpoint GetEndpoint(int32_t kind, const std::string& connectionId) = 0;

private:
    template <class T>
    void Send(int32_t kind, const std::string& connectionId, HttpParams params,
              const char* requestName, std::function<void(Result<T>)> callback);
};

// The endpoints of a sender whose base URL ends where the resource begins: join at
// base + "rtc/connections", the other calls at base + the connection id (one escaped path
// segment, so that an id can never reach another resource).
TandrelEndpoint TandrelEndpointFor(const std::string& base, int32_t kind,
                                   const std::string& connectionId);

// The user agent of the senders that make their own HTTP client.
constexpr const char* kTandrelUserAgent = "QVNPlatform";

// The social network's web-API base URL (ends in "/v3.1/"; its host is a build setting).
std::string SocialApiBaseUrl();
// Tests aim the social senders at a local server; empty restores the built-in URL.
void SetSocialApiBaseUrlForTesting(const std::string& baseUrl);

// The social network's live-stream sender: its own HTTP client, the token it was given.
class ZvSkeinApiTandrelSender : public SkeinApiTandrelSenderBase {
public:
    ZvSkeinApiTandrelSender(std::string accessToken, const std::string& userAgent,
                            FunctionCallProcessor* executor);
    ~ZvSkeinApiTandrelSender() override;

    HttpClient* GetHttpClient() override { return httpClient_.get(); }
    std::string GetAccessToken() override { return accessToken_; }
    FunctionCallProcessor* GetExecutor() override { return executor_; }
    TandrelEndpoint GetEndpoint(int32_t kind, const std::string& connectionId) override;

private:
    std::unique_ptr<HttpClient> httpClient_;
    FunctionCallProcessor* executor_;
    std::string accessToken_;
};

// The casting sender: its own HTTP client, a base URL and token given by the host.
class CastingTandrelSender : public SkeinApiTandrelSenderBase {
public:
    CastingTandrelSender(std::string baseUrl, std::string accessToken, const std::string& userAgent,
                         FunctionCallProcessor* executor);
    ~CastingTandrelSender() override;

    HttpClient* GetHttpClient() override { return httpClient_.get(); }
    std::string GetAccessToken() override { return accessToken_; }
    FunctionCallProcessor* GetExecutor() override { return executor_; }
    TandrelEndpoint GetEndpoint(int32_t kind, const std::string& connectionId) override;

private:
    std::unique_ptr<HttpClient> httpClient_;
    std::string baseUrl_;
    std::string accessToken_;
    FunctionCallProcessor* executor_;
};

// The platform's own sender (party chat): a borrowed client, and the base URL and token read
// anew from the access object for every call.
class QuivenSkeinApiTandrelSender : public SkeinApiTandrelSenderBase {
public:
    QuivenSkeinApiTandrelSender(HttpClient* httpClient, FunctionCallProcessor* executor,
                                SkeinApiAccessInterface* access)
        : httpClient_(httpClient), executor_(executor), access_(access) {}

    HttpClient* GetHttpClient() override { return httpClient_; }
    std::string GetAccessToken() override;
    FunctionCallProcessor* GetExecutor() override { return executor_; }
    TandrelEndpoint GetEndpoint(int32_t kind, const std::string& connectionId) override;

private:
    HttpClient* httpClient_;
    FunctionCallProcessor* executor_;
    SkeinApiAccessInterface* access_;
};

// Makes the sender of one live-video set-up.
class TandrelSenderFactory {
public:
    virtual ~TandrelSenderFactory() = default;
    virtual std::shared_ptr<TandrelSender> CreateSender(FunctionCallProcessor* executor) = 0;
};

class ZvLiveSenderFactory : public TandrelSenderFactory {
public:
    explicit ZvLiveSenderFactory(std::string accessToken) : accessToken_(std::move(accessToken)) {}
    std::shared_ptr<TandrelSender> CreateSender(FunctionCallProcessor* executor) override;

private:
    std::string accessToken_;
};

class CastingSenderFactory : public TandrelSenderFactory {
public:
    CastingSenderFactory(std::string baseUrl, std::string accessToken)
        : baseUrl_(std::move(baseUrl)), accessToken_(std::move(accessToken)) {}
    std::shared_ptr<TandrelSender> CreateSender(FunctionCallProcessor* executor) override;

private:
    std::string baseUrl_;
    std::string accessToken_;
};

}  // namespace Platform
}  // namespace QVN
