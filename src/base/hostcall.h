#pragma once

// The library's calls into the host's own code: its log function and its microphone filter.
// While one runs, its thread may hold the Context or be running the library's work, so nothing
// the host does from there may free that work or wait for it (teardown refuses there).

namespace QVN {
namespace Platform {

// Marks the calling thread as inside a call into the host for the object's lifetime. Nests.
class HostCall {
public:
    HostCall() noexcept { ++depth_; }
    ~HostCall() { --depth_; }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    // Whether the calling thread is inside a call into the host.
    static bool Active() noexcept { return depth_ > 0; }

private:
    static inline thread_local int depth_ = 0;
};

}  // namespace Platform
}  // namespace QVN
