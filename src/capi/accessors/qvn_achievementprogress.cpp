// Accessors of the AchievementProgress record.

#include "capi/accessor.h"
#include "models/achievement.h"
#include "qvn_Achievements.h"

// clang-format off
QVN_ACCESSOR(qvn_AchievementProgress_GetBitfield, const char*, AchievementProgress, bitfield_progress_)
QVN_ACCESSOR(qvn_AchievementProgress_GetCount, uint64_t, AchievementProgress, count_progress_)
QVN_ACCESSOR(qvn_AchievementProgress_GetIsUnlocked, bool, AchievementProgress, is_unlocked_)
QVN_ACCESSOR(qvn_AchievementProgress_GetName, const char*, AchievementProgress, api_name_)
QVN_ACCESSOR(qvn_AchievementProgress_GetUnlockTime, uint64_t, AchievementProgress, unlock_time_)
// clang-format on
