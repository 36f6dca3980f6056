/*
 * Answers the calls of a small in-memory shop: products, purchases, destinations and group
 * launches. The constructor fills the catalogue, purchases and destinations; afterwards only
 * Consume changes them, by erasing a purchase. Handle picks the answer by path and method, and
 * returns false for what it doesn't know so that the caller can try elsewhere. Purchases and
 * destinations are turned into JSON items and cut into pages by Page, while Products and Cal build
 * their whole answer themselves.
 */
#include "store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "replies.h"

namespace WebApiStandin {

namespace {

// At most 19 digits are accepted because the largest such number, 9999999999999999999, still fits
// 64 unsigned bits. Page relies on this when it calls std::stoull, which would throw on overflow
// or on text without digits.
bool IsDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 19 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// "[1,2]" -> its ids; false when the text is not such a list ("" is the empty list).
bool ParseIdList(const std::string& text, std::vector<std::string>* ids) {
    // "[]" gives an empty list and true. Blanks are not skipped, so "[1, 2]" is refused at " 2",
    // and "[1,,2]" at its empty element. After a refusal `ids` may hold the elements read before
    // the bad one.
    ids->clear();
    if (text.empty()) return true;
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    std::stringstream list(text.substr(1, text.size() - 2));
    std::string id;
    while (std::getline(list, id, ',')) {
        if (!IsDecimal(id)) return false;
        ids->push_back(id);
    }
    return true;
}

// The cents are padded to two digits: 499 in USD becomes "$4.99" and 5 becomes "$0.05". Other
// currencies get the bare number without a sign.
std::string Formatted(const std::string& currency, uint32_t hundredths) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%s%u.%02u", currency == "USD" ? "$" : "",
                  hundredths / 100, hundredths % 100);
    return buffer;
}

}  // namespace

// A page size of 0 is raised to 1; otherwise Page would return empty pages whose "next" link
// points at the same offset for ever.
Store::Store(size_t pageSize) : pageSize_(pageSize == 0 ? 1 : pageSize) {
    products_ = {
        {"sword_of_dawn", "Sword of Dawn", "A blade that glows at sunrise", "USD", 499, false},
        {"gems_100", "100 Gems", "A pouch of gems", "USD", 99, true},
        {"season_pass", "Season Pass", "Every level of the season", "USD", 1999, false},
    };
    // The list is evaluated from left to right, so the two purchases get the ids 7001 and 7002. An
    // expiration time of 0 means that the purchase doesn't expire.
    purchases_ = {
        {nextPurchaseId_++, "sword_of_dawn", 1700000000, 0},
        {nextPurchaseId_++, "gems_100", 1700000500, 0},
    };
    const char* const names[][3] = {
        {"lobby", "Lobby", "join:lobby"},
        {"arena", "Arena", "join:arena"},
        {"forest", "Whispering Forest", ""},
    };
    for (const auto& row : names) {
        Json::Value destination(Json::objectValue);
        destination["api_name"] = row[0];
        destination["display_name"] = row[1];
        destination["deeplink_message"] = row[2];
        destinations_.push_back(destination);
    }
}

bool Store::Handle(const Call& call, const std::string& versionPrefix, const std::string& path,
                   Reply* reply) {
    if (path == "application/available_purchases" && call.method == "GET") {
        *reply = Products(call);
        return true;
    }
    if (path == "application/viewer_purchases" && call.method == "GET") {
        std::vector<Json::Value> items;
        for (const Purchase& purchase : purchases_) {
            Json::Value item(Json::objectValue);
            item["id"] = std::to_string(purchase.id);
            item["grant_time"] = Json::UInt64(purchase.grantTime);
            // The key is left out, not sent as 0, for a purchase without an expiration.
            if (purchase.expirationTime != 0) {
                item["expiration_time"] = Json::UInt64(purchase.expirationTime);
            }
            item["item"]["sku"] = purchase.sku;
            items.push_back(item);
        }
        *reply = Page(call, versionPrefix, path, items);
        return true;
    }
    if (path == "application/consume_entitlement" && call.method == "POST") {
        *reply = Consume(call);
        return true;
    }
    if (path == "application/destinations" && call.method == "GET") {
        *reply = Page(call, versionPrefix, path, destinations_);
        return true;
    }
    // Group calls carry the group id as the first path segment: "55/cal_suggestions" splits into
    // group "55" and its action. A known action with the wrong kind of method falls through to
    // false.
    const size_t slash = path.find('/');
    if (slash != std::string::npos && IsDecimal(path.substr(0, slash))) {
        const std::string action = path.substr(slash + 1);
        const bool get = call.method == "GET";
        if ((action == "cal_suggestions" && get) ||
            ((action == "cal_propose_app" || action == "cal_finalize_app") && !get)) {
            *reply = Cal(call, path.substr(0, slash), action);
            return true;
        }
    }
    return false;
}

Reply Store::Products(const Call& call) const {
    if (!HasParam(call, "skus")) return Fail(400, 100, "Missing parameter: skus");
    Json::Value data(Json::arrayValue);
    std::stringstream list(Param(call, "skus"));
    std::string sku;
    // The outer loop runs over the request, which gives the answer its order. A SKU asked for
    // twice is listed twice, and an unknown one is skipped without an error.
    while (std::getline(list, sku, ',')) {
        for (const Product& product : products_) {
            if (product.sku != sku) continue;
            Json::Value item(Json::objectValue);
            item["sku"] = product.sku;
            Json::Value& offer = item["current_offer"];
            offer["name"] = product.name;
            offer["description"] = product.description;
            offer["price"]["currency"] = product.currency;
            offer["price"]["amount_in_hundredths"] = product.amountInHundredths;
            offer["price"]["formatted"] = Formatted(product.currency, product.amountInHundredths);
            data.append(item);
        }
    }
    Json::Value body(Json::objectValue);
    body["data"] = data;
    body["paging"] = Json::Value(Json::objectValue);
    return Ok(body);
}

// Removes one purchase per call, the first with this SKU, so a user holding two of them can
// consume twice. Ownership is checked before consumability, and a refused call leaves the
// purchases unchanged.
Reply Store::Consume(const Call& call) {
    const std::string sku = Param(call, "sku");
    auto held = std::find_if(purchases_.begin(), purchases_.end(),
                             [&](const Purchase& p) { return p.sku == sku; });
    auto product = std::find_if(products_.begin(), products_.end(),
                                [&](const Product& p) { return p.sku == sku; });
    if (held == purchases_.end() || product == products_.end()) {
        return Fail(400, 100, "The user does not own this item: " + sku);
    }
    if (!product->consumable) return Fail(400, 100, "This item cannot be consumed: " + sku);
    purchases_.erase(held);
    Json::Value body(Json::objectValue);
    body["success"] = true;
    return Ok(body);
}

Reply Store::Cal(const Call& call, const std::string& group, const std::string& action) {
    std::vector<std::string> users;
    if (!ParseIdList(Param(call, "user_ids"), &users)) {
        return Fail(400, 100, "Invalid parameter: user_ids");
    }
    // A proposal is exempt from this check; the other two actions must repeat in the parameter the
    // group that the path names.
    if (action != "cal_propose_app" && Param(call, "grouping_object_id") != group) {
        return Fail(400, 100, "Invalid parameter: grouping_object_id");
    }
    Json::Value body(Json::objectValue);
    if (action == "cal_suggestions") {
        Json::Value data(Json::arrayValue);
        const char* const suggestions[][2] = {{"3001", "Played by 2 friends"},
                                              {"3002", "Popular right now"}};
        for (const auto& row : suggestions) {
            Json::Value item(Json::objectValue);
            item["id"] = row[0];
            item["social_context"] = row[1];
            data.append(item);
        }
        body["data"] = data;
        return Ok(body);
    }
    const std::string appId = Param(call, "app_id");
    if (!IsDecimal(appId)) return Fail(400, 100, "Invalid parameter: app_id");
    if (action == "cal_propose_app") {
        body["success"] = true;
        return Ok(body);
    }
    body["id"] = appId;
    body["countdown_ms"] = 5000;
    // The details are a string holding JSON, not a nested object. For group 55 and "[1,2]" it
    // reads {"group":"55","users":2}; the group needs no escaping because Handle lets only digits
    // through.
    body["launch_details"] =
        "{\"group\":\"" + group + "\",\"users\":" + std::to_string(users.size()) + "}";
    return Ok(body);
}

// With three items and a page size of 2, the first call covers 0 to 2 and links to "after=2"; the
// next covers 2 to 3 and has no link.
Reply Store::Page(const Call& call, const std::string& prefix, const std::string& path,
                  const std::vector<Json::Value>& items) const {
    const std::string after = Param(call, "after");
    size_t offset = IsDecimal(after) ? static_cast<size_t>(std::stoull(after)) : 0;
    // An offset beyond the end gives an empty last page instead of an error, and a missing or
    // malformed "after" starts from the beginning.
    offset = std::min(offset, items.size());
    const size_t end = std::min(items.size(), offset + pageSize_);
    Json::Value data(Json::arrayValue);
    for (size_t i = offset; i < end; ++i) data.append(items[i]);
    Json::Value body(Json::objectValue);
    body["data"] = data;
    Json::Value paging(Json::objectValue);
    if (end < items.size()) {
        std::string next = call.baseUrl + prefix + path + "?after=" + std::to_string(end);
        if (HasParam(call, "fields")) next += "&fields=" + PercentEncode(Param(call, "fields"));
        paging["next"] = next;
    }
    body["paging"] = paging;
    return Ok(body);
}

}  // namespace WebApiStandin
