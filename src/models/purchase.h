#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "models/pagedarray.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// The price of an offer. Only exists while a Product is parsed; the product keeps the
// formatted text alone.
struct Price {
    uint32_t amount_in_hundredths_ = 0;
    std::string currency_;
    std::string formatted_;

    static const char* TypeName() { return "Price"; }
    bool deserialize(const Json::Value& value);
};

// One item on sale. Description, price and name come from the "current_offer" object.
struct Product {
    std::string description_;
    std::string formatted_price_;
    std::string name_;
    std::string sku_;

    static const char* TypeName() { return "Product"; }
    bool deserialize(const Json::Value& value);
};

// One item the user has bought. The SKU comes from the "item" object.
struct Purchase {
    uint64_t expiration_time_ = 0;
    uint64_t grant_time_ = 0;
    qvnID id_ = 0;
    std::string sku_;

    static const char* TypeName() { return "Purchase"; }
    bool deserialize(const Json::Value& value);
};

using ProductArray = PagedArray<Product>;
using PurchaseArray = PagedArray<Purchase>;

// Messages carrying these records have a text rendering for script hosts.

}  // namespace Platform
}  // namespace QVN
