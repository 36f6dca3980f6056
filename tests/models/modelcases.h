#pragma once

// Table-driven runner for record parsers: each case is a reply text, whether the parse
// passes, the exact log lines ("tag: text") it leaves, and an optional check of the record.

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "support/logcapture.h"

template <typename T>
struct ModelCase {
    ModelCase(const char* name_, std::string json_, bool ok_, std::vector<std::string> lines_,
              std::function<void(const T&)> check_ = nullptr)
        : name(name_),
          json(std::move(json_)),
          ok(ok_),
          lines(std::move(lines_)),
          check(std::move(check_)) {}

    const char* name;
    std::string json;
    bool ok;
    std::vector<std::string> lines;
    std::function<void(const T&)> check;
};

// Parses `json` into `out` as the record's parser sees it, returning the parser's result and
// collecting the log lines.
template <typename T>
bool ParseRecord(const std::string& json, T& out, std::vector<std::string>* lines = nullptr) {
    Json::Value value;
    EXPECT_TRUE(QVN::Platform::ParseJson(json, value)) << json;
    LogCapture capture;
    bool ok = out.deserialize(value);
    if (lines != nullptr) *lines = capture.Texts();
    return ok;
}

template <typename T>
void RunModelCases(const std::vector<ModelCase<T>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.json);
        T record;
        std::vector<std::string> lines;
        EXPECT_EQ(ParseRecord(c.json, record, &lines), c.ok);
        EXPECT_EQ(lines, c.lines);
        if (c.check) c.check(record);
    }
}
