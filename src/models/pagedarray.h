#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace QVN {
namespace Platform {

// One page of a list of records of type T (UserArray is PagedArray<User>). Accepts both reply
// shapes: a bare JSON array of elements, or an object {"data": [...], "paging": {"next": ...,
// "previous": ...}}. An empty link means there is no such page.
//
// T needs a default constructor, `bool deserialize(const Json::Value&)` and a static
// `TypeName()`. A list type with extra members derives from this template and calls
// PagedArray<T>::deserialize from its own parser.
template <typename T>
struct PagedArray {
    std::vector<T> data_;
    std::string next_;
    std::string previous_;

    // "UserArray" for PagedArray<User>.
    static const char* TypeName() {
        static const std::string name = std::string(T::TypeName()) + "Array";
        return name.c_str();
    }

    // True when the value has one of the two shapes and every element parsed. Only the
    // elements log (their own first failure); a wrong shape or an object without a "data"
    // array fails without a line. Page links that are absent or not strings are ignored.
    bool deserialize(const Json::Value& value) {
        if (value.isArray()) return DeserializeElements(value, data_);
        if (!value.isObject()) return false;
        const Json::Value* list = value.find("data", "data" + 4);
        if (list == nullptr || !DeserializeElements(*list, data_)) return false;
        const Json::Value* paging = value.find("paging", "paging" + 6);
        if (paging == nullptr || !paging->isObject()) return true;
        const Json::Value* next = paging->find("next", "next" + 4);
        if (next != nullptr && next->isString()) next_ = next->asString();
        const Json::Value* previous = paging->find("previous", "previous" + 8);
        if (previous != nullptr && previous->isString()) previous_ = previous->asString();
        return true;
    }

    // Parses every element of `list` into `out`; on the first failing element `out` is left
    // empty.
    static bool DeserializeElements(const Json::Value& list, std::vector<T>& out) {
        out.clear();
        if (!list.isArray()) return false;
        if (list.empty()) return true;
        out.reserve(list.size());
        for (const Json::Value& element : list) {
            out.emplace_back();
            if (!out.back().deserialize(element)) {
                std::vector<T>().swap(out);
                return false;
            }
        }
        return true;
    }
};

}  // namespace Platform
}  // namespace QVN
