// The peer-to-peer networking exports and the launch details. Apart from qvn_Net_Ping they act
// on the Context's networking object directly, on the caller's thread, and answer at once.

#include <memory>
#include <thread>

#include "capi/capi_support.h"
#include "capi/handles.h"
#include "capi/pingrequest.h"
#include "qvn_Launch.h"
#include "qvn_Networking.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/platformintegration.h"

using QVN::Platform::Context;
using QVN::Platform::ContextHold;
using QVN::Platform::NetworkTransport;
using QVN::Platform::Packet;

namespace {

// The gate of the direct exports: with no published Context, one not yet initialized, or one
// without a networking object, `zeroValue` and nothing else (no line). Otherwise `operation` on
// the networking object inside the barrier, the Context held for the length of the call.
template <class Z, class F>
auto OnTransport(const char* exportName, Z zeroValue, F&& operation) noexcept {
    ContextHold context = Context::Hold();
    if (!context || !context->IsInitialized() || context->GetNetworking() == nullptr) {
        return static_cast<decltype(operation(std::declval<NetworkTransport&>()))>(zeroValue);
    }
    return QVN::Platform::CallGuarded(QVN::Platform::kCapiLogSource, exportName, zeroValue,
                                      [&] { return operation(*context->GetNetworking()); });
}

}  // namespace

QVN_EXPORT qvnPacketHandle qvn_Net_ReadPacket(void) {
    qvnPacketHandle packet = OnTransport(__func__, nullptr, [](NetworkTransport& net) {
        return reinterpret_cast<qvnPacketHandle>(net.ReadPacket().release());
    });
    // Hosts call this in a loop until it answers null, often without pausing. An empty read gives
    // up the rest of the caller's time slice: the threads that carry the next packet in (the
    // peer-to-peer library's and the transport's) then run at once instead of waiting for the
    // slice to end, which on a machine with few cores cost a scheduler slice per hand-off.
    if (packet == nullptr) std::this_thread::yield();
    return packet;
}

QVN_EXPORT bool qvn_Net_SendPacket(qvnID peerID, size_t size, const void* bytes,
                                   qvnSendPolicy policy) {
    return OnTransport(__func__, false, [&](NetworkTransport& net) {
        return net.SendPacket(peerID, size, bytes, policy);
    });
}

QVN_EXPORT void qvn_Net_Connect(qvnID peerID) {
    OnTransport(__func__, 0, [&](NetworkTransport& net) { net.Connect(peerID); });
}

QVN_EXPORT void qvn_Net_Accept(qvnID peerID) {
    OnTransport(__func__, 0, [&](NetworkTransport& net) { net.Accept(peerID); });
}

QVN_EXPORT void qvn_Net_Close(qvnID peerID) {
    OnTransport(__func__, 0, [&](NetworkTransport& net) { net.Close(peerID); });
}

QVN_EXPORT bool qvn_Net_IsConnected(qvnID peerID) {
    return OnTransport(__func__, false,
                       [&](NetworkTransport& net) { return net.IsConnected(peerID); });
}

QVN_EXPORT bool qvn_Net_AcceptForCurrentRoom(void) {
    return OnTransport(__func__, false, [](NetworkTransport& net) { return net.AcceptForRoom(); });
}

QVN_EXPORT bool qvn_Net_SendPacketToCurrentRoom(size_t size, const void* bytes,
                                                qvnSendPolicy policy) {
    return OnTransport(__func__, false,
                       [&](NetworkTransport& net) { return net.SendToRoom(size, bytes, policy); });
}

QVN_EXPORT void qvn_Net_CloseForCurrentRoom(void) {
    OnTransport(__func__, 0, [](NetworkTransport& net) { net.CloseForRoom(); });
}

QVN_EXPORT qvnRequest qvn_Net_Ping(qvnID peerID) {
    return QVN_SUBMIT([&] { return std::make_unique<QVN::Platform::PingRequest>(peerID); });
}

QVN_EXPORT qvnLaunchDetailsHandle qvn_ApplicationLifecycle_GetLaunchDetails(void) {
    return QVN_CAPI_GUARDED(nullptr, []() -> qvnLaunchDetailsHandle {
        ContextHold context = Context::HoldInitialized();
        QVN::Platform::PlatformIntegration* platform = context->GetPlatform();
        if (platform == nullptr) return nullptr;
        return QVN::Platform::ToHandle<qvnLaunchDetailsHandle>(platform->GetLaunchDetails());
    });
}
