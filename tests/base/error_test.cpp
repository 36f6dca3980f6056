/*
 * Pins how an Error is built from a code, a body and an HTTP status, and how Result carries either
 * a value or an Error through copies, moves and conversion to another value type. Code 6 is
 * special: its body is parsed as JSON, and an error object found there can replace the code and
 * the displayable text. The raw body is kept as the message either way.
 */
#include "base/error.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>
#include <string>
#include <utility>

using namespace QVN::Platform;

// With code 6, small codes from the body are moved up by 20000, so 2 becomes 20002 and 10 becomes
// 20010, whereas 0, 11, 190 and -3 are taken as they are. A code that is not a whole number within
// 32 bits is ignored and 6 stays: 1.0 counts as 1, but 1.5, \"2\" and true do not. The displayable
// text comes from the body alone, so a given text is dropped. With another code the body is not
// interpreted and the given text stays.
TEST(Error, WebApiErrorObjectMapping) {
    struct Case {
        int32_t code;
        std::string body;
        std::string displayableArg;
        int32_t expectedCode;
        std::string expectedDisplayable;
    } cases[] = {
        {6, R"({"error":{"code":2,"error_user_msg":"Try again later"}})", "", 20002,
         "Try again later"},
        {6, R"({"error":{"code":190}})", "", 190, ""},
        {6, R"({"error":{"code":1}})", "", 20001, ""},
        {6, R"({"error":{"code":10}})", "", 20010, ""},
        {6, R"({"error":{"code":11}})", "", 11, ""},
        {6, R"({"error":{"code":0}})", "", 0, ""},
        {6, R"({"error":{"code":-3}})", "", -3, ""},
        {6, R"({"error":{"code":"2"}})", "", 6, ""},
        {6, R"({"error":{"code":1.0}})", "", 20001, ""},
        {6, R"({"error":{"code":1.5}})", "", 6, ""},
        {6, R"({"error":{"code":2147483648}})", "", 6, ""},
        {6, R"({"error":{"code":-2147483649}})", "", 6, ""},
        {6, R"({"error":{"code":true}})", "", 6, ""},
        {6, R"({"error":{"error_user_msg":"only text"}})", "", 6, "only text"},
        {6, R"({"error":{"code":4,"error_user_msg":5}})", "", 20004, ""},
        {6, "Idle timeout exceeded", "", 6, ""},
        {6, "", "", 6, ""},
        {6, R"({"error":{"code":2}})", "given text", 20002, ""},
        {6, "not json", "given text", 6, ""},
        {6, R"({"error":"bad"})", "", 6, ""},
        {6, R"({"error":7})", "", 6, ""},
        {6, R"({"error":[{"code":2}]})", "", 6, ""},
        {6, R"([{"error":{"code":2}}])", "", 6, ""},
        {6, R"({"error":{"code":2} /* note */ })", "", 20002, ""},
        {1, R"({"error":{"code":2}})", "given text", 1, "given text"},
        {1, "Uninitialized", "", 1, ""},
        {3, "Could not resolve host", "", 3, ""},
        // Nesting beyond the JSON reader's depth limit is text that is not an error object.
        {6, std::string(5000, '[') + std::string(5000, ']'), "", 6, ""},
    };
    for (const auto& c : cases) {
        // Names the failing row, since all rows share the same checks.
        SCOPED_TRACE("code " + std::to_string(c.code) + " body: " + c.body);
        Error e(c.code, c.body, 404, c.displayableArg);
        EXPECT_EQ(e.code, c.expectedCode);
        EXPECT_EQ(e.message, c.body);
        EXPECT_EQ(e.displayableMessage, c.expectedDisplayable);
        EXPECT_EQ(e.httpCode, 404);
    }
}

// Emptied source texts are part of the contract here; a moved std::string by itself is only
// promised to be in a valid state.
TEST(Error, MoveLeavesSourceTextsEmpty) {
    Error a(1, "message", -1, "shown");
    Error b(std::move(a));
    EXPECT_EQ(b.message, "message");
    EXPECT_EQ(b.displayableMessage, "shown");
    EXPECT_TRUE(a.message.empty());
    EXPECT_TRUE(a.displayableMessage.empty());
    Error c(3, "x", 500, "");
    c = std::move(b);
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(c.message, "message");
    EXPECT_EQ(c.httpCode, -1);
    EXPECT_TRUE(b.message.empty());
}

namespace {

const char* kBody = R"({"error":{"code":3,"error_user_msg":"Please retry"}})";

// 3 from the body becomes 20003. The check is repeated after each copy, move and conversion, so a
// code mapped twice or a lost text shows at the step that caused it.
void ExpectMapped(const Error& e) {
    EXPECT_EQ(e.code, 20003);
    EXPECT_EQ(e.message, kBody);
    EXPECT_EQ(e.displayableMessage, "Please retry");
    EXPECT_EQ(e.httpCode, 503);
}

}  // namespace

TEST(Result, ErrorSurvivesCopyMoveAndFromError) {
    // The given text is replaced by the one in the body, because the code is 6.
    Result<Json::Value> failed = MakeErrorResult<Json::Value>(6, kBody, 503, "dropped");
    ASSERT_TRUE(failed.error);
    EXPECT_FALSE(failed.value);
    ExpectMapped(*failed.error);

    Result<Json::Value> copy(failed);
    ASSERT_TRUE(copy.error);
    EXPECT_FALSE(copy.value);
    ExpectMapped(*copy.error);
    // A copy owns an Error of its own, so changing or destroying one result leaves the other
    // intact.
    EXPECT_NE(copy.error.get(), failed.error.get());

    Result<Json::Value> moved(std::move(copy));
    ASSERT_TRUE(moved.error);
    ExpectMapped(*moved.error);

    // Only the error crosses over to the new value type. Its code is already 20003, so it must
    // come through without being mapped again.
    Result<std::string> converted = Result<std::string>::FromError(std::move(moved));
    ASSERT_TRUE(converted.error);
    EXPECT_FALSE(converted.value);
    ExpectMapped(*converted.error);

    // A code that stayed 6 is parsed again from the same body with the same outcome.
    Result<int64_t> unmapped = Result<int64_t>::FromError(
        MakeErrorResult<std::string>(6, "Non-OK HTTP response", 500, ""));
    ASSERT_TRUE(unmapped.error);
    EXPECT_EQ(unmapped.error->code, 6);
    EXPECT_EQ(unmapped.error->message, "Non-OK HTTP response");
    EXPECT_EQ(unmapped.error->httpCode, 500);
}

TEST(Result, SuccessCopiesValueOnlyAndMoveAssignReplaces) {
    Json::Value v;
    v["id"] = "12";
    Result<Json::Value> ok(v);
    Result<Json::Value> copy(ok);
    EXPECT_FALSE(copy.error);
    ASSERT_TRUE(copy.value);
    EXPECT_EQ((*copy.value)["id"].asString(), "12");

    Result<Json::Value> target = MakeErrorResult<Json::Value>(1, "x", -1, "");
    // The target held an error before; assigning a success must remove it, or the result would
    // hold both.
    target = std::move(copy);
    EXPECT_FALSE(target.error);
    ASSERT_TRUE(target.value);
    // The reference names the same object, which makes the next line a move onto itself. The value
    // has to survive that.
    Result<Json::Value>& self = target;
    target = std::move(self);
    ASSERT_TRUE(target.value);
    EXPECT_EQ((*target.value)["id"].asString(), "12");
}

// Callers may catch these through the standard bases: the second handler works only because
// QVNPlatformException derives from std::runtime_error.
TEST(Exceptions, TextsAndBases) {
    try {
        ThrowOptionalEmptyException();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Empty Optional cannot be unwrapped");
    }
    try {
        throw QVNPlatformException("Context::Get: Called before context was initialized");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Context::Get: Called before context was initialized");
    }
}
