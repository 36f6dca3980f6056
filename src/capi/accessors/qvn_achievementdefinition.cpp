// Accessors of the AchievementDefinition record.

#include "capi/accessor.h"
#include "models/achievement.h"
#include "qvn_Achievements.h"

// clang-format off
QVN_ACCESSOR(qvn_AchievementDefinition_GetName, const char*, AchievementDefinition, api_name_)
QVN_ACCESSOR(qvn_AchievementDefinition_GetBitfieldLength, uint32_t, AchievementDefinition, bitfield_length_)
QVN_ACCESSOR(qvn_AchievementDefinition_GetTarget, uint64_t, AchievementDefinition, target_)
QVN_ACCESSOR(qvn_AchievementDefinition_GetType, qvnAchievementType, AchievementDefinition, achievement_type_)
// clang-format on
