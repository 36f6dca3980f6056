/*
 * Names config options and packs them into integer key-value records. A std::exception raised on
 * the way is caught and logged inside each function, so callers get a null name or a null key
 * instead of an exception.
 */
#include <exception>

#include "base/log.h"
#include "qvn_ConfigOption.h"

namespace {

constexpr int32_t kDisableZvns = 0x4a7a1fe4;

}  // namespace

QVN_EXPORT const char* qvnConfigOptionInternal_toString(qvnConfigOptionInternal option) {
    try {
        if (static_cast<int32_t>(option) == kDisableZvns) return "DisableZvns";
        QVN::Platform::RaiseError(__FILE__, "Unknown config option (%d)",
                                  static_cast<int32_t>(option));
    } catch (const std::exception& e) {
        QVN::Platform::Log(
            __FILE__, "qvnConfigOptionInternal_toString caught an std::exception: %s", e.what());
    }
    return nullptr;
}

QVN_EXPORT qvnKeyValuePair qvn_ConfigOption_CreateInternal(qvnConfigOptionInternal option,
                                                           int32_t value) {
    qvnKeyValuePair record{};
    record.valueType = qvnKeyValuePairType_Integer;
    try {
        if (value != 0 && value != 1) {
            QVN::Platform::RaiseError(__FILE__,
                                      "Invalid config option value. Only false and true supported");
        }
        // An unknown option does not throw here: the lookup has logged it and returned null, so
        // the record keeps the value beside a null key. Context's constructor skips such records.
        record.key = qvnConfigOptionInternal_toString(option);
        record.intValue = value;
    } catch (const std::exception& e) {
        QVN::Platform::Log(__FILE__, "qvn_ConfigOption_CreateInternal caught an std::exception: %s",
                           e.what());
        record.key = nullptr;
        record.intValue = 0;
    }
    return record;
}
