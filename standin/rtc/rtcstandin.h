#pragma once

#include <string>
#include <vector>

namespace QVN {
namespace Standin {

// The peer-to-peer media library does not exist on Linux. Once installed, this stand-in serves
// RtcBase::Create: it builds an RtcBase without a connection factory and records the arguments
// of every call, oldest first, for the tests to read.
struct RtcCreateCall {
    const void* audioRecord;  // not owned, never dereferenced
    bool dtx;
    std::string logOptions;
};

// Makes RtcBase::Create go through the recorder (for the whole process).
void InstallRtcRecorder();

std::vector<RtcCreateCall> RtcCreateCalls();
void ClearRtcCreateCalls();

}  // namespace Standin
}  // namespace QVN
