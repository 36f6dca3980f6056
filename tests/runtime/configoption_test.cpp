/*
 * Runs a table of option and value pairs through qvn_ConfigOption_CreateInternal and checks the
 * key, type, stored integer and log output of the record returned. A rejected argument shows up as
 * a null key together with an explanatory log line, not as an exception reaching the caller.
 */
#include <gtest/gtest.h>

#include <string>

#include "qvn_ConfigOption.h"
#include "support/logcapture.h"

TEST(ConfigOption, RecordsForValidAndInvalidArguments) {
    struct Case {
        int32_t option;
        int32_t value;
        const char* key;  // null: no key
        int32_t storedValue;
        const char* line;  // null: no line
    } cases[] = {
        {0x4a7a1fe4, 1, "DisableZvns", 1, nullptr},
        {0x4a7a1fe4, 0, "DisableZvns", 0, nullptr},
        {0x4a7a1fe4, 2, nullptr, 0,
         "qvn_ConfigOption_CreateInternal caught an std::exception: Invalid config option value. "
         "Only false and true supported"},
        {0x1234, 1, nullptr, 1,
         "qvnConfigOptionInternal_toString caught an std::exception: Unknown config option "
         "(4660)"},
    };
    for (const auto& c : cases) {
        // A capture per case keeps one case's lines from satisfying or spoiling the checks of the
        // next.
        LogCapture log;
        qvnKeyValuePair record = qvn_ConfigOption_CreateInternal(
            static_cast<qvnConfigOptionInternal>(c.option), c.value);
        SCOPED_TRACE(std::to_string(c.option) + "/" + std::to_string(c.value));
        if (c.key == nullptr) {
            EXPECT_EQ(record.key, nullptr);
        } else {
            EXPECT_STREQ(record.key, c.key);
        }
        // Type and integer are filled even when the key is null: value 2 is stored as 0, while the
        // unknown option keeps its 1.
        EXPECT_EQ(record.valueType, qvnKeyValuePairType_Integer);
        EXPECT_EQ(record.intValue, c.storedValue);
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Contains(c.line));
            for (const auto& l : log.Lines()) EXPECT_EQ(l.tag, "configoptions");
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}
