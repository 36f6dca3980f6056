// Accessors of the NetworkingPeer record.

#include "capi/accessor.h"
#include "models/networking.h"
#include "qvn_Networking.h"

// clang-format off
QVN_ACCESSOR(qvn_NetworkingPeer_GetID, qvnID, NetworkingPeer, id_)
QVN_ACCESSOR(qvn_NetworkingPeer_GetState, qvnPeerConnectionState, NetworkingPeer, state_)
// clang-format on
