/*
 * Checks the NUL-separated message format and the connection that runs commands and replies over a
 * pair of pipes, with no browser involved. The fixture gives the connection one end of each pipe
 * and keeps the others to play the browser. Everything runs on one thread: a test writes the
 * browser's messages first, the pipe holds them, and Call then reads them in order. This works
 * because the first command of a new connection has the id 1, which the prepared replies name in
 * advance.
 */
#include "platform/linux/chromium_devtools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace linuxdesk {
namespace {

TEST(DevToolsFraming, SplitsOnNulBytesAcrossAnyChunking) {
  // The NULs are added as single characters, since a string built from a literal would stop at the
  // first one.
  const std::string stream = std::string("{\"a\":1}") + '\0' + "{\"b\":2}" + '\0' + "{\"c\":3}" + '\0';
  // Each message takes 8 bytes with its NUL, 24 in all. Chunks of 7 first end just before a NUL
  // and chunks of 8 right after one, 1 and 2 split the messages, and 100 delivers all three at
  // once.
  for (std::size_t chunk : {1u, 2u, 7u, 8u, 100u}) {
    DevToolsFraming framing;
    std::vector<std::string> messages;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      // The last chunk may be shorter: with 7, three full chunks leave 3 bytes.
      auto more = framing.Feed(stream.data() + i, std::min(chunk, stream.size() - i));
      messages.insert(messages.end(), more.begin(), more.end());
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "{\"c\":3}"})) << chunk;
  }
  DevToolsFraming framing;
  // 13 is the length of the text without the literal's own closing NUL, which would otherwise end
  // the message.
  EXPECT_TRUE(framing.Feed("{\"unfinished\"", 13).empty());
  EXPECT_EQ(DevToolsFraming::Frame("{}"), std::string("{}") + '\0');
}

// The browser's side of the two pipes, played by the test.
class DevToolsConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int commands[2], replies[2];
    ASSERT_EQ(pipe2(commands, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(replies, O_CLOEXEC), 0);
    // In each pair index 0 is the reading end and 1 the writing end. The test keeps the only
    // writing end of the replies, so closing it is enough for the connection to see the end of the
    // pipe.
    browserReads_ = UniqueFd(commands[0]);
    browserWrites_ = UniqueFd(replies[1]);
    connection_ = std::make_unique<DevToolsConnection>(UniqueFd(commands[1]), UniqueFd(replies[0]));
  }

  void BrowserSays(const std::string& message) {
    const std::string framed = DevToolsFraming::Frame(message);
    // The messages are far smaller than a pipe's buffer, so this write finishes although nobody is
    // reading yet.
    ASSERT_EQ(write(browserWrites_.Get(), framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
  }

  std::string BrowserHeard() {
    char buffer[4096];
    // A single read, which would block if no command had been sent, so it belongs after a Call.
    // The text still carries its closing NUL.
    ssize_t n = read(browserReads_.Get(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  UniqueFd browserReads_, browserWrites_;
  std::unique_ptr<DevToolsConnection> connection_;
};

TEST_F(DevToolsConnectionTest, CallSendsACommandAndHandsEventsOverWhileItWaitsForTheReply) {
  std::vector<std::string> events;
  connection_->SetEventHandler([&](const std::string& method, const nlohmann::json& params, const std::string& session) {
    events.push_back(method + " " + params.dump() + " " + session);
  });
  // Queued before the call: an event, a reply nobody waits for, then the reply to id 1.
  BrowserSays(R"({"method":"Target.targetCreated","params":{"x":1},"sessionId":"S"})");
  BrowserSays(R"({"id":99,"result":{}})");
  BrowserSays(R"({"id":1,"result":{"targetId":"T"}})");
  // The reply to id 99 is passed over without ending the wait, and the event goes to the handler
  // before Call returns.
  DevToolsReply reply = connection_->Call("Target.createTarget", {{"url", "about:blank"}}, "S");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.result["targetId"], "T");
  EXPECT_EQ(events, (std::vector<std::string>{"Target.targetCreated {\"x\":1} S"}));
  const std::string heard = BrowserHeard();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), '\0');
  auto command = nlohmann::json::parse(heard.substr(0, heard.size() - 1));
  EXPECT_EQ(command["id"], 1);
  EXPECT_EQ(command["method"], "Target.createTarget");
  EXPECT_EQ(command["params"]["url"], "about:blank");
  EXPECT_EQ(command["sessionId"], "S");
}

TEST_F(DevToolsConnectionTest, AProtocolErrorIsAFailedReply) {
  BrowserSays(R"({"id":1,"error":{"code":-32000,"message":"No target with given id"}})");
  DevToolsReply reply = connection_->Call("Target.attachToTarget");
  EXPECT_FALSE(reply.ok);
  // The protocol's message becomes the error text as it stands, without the numeric code.
  EXPECT_EQ(reply.error, "No target with given id");
}

TEST_F(DevToolsConnectionTest, CallEndsAtItsTimeOutWhenNoReplyComes) {
  DevToolsReply reply = connection_->Call("Browser.close", {}, {}, std::chrono::milliseconds(50));
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.error.find("in time"), std::string::npos) << reply.error;
  // A call that runs out of time fails alone; the connection stays open for later ones.
  EXPECT_TRUE(connection_->IsOpen());
}

TEST_F(DevToolsConnectionTest, TheBrowsersEndOfThePipeGoingEndsACallAndIsReportedOnce) {
  int closed = 0;
  connection_->SetClosedHandler([&] { ++closed; });
  // Closes the browser's writing end, so the connection reads an end of file. The ten seconds
  // below are only a bound.
  browserWrites_.Reset();
  DevToolsReply reply = connection_->Call("Browser.close", {}, {}, std::chrono::seconds(10));
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(connection_->IsOpen());
  EXPECT_EQ(closed, 1);
  // On a closed connection Send returns 0, which is not the id of a first command, as those start
  // at 1.
  EXPECT_EQ(connection_->Send("Browser.close"), 0);
}

TEST_F(DevToolsConnectionTest, AnEventHandlerMayEndTheConnectionWhileACallWaits) {
  // Destroys the connection while its own Call is still running, so after a handler returns, Call
  // must not touch the object's members before it knows that the object still exists.
  connection_->SetEventHandler([&](const std::string&, const nlohmann::json&, const std::string&) { connection_.reset(); });
  BrowserSays(R"({"method":"Target.targetDestroyed","params":{}})");
  // A matching reply is already waiting behind the event, yet the call must fail, because the
  // connection is gone before that reply is handled.
  BrowserSays(R"({"id":1,"result":{}})");
  DevToolsReply reply = connection_->Call("Target.getTargets");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(connection_, nullptr);
}

}  // namespace
}  // namespace linuxdesk
