#pragma once

// Reading a request's query text as the test servers receive it.

#include <map>
#include <string>

namespace QVNTest {

// Percent-decoding, with "+" as a blank.
inline std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// The parameters of a query text, decoded; a parameter without "=" has an empty value.
inline std::map<std::string, std::string> QueryOf(const std::string& query) {
    std::map<std::string, std::string> out;
    size_t begin = 0;
    while (begin <= query.size() && !query.empty()) {
        size_t end = query.find('&', begin);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(begin, end - begin);
        size_t eq = item.find('=');
        if (!item.empty()) {
            out[PercentDecoded(item.substr(0, eq))] =
                eq == std::string::npos ? "" : PercentDecoded(item.substr(eq + 1));
        }
        begin = end + 1;
    }
    return out;
}

}  // namespace QVNTest
