// Accessors of the LanguagePackInfo record.

#include "capi/accessor.h"
#include "models/assetfile.h"
#include "qvn_AssetFiles.h"

// clang-format off
QVN_ACCESSOR(qvn_LanguagePackInfo_GetEnglishName, const char*, LanguagePackInfo, english_name_)
QVN_ACCESSOR(qvn_LanguagePackInfo_GetNativeName, const char*, LanguagePackInfo, native_name_)
QVN_ACCESSOR(qvn_LanguagePackInfo_GetTag, const char*, LanguagePackInfo, tag_)
// clang-format on
