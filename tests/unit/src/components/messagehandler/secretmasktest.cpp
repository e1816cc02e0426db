#include "src/components/secretmask.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SCase {
  const char* what;
  std::string text;
  std::string masked;
};

std::vector<SCase> Cases()
{
  return {
      {"no secret", R"({"key":"HeartbeatInterval","value":"60"})", R"({"key":"HeartbeatInterval","value":"60"})"},
      {"value of a secret key", R"({"key":"AuthorizationKey","value":"00112233"})",
       R"({"key":"AuthorizationKey","value":"****"})"},
      {"the same in other order and spacing", R"({ "value" : "00112233" , "key":"AuthorizationKey" })",
       R"({ "value" : "****" , "key":"AuthorizationKey" })"},
      {"in any case of letters", R"({"key":"authorizationkey","value":"0"})",
       R"({"key":"authorizationkey","value":"****"})"},
      {"under another name that ends alike", R"({"key":"SboAuthorizationKey","value":"0"})",
       R"({"key":"SboAuthorizationKey","value":"****"})"},
      {"the secret of one-time passwords", R"({"key":"TOTPSharedSecret","value":"geheim12"})",
       R"({"key":"TOTPSharedSecret","value":"****"})"},
      {"a secret member", R"({"WlanStaPsk":"0123","WlanStaSsid":"x"})", R"({"WlanStaPsk":"****","WlanStaSsid":"x"})"},
      {"a value with escaped quotes", R"({"key":"WlanApPassword","value":"a\"b\\"})",
       R"({"key":"WlanApPassword","value":"****"})"},
      {"an empty secret", R"({"key":"AuthorizationKey","value":""})", R"({"key":"AuthorizationKey","value":"****"})"},
      {"a secret that is not closed", R"({"key":"AuthorizationKey","value":"0011)",
       R"({"key":"AuthorizationKey","value":"****)"},
      {"a list of keys is not secret", R"({"key":["AuthorizationKey","X"]})", R"({"key":["AuthorizationKey","X"]})"},
      {"password in a location", R"({"location":"ftp://user:p@host/f"})", R"({"location":"ftp://user:****@host/f"})"},
      {"the same with escaped slashes", R"({"location":"ftp:\/\/user:p@host\/f"})",
       R"({"location":"ftp:\/\/user:****@host\/f"})"},
      {"a password with slash and at sign", R"(["https://u:a/b@c@host:443/f"])", R"(["https://u:****@host:443/f"])"},
      {"a location without a scheme", R"("user:p@host")", R"("user:****@host")"},
      {"a location without a password", R"("https://host:443/f")", R"("https://host:443/f")"},
      {"a user without a password", R"("https://user@host/f")", R"("https://user@host/f")"},
      {"times and mail addresses are no secrets", R"(["2026-01-15T10:15:00Z","a@b.c"])",
       R"(["2026-01-15T10:15:00Z","a@b.c"])"},
      {"no quotes at all", "no json: a:b@c", "no json: a:b@c"},
      {"a whole frame", R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"00ff\"00"}])",
       R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"****"}])"},
      {"a location in a whole frame", R"([2,"1","GetDiagnostics",{"location":"ftp://user:p/w@host:21/x","retries":1}])",
       R"([2,"1","GetDiagnostics",{"location":"ftp://user:****@host:21/x","retries":1}])"},
      {"a port, and an at sign in another string", R"([2,"1","GetLog",{"remoteLocation":"https://host:443/a"},"b@c"])",
       R"([2,"1","GetLog",{"remoteLocation":"https://host:443/a"},"b@c"])"},
      {"a secret that ends in the middle of an escape", R"({"key":"AuthorizationKey","value":"00\)",
       R"({"key":"AuthorizationKey","value":"****)"},
      {"a secret without a text", R"({"key":"AuthorizationKey","value":null,"other":"60"})",
       R"({"key":"AuthorizationKey","value":null,"other":"60"})"},
      {"a secret without a value", R"("AuthorizationKey","value":)", R"("AuthorizationKey","value":)"},
      {"a secret that is no member", R"("AuthorizationKey","value")", R"("AuthorizationKey","value")"},
      {"nothing", "", ""},
      {"a lone quote", "\"", "\""},
      {"a backslash at the end", R"("\)", R"("\)"},
  };
}

}  // namespace

TEST(SecretMask, MasksSecretsAndNothingElse)
{
  for (const auto& row : Cases()) EXPECT_EQ(MaskSecrets(row.text), row.masked) << row.what;
}

TEST(SecretMask, MegabytesOfStringsAreMaskedToo)
{
  const std::string quotes(4u << 20u, '"');
  EXPECT_EQ(MaskSecrets(quotes), quotes);
  std::string locations;
  for (int i = 0; i < 100000; ++i) locations += R"("a://b:c@d",)";
  EXPECT_EQ(MaskSecrets(locations).find(":c@"), std::string::npos);
}
