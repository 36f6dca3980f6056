#include "base/secretmask.h"

#include <gtest/gtest.h>

#include <string>

using namespace QVN::Platform;

namespace {

TEST(SecretMask, SecretNames) {
    for (const char* name :
         {"access_token", "Token", "PUSH_TOKEN", "password", "new_passwd", "nonce", "client_secret",
          "credentials", "api_key", "x-apikey", "session_key", "SessionKey"}) {
        EXPECT_TRUE(IsSecretName(name)) << name;
    }
    for (const char* name : {"app_version", "name", "id", "fields", ""}) {
        EXPECT_FALSE(IsSecretName(name)) << name;
    }
}

TEST(SecretMask, UrlKeepsItsShape) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"https://h/v1.20/me", "https://h/v1.20/me"},
        {"https://h/p?a=1&access_token=abc&b=%20x", "https://h/p?a=1&access_token=***&b=%20x"},
        {"https://h/p?token=&nonce=5#frag", "https://h/p?token=***&nonce=***#frag"},
        {"https://h/p?access%5Ftoken=abc&flag", "https://h/p?access%5Ftoken=***&flag"},
        {"https://h/p?x=token&y=2", "https://h/p?x=token&y=2"},
        {"https://h/p?", "https://h/p?"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecretsInUrl(c.in), c.out) << c.in;
    EXPECT_EQ(MaskSecretsInQuery("password=p/w&user=u"), "password=***&user=u");
}

TEST(SecretMask, JsonKeepsItsShape) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {R"({"id":"1","access_token":"abc\"def","n":2})",
         R"({"id":"1","access_token":"***","n":2})"},
        {"{\n  \"nonce\" : 12345,\n  \"ok\": true\n}",
         "{\n  \"nonce\" : \"***\",\n  \"ok\": true\n}"},
        {R"({"secret":{"a":[1,"x"]},"b":"token"})", R"({"secret":"***","b":"token"})"},
        {R"([{"password":null},{"name":"password"}])",
         R"([{"password":"***"},{"name":"password"}])"},
        {R"({"data":{"push_token":"t"}})", R"({"data":{"push_token":"***"}})"},
        {R"({"\u0074oken":"t","session_key":"k"})", R"({"\u0074oken":"***","session_key":"***"})"},
        {R"({"access_token" /*c*/ : /*d*/ "x","a":1})",
         R"({"access_token" /*c*/ : /*d*/ "***","a":1})"},
        {"{\"token\" // c\n : \"x\"}", "{\"token\" // c\n : \"***\"}"},
        {"not json", "not json"},
        {R"({"token":)", R"({"token":)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecretsInJson(c.in), c.out) << c.in;
}

}  // namespace
