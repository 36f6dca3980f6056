#include "base/secretmask.h"

#include <gtest/gtest.h>

#include <string>

using namespace QVN::Platform;

namespace {

TEST(SecretMask, SecretNames) {
    for (const char* name :
         {"access_token", "Token", "PUSH_TOKEN", "password", "new_passwd", "nonce", "client_secret",
          "credentials", "api_key", "x-apikey", "session_key", "SessionKey", "authorization",
          "Authorization", "pwd", "db_pwd", "private_key", "PrivateKey"}) {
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
        {"https://user:pw@h/p?a=1", "https://***@h/p?a=1"},
        {"https://tok@h", "https://***@h"},
        {"https://h/p?next=a@b", "https://h/p?next=a@b"},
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

// Secrets in the other forms error bodies and replies take: each planted secret is gone, the
// text around it stays.
TEST(SecretMask, OtherFormsOfSecrets) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"form-encoded body", "access_token=s3cr3t&expires_in=3600&refresh_token=r3fr",
         "access_token=***&expires_in=3600&refresh_token=***"},
        {"form in a JSON string", R"({"next":"https://h/p?access_token=s3cr3t&after=x"})",
         R"({"next":"https://h/p?access_token=***&after=x"})"},
        {"single-quoted JSON", "{'access_token': 's3cr3t', 'id': '1'}",
         "{'access_token': '***', 'id': '1'}"},
        {"bearer in HTML", "<p>Authorization: Bearer s3cr3t</p><p>next</p>",
         "<p>Authorization: ***</p><p>next</p>"},
        {"bearer alone", "sent Bearer s3cr3t.x-y to it", "sent Bearer *** to it"},
        {"authorization key", R"({"authorization":"Basic czNjcjN0"})",
         R"({"authorization":"***"})"},
        {"pwd key", R"({"user":"u","pwd":"s3cr3t"})", R"({"user":"u","pwd":"***"})"},
        {"private_key", R"({"private_key":"-----BEGIN KEY-----\nabc"})",
         R"({"private_key":"***"})"},
        {"pair, key first", R"([{"key":"token","value":"s3cr3t"},{"key":"x","value":"1"}])",
         R"([{"key":"token","value":"***"},{"key":"x","value":"1"}])"},
        {"pair, value first", R"({"value":"s3cr3t","name":"session_key"})",
         R"({"value":"***","name":"session_key"})"},
        {"url user-info", "see https://alice:s3cr3t@host.example/x",
         "see https://***@host.example/x"},
        {"header line", "password: s3cr3t\nnext line", "password: ***\nnext line"},
        {"escaped quote in value", R"({"token":"a\"s3cr3t"})", R"({"token":"***"})"},
        {"plain words", "a token of esteem, the password is set",
         "a token of esteem, the password is set"},
    };
    for (const auto& c : cases) {
        const std::string masked = MaskSecretsInJson(c.in);
        EXPECT_EQ(masked, c.out) << c.what;
        EXPECT_EQ(masked.find("s3cr3t"), std::string::npos) << c.what;
    }
}

// Only the first part of a long text is masked and shown, with a marker; a secret cut at the
// limit is masked up to the cut.
TEST(SecretMask, LongTextsAreCutWithAMarker) {
    const std::string body = "{\"items\":[" + std::string(100000, ' ') + "],\"token\":\"s3cr3t\"}";
    const std::string masked = MaskSecretsInJson(body);
    EXPECT_LE(masked.size(), kMaskedTextLimit + 64);
    EXPECT_NE(masked.find(" ...[cut, " + std::to_string(body.size()) + " bytes in all]"),
              std::string::npos);

    std::string straddling = std::string(kMaskedTextLimit - 20, 'x') +
                             " access_token=" + std::string(100, 'S') + "&more";
    const std::string cut = MaskSecretsInJson(straddling);
    EXPECT_EQ(cut.find('S'), std::string::npos);
}

}  // namespace
