#pragma once

// The queued requests of the matchmaking exports, run by the Context's matchmaking service.
// Enqueue, browse and cancel use the serial queue, so they run one at a time in the order they
// were submitted; the administrator snapshot runs on the shared pool.

#include <cstdint>
#include <string>

#include "http/httpclient.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

// Enqueue of kind 1-3 or 5-7 (create-and-enqueue room, enqueue, enqueue room, and their
// options forms) with the parameter map its builder filled, moved in.
class MatchmakingEnqueueRequest : public Request {
public:
    MatchmakingEnqueueRequest(uint8_t kind, HttpParams&& params)
        : kind_(kind), params_(std::move(params)) {}
    void Execute(Context* context, qvnRequest requestId) override;
    bool UsesSerialQueue() const override { return true; }
    uint8_t Kind() const { return kind_; }
    const HttpParams& Params() const { return params_; }

private:
    uint8_t kind_;
    HttpParams params_;
};

// Browse of kind 4 or 8.
class MatchmakingBrowseRequest : public Request {
public:
    MatchmakingBrowseRequest(uint8_t kind, HttpParams&& params)
        : kind_(kind), params_(std::move(params)) {}
    void Execute(Context* context, qvnRequest requestId) override;
    bool UsesSerialQueue() const override { return true; }
    uint8_t Kind() const { return kind_; }
    const HttpParams& Params() const { return params_; }

private:
    uint8_t kind_;
    HttpParams params_;
};

// Cancel of a pool and request hash; with either empty, of the current enqueue.
class MatchmakingCancelRequest : public Request {
public:
    MatchmakingCancelRequest(std::string pool, std::string requestHash)
        : pool_(std::move(pool)), requestHash_(std::move(requestHash)) {}
    void Execute(Context* context, qvnRequest requestId) override;
    bool UsesSerialQueue() const override { return true; }

private:
    std::string pool_;
    std::string requestHash_;
};

class MatchmakingGetAdminSnapshotRequest : public Request {
public:
    void Execute(Context* context, qvnRequest requestId) override;
};

}  // namespace Platform
}  // namespace QVN
