// How a text frame becomes one callback, or a log line.

#include "src/components/messagehandler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tests/unit/support/logcapture.h"

namespace {

using CFields = std::vector<std::string>;

class MessageHandler : public testing::Test {
 protected:
  MessageHandler()
  {
    mHandler.SetInCallCB([this](const std::string& id, const std::string& action, const std::string& payload) {
      mCalls.push_back({"call", id, action, payload});
    });
    mHandler.SetInResultCB([this](const std::string& id, const std::string& payload) {
      mCalls.push_back({"result", id, payload});
    });
    mHandler.SetInErrorCB([this](const std::string& id, const std::string& code, const std::string& description,
                                 const std::string& details) {
      mCalls.push_back({"error", id, code, description, details});
    });
  }

  // The one callback that `frame` leads to; empty when there is none.
  CFields Parse(const std::string& frame)
  {
    mCalls.clear();
    mHandler.ParseMessage(frame);
    EXPECT_LE(mCalls.size(), 1u);
    return mCalls.empty() ? CFields{} : mCalls.front();
  }

  size_t CountWarnings() const
  {
    size_t count = 0;
    for (const auto& line : mLog.GetLines()) count += line.level == Log::ELogLevel::EWarning ? 1 : 0;
    return count;
  }

  CLogCapture mLog;
  CMessageHandler mHandler;
  std::vector<CFields> mCalls;
};

}  // namespace

TEST_F(MessageHandler, CallReachesItsCallback)
{
  EXPECT_EQ(Parse(R"([2,"19223201","Heartbeat",{}])"), (CFields{"call", "19223201", "Heartbeat", "{}"}));
}

TEST_F(MessageHandler, ResultReachesItsCallback)
{
  EXPECT_EQ(Parse(R"([3,"19223201",{"currentTime":"2026-01-15T10:15:00Z"}])"),
            (CFields{"result", "19223201", R"({"currentTime":"2026-01-15T10:15:00Z"})"}));
}

TEST_F(MessageHandler, ErrorReachesItsCallbackUncleaned)
{
  EXPECT_EQ(Parse(R"([4, "19223201", "InternalError" , "what" , {} ])"),
            (CFields{"error", "19223201", R"( "InternalError" )", R"( "what" )", " {} "}));
}

TEST_F(MessageHandler, ErrorCodeKeepsItsQuotes)
{
  const auto fields = Parse(R"([4,"1","NotImplemented","",{}])");
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[2], "\"NotImplemented\"");
  EXPECT_EQ(fields[2].size(), 16u);
}

TEST_F(MessageHandler, ErrorDescriptionWithCommaIsCutAndTheRestHeadsTheDetails)
{
  EXPECT_EQ(Parse(R"([4,"1","GenericError","one, two",{}])"),
            (CFields{"error", "1", R"("GenericError")", R"("one)", R"( two",{})"}));
}

TEST_F(MessageHandler, CallPayloadWithCommasArrivesWhole)
{
  EXPECT_EQ(Parse(R"([2,"1","DataTransfer",{"vendorId":"x","data":"a,b,c"}])"),
            (CFields{"call", "1", "DataTransfer", R"({"vendorId":"x","data":"a,b,c"})"}));
}

TEST_F(MessageHandler, PayloadIsCutAtALineFeedInsideIt)
{
  EXPECT_EQ(Parse("[2,\"1\",\"Reset\",{\"type\":\n\"Hard\"}]"), (CFields{"call", "1", "Reset", R"({"type":)"}));
  EXPECT_EQ(Parse("[3,\"1\",\n{}]"), (CFields{"result", "1", ""}));
  EXPECT_EQ(Parse("[4,\"1\",\"c\",\"d\",{\n}]"), (CFields{"error", "1", "\"c\"", "\"d\"", "{"}));
}

TEST_F(MessageHandler, PayloadIsTrimmedAtItsEndsOnly)
{
  EXPECT_EQ(Parse("[2,\"1\",\"Reset\", \t{ \"type\": \"Hard\" }\r ]"),
            (CFields{"call", "1", "Reset", R"({ "type": "Hard" })"}));
}

TEST_F(MessageHandler, QuotedOrBlankPaddedTypeCountsAsTheType)
{
  EXPECT_EQ(Parse(R"(["2","1","Reset",{}])"), (CFields{"call", "1", "Reset", "{}"}));
  EXPECT_EQ(Parse(R"([ 3 ,"1",{}])"), (CFields{"result", "1", "{}"}));
}

TEST_F(MessageHandler, IdWithInnerBlankLosesIt)
{
  EXPECT_EQ(Parse(R"([3,"a b",{}])"), (CFields{"result", "ab", "{}"}));
}

TEST_F(MessageHandler, ActionIsCleanedEverywhere)
{
  EXPECT_EQ(Parse("[2,\"1\",\" Heart\tbeat \",{}]"), (CFields{"call", "1", "Heartbeat", "{}"}));
}

TEST_F(MessageHandler, IdsOfAnyLengthAreHandedOn)
{
  EXPECT_EQ(Parse(R"([2,"","Reset",{}])"), (CFields{"call", "", "Reset", "{}"}));
  const std::string id36(36, 'i');
  EXPECT_EQ(Parse("[2,\"" + id36 + "\",\"Reset\",{}]"), (CFields{"call", id36, "Reset", "{}"}));
  const std::string id37(37, 'i');
  EXPECT_EQ(Parse("[2,\"" + id37 + "\",\"Reset\",{}]"), (CFields{"call", id37, "Reset", "{}"}));
}

TEST_F(MessageHandler, EmptyFrameDoesNotBegin)
{
  EXPECT_TRUE(Parse("").empty());
  EXPECT_EQ(mLog.Count(Log::ELogLevel::EWarning, "msg  does not begin with ["), 1u);
}

TEST_F(MessageHandler, LeadingBlankIsRefused)
{
  EXPECT_TRUE(Parse(R"( [2,"a","Heartbeat",{}])").empty());
  EXPECT_EQ(mLog.Count(Log::ELogLevel::EWarning, R"(msg  [2,"a","Heartbeat",{}] does not begin with [)"), 1u);
}

TEST_F(MessageHandler, TrailingLineFeedIsRefused)
{
  EXPECT_TRUE(Parse("[2,\"a\",\"Heartbeat\",{}]\n").empty());
  EXPECT_EQ(mLog.Count(Log::ELogLevel::EWarning, "msg [2,\"a\",\"Heartbeat\",{}]\n does not end with ]"), 1u);
}

TEST_F(MessageHandler, WrongAtBothEndsIsToldOnceForTheBeginning)
{
  EXPECT_TRUE(Parse("{}").empty());
  EXPECT_EQ(CountWarnings(), 1u);
  EXPECT_TRUE(mLog.Contains("msg {} does not begin with ["));
}

TEST_F(MessageHandler, SingleBracketIsNoFrame)
{
  EXPECT_TRUE(Parse("[").empty());
  EXPECT_TRUE(mLog.Contains("msg [ does not end with ]"));
  EXPECT_TRUE(Parse("]").empty());
  EXPECT_TRUE(mLog.Contains("msg ] does not begin with ["));
}

TEST_F(MessageHandler, EmptyArrayIsOfUnknownType)
{
  EXPECT_TRUE(Parse("[]").empty());
  EXPECT_EQ(mLog.Count(Log::ELogLevel::EWarning, "unknown massage type received."), 1u);
}

TEST_F(MessageHandler, TypeFiveIsOnlyLogged)
{
  EXPECT_TRUE(Parse(R"([5,"1","Reset",{}])").empty());
  EXPECT_EQ(mLog.Count(Log::ELogLevel::EWarning, "unknown massage type received."), 1u);
}

TEST_F(MessageHandler, TypesAreComparedAsText)
{
  for (const std::string type : {"02", "2.0", "2e0", "-2", "22", "null", "1"}) {
    EXPECT_TRUE(Parse("[" + type + R"(,"1","Reset",{}])").empty()) << type;
  }
  EXPECT_EQ(mLog.Count("unknown massage type received."), 7u);
}

TEST_F(MessageHandler, MissingFieldsAreEmpty)
{
  EXPECT_EQ(Parse("[2]"), (CFields{"call", "", "", ""}));
  EXPECT_EQ(Parse(R"([2,"1"])"), (CFields{"call", "1", "", ""}));
  EXPECT_EQ(Parse(R"([2,"1","Reset"])"), (CFields{"call", "1", "Reset", ""}));
  EXPECT_EQ(Parse(R"([2,"1","Reset",])"), (CFields{"call", "1", "Reset", ""}));
  EXPECT_EQ(Parse("[3]"), (CFields{"result", "", ""}));
  EXPECT_EQ(Parse(R"([4,"1"])"), (CFields{"error", "1", "", "", ""}));
  EXPECT_EQ(Parse(R"([4,"1","c","d"])"), (CFields{"error", "1", "\"c\"", "\"d\"", ""}));
}

TEST_F(MessageHandler, SurplusFieldsStayInTheLastOne)
{
  EXPECT_EQ(Parse(R"([2,"1","Reset",{},5,"x"])"), (CFields{"call", "1", "Reset", R"({},5,"x")"}));
}

TEST_F(MessageHandler, WithoutCallbacksEachKindHasItsWarning)
{
  CMessageHandler handler;
  EXPECT_FALSE(handler.IsAllCallbackSet());
  handler.ParseMessage(R"([2,"1","Reset",{}])");
  handler.ParseMessage(R"([3,"1",{}])");
  handler.ParseMessage(R"([4,"1","c","d",{}])");
  EXPECT_EQ(mLog.Count(Log::ELogLevel::EWarning, "No incoming message callback is set."), 1u);
  EXPECT_EQ(mLog.Count(Log::ELogLevel::EWarning, "No result message callback is set."), 1u);
  EXPECT_EQ(mLog.Count(Log::ELogLevel::EWarning, "No error message callback is set."), 1u);
}

TEST_F(MessageHandler, AllCallbacksAreSetOnlyWithTheThird)
{
  CMessageHandler handler;
  handler.SetInCallCB([](const std::string&, const std::string&, const std::string&) {});
  EXPECT_FALSE(handler.IsAllCallbackSet());
  handler.SetInResultCB([](const std::string&, const std::string&) {});
  EXPECT_FALSE(handler.IsAllCallbackSet());
  handler.SetInErrorCB([](const std::string&, const std::string&, const std::string&, const std::string&) {});
  EXPECT_TRUE(handler.IsAllCallbackSet());
}

TEST_F(MessageHandler, EmptyCallableEmptiesItsSlotAndFreesTheOldOne)
{
  const auto held = std::make_shared<int>(0);
  mHandler.SetInResultCB([held](const std::string&, const std::string&) {});
  EXPECT_EQ(held.use_count(), 2);
  mHandler.SetInResultCB({});
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(mHandler.IsAllCallbackSet());
}

TEST_F(MessageHandler, ExceptionOfACallbackReachesTheCallerAndLeavesNothingBehind)
{
  mHandler.SetInResultCB([](const std::string&, const std::string&) { throw std::runtime_error("of the callback"); });
  EXPECT_THROW(mHandler.ParseMessage(R"([3,"1",{}])"), std::runtime_error);
  EXPECT_EQ(Parse(R"([2,"2","Reset",{}])"), (CFields{"call", "2", "Reset", "{}"}));
}

TEST_F(MessageHandler, BytesBeyondAsciiPassUnchanged)
{
  const std::string payload = "{\"a\":\"\xc3\xa4\xff\xfe\"}";
  EXPECT_EQ(Parse("[3,\"\xc2\xa0id\"," + payload + "]"), (CFields{"result", "\xc2\xa0id", payload}));
}

TEST_F(MessageHandler, FrameOfEightMegabytesIsCutWithoutParsingIt)
{
  const std::string payload = "{\"data\":\"" + std::string(8u << 20u, 'x') + "\"}";
  const auto fields = Parse("[2,\"1\",\"DataTransfer\"," + payload + "]");
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[3], payload);
}

TEST_F(MessageHandler, NestingOfAHundredThousandIsNoBusinessOfTheFrame)
{
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(Parse("[3,\"1\"," + nested + "]"), (CFields{"result", "1", nested}));
  EXPECT_TRUE(Parse(nested).empty());
  EXPECT_TRUE(mLog.Contains("unknown massage type received."));
}

TEST_F(MessageHandler, CredentialsInARefusedFrameAreMaskedInTheLog)
{
  Parse(R"([2,"1","GetDiagnostics",{"location":"ftp://user:geheim@host/"}]x)");
  EXPECT_TRUE(mLog.ContainsPart("ftp://user:****@host/"));
  EXPECT_FALSE(mLog.ContainsPart("geheim"));
}
