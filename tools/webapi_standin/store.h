#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "webapi.h"

namespace WebApiStandin {

// The application's store, destinations and coordinated launches, kept in memory:
//   GET  application/available_purchases  "skus" (comma list), "fields" -> the known products
//                                         among those SKUs, in the order asked
//   GET  application/viewer_purchases     -> the user's purchases, in pages
//   POST application/consume_entitlement  "sku" -> {"success": true} and the consumable is gone;
//                                         a SKU the user does not hold: error 100
//   GET  application/destinations         -> the application's destinations, in pages
//   POST <group>/cal_propose_app          "user_ids", "app_id" -> {"success": true}
//   GET  <group>/cal_suggestions          "user_ids", "grouping_object_id" -> the suggestions
//   POST <group>/cal_finalize_app         "user_ids", "grouping_object_id", "app_id" -> the
//                                         chosen application, its countdown and launch details
// The signed-in user holds one durable and one consumable purchase at the start.
//
// Not thread-safe: WebApi serializes the calls.
class Store {
public:
    explicit Store(size_t pageSize);

    // Answers `call` for `path` (the part after "/v<version>/"). False when the path is none of
    // its own.
    bool Handle(const Call& call, const std::string& versionPrefix, const std::string& path,
                Reply* reply);

private:
    struct Product {
        std::string sku;
        std::string name;
        std::string description;
        std::string currency;
        uint32_t amountInHundredths = 0;
        bool consumable = false;
    };
    struct Purchase {
        uint64_t id = 0;
        std::string sku;
        uint64_t grantTime = 0;
        uint64_t expirationTime = 0;
    };

    Reply Products(const Call& call) const;
    Reply Consume(const Call& call);
    Reply Cal(const Call& call, const std::string& group, const std::string& action);
    Reply Page(const Call& call, const std::string& prefix, const std::string& path,
               const std::vector<Json::Value>& items) const;

    size_t pageSize_;
    std::vector<Product> products_;
    std::vector<Purchase> purchases_;
    std::vector<Json::Value> destinations_;
    uint64_t nextPurchaseId_ = 7001;
};

}  // namespace WebApiStandin
