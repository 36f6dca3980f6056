#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qvn_Types.h"

// Installs a sink that records every log line for the lifetime of the object, then puts the
// previous sink back.
class LogCapture {
public:
    struct Line {
        std::string tag;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    std::vector<Line> Lines() const;
    // Every line formatted as "tag: text".
    std::vector<std::string> Texts() const;
    bool Contains(const std::string& text) const;
    void Clear();

private:
    static void Sink(const char* tag, const char* text);
    qvnLogFunction previous_;
};
