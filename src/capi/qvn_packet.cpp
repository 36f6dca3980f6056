// The accessors of a received packet, which the host owns from qvn_Net_ReadPacket until
// qvn_Packet_Free. A null handle logs "<export>: got a null handle, returning a zero value".

#include "base/barrier.h"
#include "qvn_Networking.h"
#include "runtime/networktransport.h"

using QVN::Platform::Packet;

namespace {

Packet* Record(qvnPacketHandle handle) {
    return reinterpret_cast<Packet*>(handle);
}

}  // namespace

QVN_EXPORT qvnID qvn_Packet_GetSenderID(const qvnPacketHandle obj) {
    return QVN_GUARDED_HANDLE(obj, 0, [obj] { return qvnID{Record(obj)->senderId}; });
}

QVN_EXPORT const void* qvn_Packet_GetBytes(const qvnPacketHandle obj) {
    return QVN_GUARDED_HANDLE(obj, nullptr,
                              [obj]() -> const void* { return Record(obj)->bytes.data(); });
}

QVN_EXPORT size_t qvn_Packet_GetSize(const qvnPacketHandle obj) {
    return QVN_GUARDED_HANDLE(obj, 0, [obj] { return Record(obj)->bytes.size(); });
}

QVN_EXPORT qvnSendPolicy qvn_Packet_GetSendPolicy(const qvnPacketHandle obj) {
    return QVN_GUARDED_HANDLE(obj, qvnSendPolicy_Unknown, [obj] {
        return static_cast<qvnSendPolicy>(Record(obj)->sendPolicy);
    });
}

QVN_EXPORT void qvn_Packet_Free(const qvnPacketHandle obj) {
    QVN_GUARDED_HANDLE(obj, 0, [obj] { delete Record(obj); });
}
