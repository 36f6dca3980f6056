/* The whole public interface. */
#ifndef QVN_PLATFORM_H
#define QVN_PLATFORM_H

#include "qvn_AbuseReports.h"
#include "qvn_Achievements.h"
#include "qvn_Applications.h"
#include "qvn_AssetFiles.h"
#include "qvn_CloudStorage.h"
#include "qvn_ConfigOption.h"
#include "qvn_Context.h"
#include "qvn_Core.h"
#include "qvn_DataStore.h"
#include "qvn_Destinations.h"
#include "qvn_Enums.h"
#include "qvn_Error.h"
#include "qvn_Handles.h"
#include "qvn_HttpTransfer.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Launch.h"
#include "qvn_Leaderboards.h"
#include "qvn_LinkedAccounts.h"
#include "qvn_Livestreaming.h"
#include "qvn_Matchmaking.h"
#include "qvn_Message.h"
#include "qvn_MessageType.h"
#include "qvn_Standalone.h"
#include "qvn_Types.h"
#include "qvn_Unity.h"

#endif /* QVN_PLATFORM_H */
