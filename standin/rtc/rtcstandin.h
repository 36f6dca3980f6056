#pragma once

#include <string>
#include <vector>

namespace QVN {
namespace Standin {

// The peer-to-peer media library does not exist on Linux. RtcBase::Create is served by this
// stand-in: it builds an RtcBase without a connection factory and records the arguments of
// every call, oldest first, for the tests to read.
struct RtcCreateCall {
    const void* audioRecord;  // not owned, never dereferenced
    bool dtx;
    std::string logOptions;
};

std::vector<RtcCreateCall> RtcCreateCalls();
void ClearRtcCreateCalls();

}  // namespace Standin
}  // namespace QVN
