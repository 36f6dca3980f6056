/*
 * Checks the exact text that UserAgentBuilder produces. Each test fills a builder through its
 * setters, in part or in full, and compares the result of Build() with a whole expected string, so
 * a change in spacing, separators or field order fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "http/useragentbuilder.h"

using QVN::Platform::kUserAgentBase;
using QVN::Platform::UserAgentBuilder;

// Unset fields keep their labels and separators. With no base, the text starts with the space that
// would have followed it.
TEST(UserAgentBuilder, NothingSetGivesBlankAndEmptyPairs) {
    EXPECT_EQ(UserAgentBuilder().Build(), " [ZVAN/;PLATFORM/;ENGINE/;]");
}

TEST(UserAgentBuilder, BackEndTexts) {
    struct Case {
        const char* platform;
        const char* appId;
        const char* engine;
        const char* expected;
    };
    // The app id is passed as text, so the largest unsigned 64-bit value must come through digit
    // for digit.
    const Case cases[] = {
        {"WINDOWS", "1234", "Native",
         "QVNPlatform/1.42.0.0 [ZVAN/1234;PLATFORM/WINDOWS;ENGINE/Native;]"},
        {"STANDALONE", "18446744073709551615", "Unity",
         "QVNPlatform/1.42.0.0 [ZVAN/18446744073709551615;PLATFORM/STANDALONE;ENGINE/Unity;]"},
        {"STANDALONE", "", "", "QVNPlatform/1.42.0.0 [ZVAN/;PLATFORM/STANDALONE;ENGINE/;]"},
    };
    for (const Case& c : cases) {
        UserAgentBuilder builder;
        builder.SetBase(kUserAgentBase);
        builder.SetPlatform(c.platform);
        builder.SetAppId(c.appId);
        builder.SetEngine(c.engine);
        EXPECT_EQ(builder.Build(), c.expected) << c.platform << "/" << c.appId;
    }
}

// Every order of the four setters, and a repeated setter, gives the same text.
TEST(UserAgentBuilder, SetterOrderDoesNotMatter) {
    using Setter = std::function<void(UserAgentBuilder&)>;
    std::vector<Setter> setters = {
        [](UserAgentBuilder& b) { b.SetBase("QVNPlatform/1.42.0.0"); },
        [](UserAgentBuilder& b) { b.SetPlatform("WINDOWS"); },
        [](UserAgentBuilder& b) { b.SetAppId("1234"); },
        [](UserAgentBuilder& b) { b.SetEngine("Native"); },
    };
    const std::string expected = "QVNPlatform/1.42.0.0 [ZVAN/1234;PLATFORM/WINDOWS;ENGINE/Native;]";
    // Must start sorted: next_permutation returns false when it wraps back to sorted order, so the
    // loop covers all 24 orders.
    std::vector<int> order = {0, 1, 2, 3};
    do {
        UserAgentBuilder builder;
        for (int i : order) setters[i](builder);
        EXPECT_EQ(builder.Build(), expected);
    } while (std::next_permutation(order.begin(), order.end()));

    UserAgentBuilder replaced;
    // The loop below sets the engine again, so "Native" must replace "Unity" rather than be added
    // to it.
    replaced.SetEngine("Unity");
    for (const auto& s : setters) s(replaced);
    EXPECT_EQ(replaced.Build(), expected);
    EXPECT_EQ(replaced.Build(), expected);  // building twice changes nothing
}
