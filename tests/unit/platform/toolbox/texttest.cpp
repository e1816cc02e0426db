#include <gtest/gtest.h>

#include <regex>

#include "platform/toolbox/curlwrapper.h"
#include "platform/toolbox/resolve.h"
#include "platform/toolbox/stringhelper.h"
#include "platform/toolbox/urlcredentials.h"
#include "tests/unit/support/logcapture.h"

using Toolbox::CCurlWrapper;
using Toolbox::EUrlPart;

TEST(ValidateDomain, TakesHostNames)
{
  for (const char* name : {"ntp", "pool.ntp.org", "0.de.pool.ntp.org", "a-b.example", "3com.com", "NTP.Example.COM",
                           "ntp.example.", "xn--bcher-kva.example", "gateway.local"}) {
    EXPECT_TRUE(Toolbox::ValidateDomain(name)) << name;
  }
}

TEST(ValidateDomain, TakesAddresses)
{
  for (const char* name : {"192.0.2.1", "2001:db8::1", "::1"}) EXPECT_TRUE(Toolbox::ValidateDomain(name)) << name;
}

TEST(ValidateDomain, RefusesWhatIsNoName)
{
  for (const char* name : {"", ".", "a..b", ".a", "-a.example", "a-.example", "a_b.example", "a b", "ntp.example/",
                           "http://ntp.example", "ntp.example:123", "user@ntp.example",
                           "b\xc3\xbc"
                           "cher.example",
                           "1.2.3", "1.2.3.4.5", "300.1.1.1", "1", "[::1]"}) {
    EXPECT_FALSE(Toolbox::ValidateDomain(name)) << name;
  }
  EXPECT_FALSE(Toolbox::ValidateDomain(std::string_view("a\0b", 3)));
}

TEST(ValidateDomain, CountsLengths)
{
  const std::string label(63, 'a');
  EXPECT_TRUE(Toolbox::ValidateDomain(label + ".example"));
  EXPECT_FALSE(Toolbox::ValidateDomain(label + "a.example"));
  const std::string name = label + "." + label + "." + label + ".";
  EXPECT_TRUE(Toolbox::ValidateDomain(name + std::string(253 - name.size(), 'b')));
  EXPECT_FALSE(Toolbox::ValidateDomain(name + std::string(254 - name.size(), 'b')));
}

TEST(ResolveHost, FindsAddressesAndTheLocalHost)
{
  EXPECT_TRUE(Toolbox::ResolveHost("127.0.0.1", false));
  EXPECT_TRUE(Toolbox::ResolveHost("::1", false));
  EXPECT_TRUE(Toolbox::ResolveHost("localhost", false));
}

// A label over 63 characters never leaves the machine.
TEST(ResolveHost, SaysWhatCannotBeResolvedUnlessAskedToBeQuiet)
{
  const std::string host(70, 'a');
  CLogCapture log;
  EXPECT_FALSE(Toolbox::ResolveHost(host, true));
  for (const auto& line : log.GetLines()) EXPECT_LT(line.level, Log::ELogLevel::EWarning) << line.text;
  EXPECT_FALSE(Toolbox::ResolveHost(host, false));
  EXPECT_TRUE(log.ContainsPart("Cannot resolve host " + host + ": "));
  EXPECT_EQ(log.GetLines().back().level, Log::ELogLevel::EWarning);
}

TEST(IsUrlValid, TakesHostsWithAndWithoutSchemePortAndPath)
{
  for (const char* url : {"csms.example", "csms.example:8443", "csms.example/ocpp", "wss://csms.example:1/ocpp/",
                          "192.0.2.7:65535", "[2001:db8::1]:443/ocpp", "[::1]", "gateway.local/x", "localhost"}) {
    EXPECT_TRUE(CCurlWrapper::IsUrlValid(url, EUrlPart::EHost)) << url;
  }
}

TEST(IsUrlValid, RefusesBrokenHosts)
{
  for (const char* url :
       {"", "/ocpp", "wss://", "a b", "a..b", "host:0", "host:65536", "host:abc", "user@host", "user:secret@host",
        "host_name", "[::1", "::1", "host\r\nX: y", "ho%20st", "-host", "host:80:90", "wss://wss://host"}) {
    EXPECT_FALSE(CCurlWrapper::IsUrlValid(url, EUrlPart::EHost)) << url;
  }
}

TEST(IsUrlValid, JudgesPaths)
{
  for (const char* url :
       {"host", "host/", "host/ocpp/1.6", "wss://host:1/a-b_c~d/%20%aF", "host/a:b@c;d=e,f", "host//x"}) {
    EXPECT_TRUE(CCurlWrapper::IsUrlValid(url, EUrlPart::EPath)) << url;
  }
  for (const char* url : {"host/a b", "host/a?b=c", "host?x", "host#x", "host/a#x", "host/%2", "host/%zz", "host/a\\b",
                          "host/\"", "host/\n", "host/\xc3\xa4", "host/<a>"}) {
    EXPECT_FALSE(CCurlWrapper::IsUrlValid(url, EUrlPart::EPath)) << url;
  }
}

TEST(TrimVectorString, JoinsWhatFits)
{
  EXPECT_EQ(CStringHelper::TrimVectorString({}, 50, ","), "");
  EXPECT_EQ(CStringHelper::TrimVectorString({"PpErr"}, 50, ","), "PpErr");
  EXPECT_EQ(CStringHelper::TrimVectorString({"PpErr", "LockErr"}, 50, ","), "PpErr,LockErr");
  EXPECT_EQ(CStringHelper::TrimVectorString({"a", "b"}, 10, ", "), "a, b");
}

TEST(TrimVectorString, LeavesOutWholeNamesBeyondTheLimit)
{
  EXPECT_EQ(CStringHelper::TrimVectorString({"1234", "678"}, 8, ","), "1234,678");
  EXPECT_EQ(CStringHelper::TrimVectorString({"1234", "678"}, 7, ","), "1234");
  EXPECT_EQ(CStringHelper::TrimVectorString({"1234", "678", "9"}, 7, ","), "1234");
}

TEST(TrimVectorString, CutsAFirstNameThatIsTooLong)
{
  EXPECT_EQ(CStringHelper::TrimVectorString({"1234567890", "1"}, 4, ","), "1234");
}

TEST(SplitCredentials, AgreesWithTheExpressionThatDefinesIt)
{
  const std::regex expression("^(.*\\:\\/\\/)?((.*?):(.*?)@)?(.*)");
  for (const std::string location :
       {"", "https://host/path", "https://user:secret@host/path", "ftp://user:@host", "ftp://:secret@host",
        "user:secret@host/path", "host:8080/path", "https://host:8080/a@b", "https://user@host:21/x",
        "https://u:p@ss@host/", "https://u:p://x@host", "://:@", "@:", ":@", "https://u:p@", "a://b://c:d@e",
        "https://host/?q=http://x:y@z", "https://us\ner:secret@host", "https://user:secret@host\r"}) {
    std::smatch match;
    const bool isMatch = std::regex_match(location, match, expression);
    const auto split = Toolbox::SplitCredentials(location);
    ASSERT_EQ(split.has_value(), isMatch) << location;
    if (!isMatch) continue;
    EXPECT_EQ(split->url, match[1].str() + match[5].str()) << location;
    ASSERT_EQ(split->credentials.has_value(), match[2].matched) << location;
    if (!split->credentials) continue;
    EXPECT_EQ(split->credentials->user, match[3].str()) << location;
    EXPECT_EQ(split->credentials->password, match[4].str()) << location;
  }
}

TEST(SplitCredentials, SurvivesALocationOfMegabytes)
{
  const std::string name(4 * 1024 * 1024, 'x');
  const auto split = Toolbox::SplitCredentials("https://u:p@" + name);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->url, "https://" + name);
}

TEST(MaskCredentials, HidesThePassword)
{
  EXPECT_EQ(Toolbox::MaskCredentials("https://user:secret@host/path"), "https://user:****@host/path");
  EXPECT_EQ(Toolbox::MaskCredentials("user:secret@host"), "user:****@host");
  EXPECT_EQ(Toolbox::MaskCredentials("https://u:p@ss@host"), "https://u:****@host");
  EXPECT_EQ(Toolbox::MaskCredentials("https://u:a://b@host"), "https://u:****@host");
  EXPECT_EQ(Toolbox::MaskCredentials("https://host:443/path"), "https://host:443/path");
  EXPECT_EQ(Toolbox::MaskCredentials(""), "");
}
