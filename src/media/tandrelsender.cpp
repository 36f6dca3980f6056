/*
 * Turns the four signalling calls into HTTP requests and their replies into typed records or
 * errors. Each call names its kind and parameters and passes through Send, which works out the
 * endpoint on the caller's thread, then posts to the executor, where the token is read and the
 * request started. The reply is parsed in the HTTP client's completion callback. The concrete
 * senders differ in where the client, base URL, token and executor come from, and the factories
 * create them as shared pointers, which Send depends on.
 */
#include "media/tandrelsender.h"

#include <cctype>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "http/curlhttpclient.h"
#include "messages/deserialize.h"
#include "runtime/functioncallprocessor.h"
#include "standalonesettings_values.h"
#include "webapi/skeinapiaccess.h"

namespace QVN {
namespace Platform {

namespace {

// Guards the override below, which a test may change while another thread is building a URL.
std::mutex g_socialBaseMutex;
std::string g_socialBaseOverride;

// `text` as one URL path segment: unreserved characters as they are, every other byte
// percent-escaped.
std::string EscapePathSegment(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: std::isalnum is undefined for negative values other than EOF, and
    // a negative value would index outside the digit table.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // High half first, then low half: a slash is 0x2F, giving digits 2 and F, so the id
            // "a/b" becomes "a%2Fb" and stays one segment.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // "." and ".." would still name another resource.
    if (out == "." || out == "..") out = out == "." ? "%2E" : "%2E%2E";
    return out;
}

}  // namespace

std::string SocialApiBaseUrl() {
    std::lock_guard<std::mutex> lock(g_socialBaseMutex);
    if (!g_socialBaseOverride.empty()) return g_socialBaseOverride;
    return std::string(QVN_SETTING_SOCIAL_API_HOST_URL) + "/v3.1/";
}

// The override replaces the whole base, version part included, so it must end in a slash itself.
// Social senders that already exist follow it from their next call, because they ask for the base
// each time.
void SetSocialApiBaseUrlForTesting(const std::string& baseUrl) {
    std::lock_guard<std::mutex> lock(g_socialBaseMutex);
    g_socialBaseOverride = baseUrl;
}

// The three calls on an existing session share one URL and differ in the method. With base "b/"
// and id "12", fetching is a GET on "b/12" and updating a POST on it, while joining is a POST on
// "b/rtc/connections".
TandrelEndpoint TandrelEndpointFor(const std::string& base, int32_t kind,
                                   const std::string& connectionId) {
    switch (kind) {
        case SkeinApiTandrelSenderBase::kJoin:
            return {kHttpPost, base + "rtc/connections"};
        case SkeinApiTandrelSenderBase::kGetSession:
            return {kHttpGet, base + EscapePathSegment(connectionId)};
        case SkeinApiTandrelSenderBase::kUpdateSession:
            return {kHttpPost, base + EscapePathSegment(connectionId)};
        // Hangup lands here, and so would any kind without its own case: a new kind needs one, or
        // it is sent as a DELETE.
        default:
            return {kHttpDelete, base + EscapePathSegment(connectionId)};
    }
}

// The request name is captured as a bare pointer and used when the reply arrives, so it must be a
// string literal, as in the callers below.
template <class T>
void SkeinApiTandrelSenderBase::Send(int32_t kind, const std::string& connectionId,
                                     HttpParams params, const char* requestName,
                                     std::function<void(Result<T>)> callback) {
    TandrelEndpoint endpoint = GetEndpoint(kind, connectionId);
    std::weak_ptr<TandrelSender> weak = shared_from_this();
    GetExecutor()->Post(
        [weak, callback = std::move(callback), endpoint = std::move(endpoint),
         params = std::move(params), requestName] {
            std::shared_ptr<TandrelSender> self = weak.lock();
            if (!self) return;
            // The cast holds because the weak pointer was made from this same object, which is a
            // SkeinApiTandrelSenderBase.
            auto* sender = static_cast<SkeinApiTandrelSenderBase*>(self.get());
            HttpCall call(static_cast<HttpMethod>(endpoint.method), endpoint.url,
                          sender->GetAccessToken(), params, {}, false);
            // The completion callback captures the name and the caller's callback but not the
            // sender, so a reply can still be delivered after the sender is gone.
            sender->GetHttpClient()->ExecuteAsync(
                call, [requestName, callback](Result<std::string> reply) {
                    if (reply.error) {
                        Log(__FILE__, "Request `%s' failed: %s", requestName,
                            reply.error->message.c_str());
                        // The error code is kept, because TandrelConnection uses it to tell an
                        // unrecoverable refusal from an ordinary failure.
                        Error error = *reply.error;
                        error.displayableMessage.clear();
                        callback(Result<T>(std::move(error)));
                        return;
                    }
                    T record;
                    // A reply without a value is parsed as empty text, so the missing value is not
                    // dereferenced.
                    const std::string body = reply.value ? *reply.value : std::string();
                    if (!DeserializeObjectInner<T>(body.c_str(), &record, nullptr)) {
                        callback(Result<T>(Error(ErrorCode::LocalFailure,
                                                 "Failed to deserialize the response from Tandrel",
                                                 -1, "")));
                        return;
                    }
                    callback(Result<T>(std::move(record)));
                });
        },
        0);
}

// There is no session yet, so the id is empty and the join endpoint ignores it. The reply carries
// the id that the other three calls need.
void SkeinApiTandrelSenderBase::Join(const std::string& targetId, const std::string& offer,
                                     JoinCallback callback) {
    Send<TandrelJoinResponse>(kJoin, std::string(),
                              HttpParams{{"target_id", targetId}, {"offer_sdp", offer}}, "Join",
                              std::move(callback));
}

void SkeinApiTandrelSenderBase::GetSession(const std::string& connectionId,
                                           SessionCallback callback) {
    Send<TandrelSession>(kGetSession, connectionId, HttpParams{}, "GetSession",
                         std::move(callback));
}

// The target is not sent again, since the id in the URL already names the session.
void SkeinApiTandrelSenderBase::UpdateSession(const std::string& connectionId,
                                              const std::string& offer, JoinCallback callback) {
    Send<TandrelJoinResponse>(kUpdateSession, connectionId, HttpParams{{"offer_sdp", offer}},
                              "UpdateSession", std::move(callback));
}

void SkeinApiTandrelSenderBase::Hangup(const std::string& connectionId, HangupCallback callback) {
    Send<TandrelHangupResponse>(kHangup, connectionId, HttpParams{}, "Hangup", std::move(callback));
}

// The executor is borrowed as a plain pointer and must remain valid for as long as calls are made.
ZvSkeinApiTandrelSender::ZvSkeinApiTandrelSender(std::string accessToken,
                                                 const std::string& userAgent,
                                                 FunctionCallProcessor* executor)
    : httpClient_(std::make_unique<CurlHttpClient>(userAgent)),
      executor_(executor),
      accessToken_(std::move(accessToken)) {}

ZvSkeinApiTandrelSender::~ZvSkeinApiTandrelSender() = default;

TandrelEndpoint ZvSkeinApiTandrelSender::GetEndpoint(int32_t kind,
                                                     const std::string& connectionId) {
    return TandrelEndpointFor(SocialApiBaseUrl(), kind, connectionId);
}

CastingTandrelSender::CastingTandrelSender(std::string baseUrl, std::string accessToken,
                                           const std::string& userAgent,
                                           FunctionCallProcessor* executor)
    : httpClient_(std::make_unique<CurlHttpClient>(userAgent)),
      baseUrl_(std::move(baseUrl)),
      accessToken_(std::move(accessToken)),
      executor_(executor) {}

CastingTandrelSender::~CastingTandrelSender() = default;

// The host's base URL is used as given, without adding a slash, so it must already end in one.
TandrelEndpoint CastingTandrelSender::GetEndpoint(int32_t kind, const std::string& connectionId) {
    return TandrelEndpointFor(baseUrl_, kind, connectionId);
}

// Called from the work Send posts, so the token is the one current when the request starts, and
// the access object must still exist then.
std::string QuivenSkeinApiTandrelSender::GetAccessToken() {
    return access_->GetAccessToken();
}

TandrelEndpoint QuivenSkeinApiTandrelSender::GetEndpoint(int32_t kind,
                                                         const std::string& connectionId) {
    // The slash is added here because TandrelEndpointFor joins base and resource without a
    // separator.
    return TandrelEndpointFor(access_->GetBaseUrl() + "/", kind, connectionId);
}

// Each call makes a new sender with its own HTTP client, and the factory keeps its token for the
// next one.
std::shared_ptr<TandrelSender> ZvLiveSenderFactory::CreateSender(FunctionCallProcessor* executor) {
    return std::make_shared<ZvSkeinApiTandrelSender>(accessToken_, kTandrelUserAgent, executor);
}

std::shared_ptr<TandrelSender> CastingSenderFactory::CreateSender(FunctionCallProcessor* executor) {
    return std::make_shared<CastingTandrelSender>(baseUrl_, accessToken_, kTandrelUserAgent,
                                                  executor);
}

}  // namespace Platform
}  // namespace QVN
