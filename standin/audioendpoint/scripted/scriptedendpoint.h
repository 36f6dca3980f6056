#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audioendpoint/audioendpoint.h"

namespace QVN {
namespace Standin {

// One packet a scripted capture client hands out, in order.
struct ScriptedPacket {
    uint32_t frames = 0;
    std::vector<uint8_t> bytes;  // frames x frame size
    uint32_t flags = 0;
    AudioEndpoint::Status getStatus = AudioEndpoint::kOk;  // a failure hands out no packet
    AudioEndpoint::Status releaseStatus = AudioEndpoint::kOk;
};

// A capture device played from a script, and the record of what was asked of it. Tests fill
// the script, install it, drive the microphone and read the record.
struct ScriptedMicrophone {
    // ---- Script --------------------------------------------------------------------------
    AudioEndpoint::Status enumeratorStatus = AudioEndpoint::kOk;
    // Devices found by id; the default one (empty: the machine has none).
    std::vector<std::string> deviceIds;
    std::string defaultId = "scripted-default";
    // The answer to the format check, and the closest format for kFalse.
    AudioEndpoint::Status formatStatus = AudioEndpoint::kOk;
    AudioEndpoint::WaveFormat closest;
    // Failures by call: "Activate", "Initialize", "GetBufferSize", "GetCaptureClient", "Start",
    // "Stop", "GetCurrentPadding".
    std::map<std::string, AudioEndpoint::Status> failures;
    uint32_t bufferFrames = 2400;
    std::deque<ScriptedPacket> packets;
    // Frames still waiting, as the padding reports them.
    uint32_t padding = 0;

    // ---- Record --------------------------------------------------------------------------
    // Every call, oldest first ("GetDevice:<id>", "GetDefaultCaptureEndpoint",
    // "Activate:<id>", "IsFormatSupported", "Initialize", "GetBufferSize", "GetCaptureClient",
    // "Start", "Stop", "GetCurrentPadding", "GetBuffer", "ReleaseBuffer:<frames>").
    std::vector<std::string> calls;
    AudioEndpoint::WaveFormat wanted;
    AudioEndpoint::WaveFormat initializedFormat;
    uint32_t initializedFlags = 0;
    int64_t initializedDuration = 0;
    // Live objects handed out (enumerators, devices, clients), to check that all are released.
    int liveObjects = 0;
};

// Makes the capture endpoints of the process come from `script` until Uninstall.
void InstallScriptedMicrophone(std::shared_ptr<ScriptedMicrophone> script);
// Puts the machine's devices back.
void UninstallScriptedMicrophone();

// Packet bytes of interleaved 16-bit frames.
std::vector<uint8_t> Int16Frames(const std::vector<int16_t>& samples);

}  // namespace Standin
}  // namespace QVN
