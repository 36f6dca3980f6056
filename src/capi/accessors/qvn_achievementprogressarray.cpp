// Accessors of the AchievementProgressArray record.

#include "capi/accessor.h"
#include "models/achievement.h"
#include "qvn_Achievements.h"

// clang-format off
QVN_ACCESSOR_ELEMENT(qvn_AchievementProgressArray_GetElement, qvnAchievementProgressHandle, AchievementProgressArray, data_, size_t)
QVN_ACCESSOR(qvn_AchievementProgressArray_GetNextUrl, const char*, AchievementProgressArray, next_)
QVN_ACCESSOR_SIZE(qvn_AchievementProgressArray_GetSize, size_t, AchievementProgressArray, data_)
QVN_ACCESSOR_NOT_EMPTY(qvn_AchievementProgressArray_HasNextPage, AchievementProgressArray, next_)
// clang-format on
