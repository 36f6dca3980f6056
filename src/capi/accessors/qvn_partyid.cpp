// Accessors of the PartyID record.

#include "capi/accessor.h"
#include "models/party.h"
#include "qvn_Parties.h"

// clang-format off
QVN_ACCESSOR(qvn_PartyID_GetID, qvnID, PartyID, party_id_)
// clang-format on
