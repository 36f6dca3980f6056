/*
 * Parses products on sale and purchases made. Both flatten the reply: SubObject opens a nested
 * object and its lambda writes that object's keys straight into members of the outer record.
 */
#include "models/purchase.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool Price::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.UInt("amount_in_hundredths", amount_in_hundredths_, kRequired);
    p.String("currency", currency_, kRequired);
    p.String("formatted", formatted_, kRequired);
    return p.ok();
}

bool Product::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.SubObject("current_offer", [this](RecordParser& offer) {
        offer.String("description", description_, kRequired);
        Price price;
        // Price is parsed in full, then dropped. With amount 499, currency "USD" and formatted
        // "$4.99" only "$4.99" is kept, yet the amount and currency are still required keys of
        // Price. When Record returns false, formatted_price_ keeps its old value.
        if (offer.Record("price", price, kRequired)) formatted_price_ = price.formatted_;
        offer.String("name", name_, kRequired);
    });
    p.String("sku", sku_, kRequired);
    return p.ok();
}

bool Purchase::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // An expiration_time_ of 0 can mean that the key was absent, as there is no flag for it.
    p.UInt64("expiration_time", expiration_time_, kOptional);
    p.UInt64("grant_time", grant_time_, kRequired);
    p.Id("id", id_, kRequired);
    p.SubObject("item", [this](RecordParser& item) { item.String("sku", sku_, kRequired); });
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
