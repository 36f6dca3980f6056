// Accessors of the AchievementUpdate record.

#include "capi/accessor.h"
#include "models/achievement.h"
#include "qvn_Achievements.h"

// clang-format off
QVN_ACCESSOR(qvn_AchievementUpdate_GetJustUnlocked, bool, AchievementUpdate, just_unlocked_)
QVN_ACCESSOR(qvn_AchievementUpdate_GetName, const char*, AchievementUpdate, api_name_)
// clang-format on
