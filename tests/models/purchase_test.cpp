/*
 * Covers prices, products and purchases, where part of the record sits in a nested JSON object. A
 * product takes its description, name and price text from current_offer, and a purchase takes its
 * sku from item, so many rows move or remove those inner objects. The tables go through
 * RunModelCases; two page parses then check that arrays of products and purchases apply the same
 * element parsers. Log lines are compared as whole strings, so a change of wording in a parser has
 * to be matched here.
 */
#include "models/purchase.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// Serves as a whole reply for Price and is also spliced as text into product replies, so it must
// stay one complete JSON object. The amount counts hundredths: 199 goes with the text 1,99.
const char kPrice[] = R"({"amount_in_hundredths": 199, "currency": "EUR", "formatted": "1,99 €"})";

// Inserts price as raw JSON, so the caller supplies an object or, for a string, the quotes as
// well, as in the row that passes "1.99". The sku is left out because a product reads it from its
// own top level.
std::string Offer(const std::string& price) {
    return R"({"description": "d", "price": )" + price + R"(, "name": "n"})";
}

// Both failing rows also lack currency and formatted, but log just the amount: it is read first
// and the parse stops there. The amount must be a whole number of zero or more, so 1.5 and -1 are
// refused rather than rounded or wrapped.
TEST(PurchaseRecords, Price) {
    RunModelCases<Price>({
        {"ok",
         kPrice,
         true,
         {},
         [](const Price& p) {
             EXPECT_EQ(p.amount_in_hundredths_, 199u);
             EXPECT_EQ(p.currency_, "EUR");
             EXPECT_EQ(p.formatted_, "1,99 €");
         }},
        {"fractional amount",
         R"({"amount_in_hundredths": 1.5})",
         false,
         {"price: Price::deserialize: response object field \"amount_in_hundredths\" was not a "
          "uint. Value is: 1.5\n"}},
        {"negative amount",
         R"({"amount_in_hundredths": -1})",
         false,
         {"price: Price::deserialize: response object field \"amount_in_hundredths\" was not a "
          "uint. Value is: -1\n"}},
    });
}

// The offer is read before the top-level sku: with the sku misplaced inside the offer the parse
// fails, yet the name is already "n". A failed product can therefore be partly filled. The price
// goes through the full Price parser, so a missing currency fails the product with a line tagged
// price, and the formatted price stays empty.
TEST(PurchaseRecords, ProductReadsItsOffer) {
    RunModelCases<Product>({
        {"ok keeps only the formatted price",
         "{\"current_offer\": " + Offer(kPrice) + ", \"sku\": \"s\"}",
         true,
         {},
         [](const Product& p) {
             EXPECT_EQ(p.description_, "d");
             // Taken from the formatted text inside price, so it holds "1,99 €" and not the number
             // 199.
             EXPECT_EQ(p.formatted_price_, "1,99 €");
             EXPECT_EQ(p.name_, "n");
             EXPECT_EQ(p.sku_, "s");
         }},
        {"offer missing: one colon",
         R"({"sku": "s"})",
         false,
         {"product: Product:deserialize: response object had no field named \"current_offer\""}},
        {"offer an array",
         R"({"current_offer": [], "sku": "s"})",
         false,
         {"product: Product::deserialize: object field \"current_offer\" was not an object. Value "
          "is: []\n"}},
        {"sku inside the offer",
         R"({"current_offer": {"description": "d", "price": )" + std::string(kPrice) +
             R"(, "name": "n", "sku": "s"}})",
         false,
         {"product: Product::deserialize: response object had no field named \"sku\""},
         [](const Product& p) { EXPECT_EQ(p.name_, "n"); }},
        {"price lacks currency",
         "{\"current_offer\": " + Offer(R"({"amount_in_hundredths": 1, "formatted": "f"})") +
             ", \"sku\": \"s\"}",
         false,
         {"price: Price::deserialize: response object had no field named \"currency\""},
         [](const Product& p) { EXPECT_EQ(p.formatted_price_, ""); }},
        {"price amount fractional",
         "{\"current_offer\": " +
             Offer(R"({"amount_in_hundredths": 1.5, "currency": "c", "formatted": "f"})") +
             ", \"sku\": \"s\"}",
         false,
         {"price: Price::deserialize: response object field \"amount_in_hundredths\" was not a "
          "uint. Value is: 1.5\n"}},
        {"price a string",
         "{\"current_offer\": " + Offer(R"("1.99")") + ", \"sku\": \"s\"}",
         false,
         {"product: Product::deserialize: response object field \"price\" was not a object. "
          "Value is: \"1.99\"\n"}},
        {"price missing",
         R"({"current_offer": {"description": "d", "name": "n"}, "sku": "s"})",
         false,
         {"product: Product::deserialize: response object had no field named \"price\""}},
        {"description missing",
         R"({"current_offer": {}, "sku": "s"})",
         false,
         {"product: Product::deserialize: response object had no field named \"description\""}},
        {"root a number",
         "1",
         false,
         {"product: Product::deserialize: response value was not an object. Value is: 1\n"}},
    });

    ProductArray page;
    std::vector<std::string> lines;
    // The first product is complete and the second has no offer.
    EXPECT_FALSE(ParseRecord("{\"data\": [{\"current_offer\": " + Offer(kPrice) +
                                 ", \"sku\": \"a\"}, {\"sku\": \"b\"}]}",
                             page, &lines));
    // One bad element empties the page, so product a is lost although it parsed.
    EXPECT_TRUE(page.data_.empty());
    // The element's own line is the only one; the array adds nothing. The text has a single colon
    // before deserialize, as in the row for a missing offer, and must match to the character.
    EXPECT_EQ(lines, std::vector<std::string>{"product: Product:deserialize: response object had "
                                              "no field named \"current_offer\""});
}

// The negative expiration is logged alone although the other fields are missing too, so it is read
// before them, and the bad ID rows show that id is read before item. A null item counts as present
// with the wrong type, so its line differs from the one for a missing item.
TEST(PurchaseRecords, PurchaseReadsItsItem) {
    RunModelCases<Purchase>({
        {"ok",
         R"({"expiration_time": 5, "grant_time": 4, "id": "3", "item": {"sku": "s"}})",
         true,
         {},
         [](const Purchase& p) {
             // Times are bare JSON numbers, while the ID is a string. The expiration may be null,
             // which reads as 0, or left out.
             EXPECT_EQ(p.expiration_time_, 5u);
             EXPECT_EQ(p.grant_time_, 4u);
             EXPECT_EQ(p.id_, 3u);
             // Comes from inside item; the row with a sku at the top and no item fails.
             EXPECT_EQ(p.sku_, "s");
         }},
        {"no expiration",
         R"({"expiration_time": null, "grant_time": 4, "id": "3", "item": {"sku": "s"}})",
         true,
         {},
         [](const Purchase& p) { EXPECT_EQ(p.expiration_time_, 0u); }},
        {"sku at the top, no item",
         R"({"grant_time": 4, "id": "3", "sku": "s"})",
         false,
         {"purchase: Purchase:deserialize: response object had no field named \"item\""}},
        {"item null",
         R"({"grant_time": 4, "id": "3", "item": null})",
         false,
         {"purchase: Purchase::deserialize: object field \"item\" was not an object. Value is: "
          "null\n"}},
        {"item without sku",
         R"({"grant_time": 4, "id": "3", "item": {"name": "x"}})",
         false,
         {"purchase: Purchase::deserialize: response object had no field named \"sku\""}},
        {"numeric id",
         R"({"grant_time": 4, "id": 3})",
         false,
         {"purchase: Purchase::deserialize: response object field \"id\" was not a string. Value "
          "is: 3\n"}},
        {"invalid id",
         R"({"grant_time": 4, "id": "-3"})",
         false,
         {"purchase: Purchase::deserialize: response object field \"id\" is not a valid ID. Value "
          "is: \"-3\"\n"}},
        {"grant time missing",
         R"({"id": "3", "item": {"sku": "s"}})",
         false,
         {"purchase: Purchase::deserialize: response object had no field named \"grant_time\""}},
        {"expiration negative",
         R"({"expiration_time": -5})",
         false,
         {"purchase: Purchase::deserialize: response object field \"expiration_time\" was not a "
          "uint64. Value is: -5\n"}},
    });

    // Uses a bare array as root, the other page shape from the product page above.
    PurchaseArray page;
    EXPECT_TRUE(ParseRecord(R"([{"grant_time": 1, "id": "1", "item": {"sku": "a"}},
                                {"grant_time": 2, "id": "2", "item": {"sku": "b"}}])",
                            page));
    // Ends the test here if the page is short, since the next line indexes the second element.
    ASSERT_EQ(page.data_.size(), 2u);
    EXPECT_EQ(page.data_[1].sku_, "b");
}

}  // namespace
