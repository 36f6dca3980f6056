// Accessors of the AchievementDefinitionArray record.

#include "capi/accessor.h"
#include "models/achievement.h"
#include "qvn_Achievements.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_AchievementDefinitionArray_GetElement, qvnAchievementDefinitionHandle, AchievementDefinitionArray, data_, size_t)
QVN_ACCESSOR(qvn_AchievementDefinitionArray_GetNextUrl, const char*, AchievementDefinitionArray, next_)
QVN_ACCESSOR_SIZE(qvn_AchievementDefinitionArray_GetSize, size_t, AchievementDefinitionArray, data_)
QVN_ACCESSOR_NOT_EMPTY(qvn_AchievementDefinitionArray_HasNextPage, AchievementDefinitionArray, next_)
// clang-format on
