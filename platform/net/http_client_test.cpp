// The HTTP client against the raw HTTP server on loopback.
#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/resolver.h"
#include "testing/http_server.h"

namespace platform::net {
namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(server_.Start(), 0); }

  HttpRequest Request(std::string_view path) {
    HttpRequest r;
    r.url = server_.Url(path);
    r.connect_timeout_ms = 5000;
    r.total_timeout_ms = 10000;
    return r;
  }

  fakes::HttpServer server_;
};

TEST_F(HttpClientTest, GetSendsWhatWasAskedAndReturnsStatusBodyAndHeaders) {
  fakes::HttpReply reply = fakes::Text(200, "var a=1;");
  reply.headers.emplace_back("X-Camera", "yes");
  server_.Handle("/get_status.cgi", reply);
  HttpRequest r = Request("/get_status.cgi?user=admin&pwd=");
  r.user_agent = "Quorvin";
  r.headers = {{"X-Extra", "1"}};
  const HttpResponse response = HttpClient::Get(r);
  EXPECT_TRUE(response.transferred);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "var a=1;");
  EXPECT_EQ(response.content_length, 8);
  EXPECT_FALSE(response.truncated);
  bool saw_header = false;
  for (const auto& [n, v] : response.headers)
    saw_header = saw_header || (n == "X-Camera" && v == "yes");
  EXPECT_TRUE(saw_header);

  ASSERT_EQ(server_.Requests().size(), 1u);
  const fakes::HttpRecordedRequest sent = server_.Requests()[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/get_status.cgi?user=admin&pwd=");
  EXPECT_EQ(sent.Header("User-Agent"), "Quorvin");
  EXPECT_EQ(sent.Header("X-Extra"), "1");
  EXPECT_FALSE(sent.HasHeader("Authorization"));  // no user, no authorization
  EXPECT_FALSE(sent.HasHeader("Expect"));
}

TEST_F(HttpClientTest, UnauthorizedIsReportedWithItsBodyAndBasicAuthIsSent) {
  server_.Handle("/secure", [](const fakes::HttpRecordedRequest& req) {
    if (req.Header("Authorization") == "Basic YWRtaW46cDpzcw==") return fakes::Text(200, "in");
    fakes::HttpReply r = fakes::Text(401, "<html>401 Unauthorized</html>");
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"cam\"");
    return r;
  });
  HttpRequest r = Request("/secure");
  HttpResponse response = HttpClient::Get(r);
  EXPECT_TRUE(response.transferred);
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(response.body, "<html>401 Unauthorized</html>");

  r.user = "admin";
  r.password = "p:ss";
  response = HttpClient::Get(r);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "in");
}

TEST_F(HttpClientTest, BodyBeyondTheCapIsCutAndMarked) {
  server_.Handle("/big", fakes::Text(200, std::string(100000, 'x')));
  server_.Handle("/exact", fakes::Text(200, std::string(100, 'y')));
  HttpRequest r = Request("/big");
  r.max_body_bytes = 1000;
  HttpResponse response = HttpClient::Get(r);
  EXPECT_TRUE(response.transferred);
  EXPECT_TRUE(response.truncated);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, std::string(1000, 'x'));
  EXPECT_EQ(response.content_length, 100000);

  r = Request("/exact");
  r.max_body_bytes = 100;
  response = HttpClient::Get(r);
  EXPECT_FALSE(response.truncated);
  EXPECT_EQ(response.body.size(), 100u);
}

TEST_F(HttpClientTest, HeadersOnlyStopsAtTheHeaderBlock) {
  fakes::HttpReply stalls = fakes::Text(401, "never sent");
  stalls.stall_after_headers = true;
  server_.Handle("/stalls", stalls);
  server_.Handle("/page", fakes::Text(200, "body"));
  for (const char* path : {"/stalls", "/page"}) {
    SCOPED_TRACE(path);
    HttpRequest r = Request(path);
    r.total_timeout_ms = 60000;  // a stall would fail the test's own time-out long before
    r.headers_only = true;
    const HttpResponse response = HttpClient::Get(r);
    EXPECT_TRUE(response.transferred) << response.error;
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.status, std::string(path) == "/page" ? 200 : 401);
  }
}

TEST_F(HttpClientTest, BrokenAnswersAreFailuresNotSuccesses) {
  struct Case {
    const char* what;
    fakes::HttpReply reply;
    bool transferred;
    std::string body;
  };
  fakes::HttpReply stall_headers = fakes::Text(200, "never");
  stall_headers.stall_after_headers = true;
  fakes::HttpReply stall = fakes::Text(200, "never");
  stall.stall = true;
  fakes::HttpReply mid_body = fakes::Text(200, "0123456789");
  mid_body.close_after_body_bytes = 4;
  fakes::HttpReply short_length = fakes::Text(200, "0123456789");
  short_length.content_length = 4;  // announces less than it sends
  fakes::HttpReply no_length = fakes::Text(200, "until close");
  no_length.content_length = -2;
  fakes::HttpReply slow_pieces = fakes::Text(200, "abcdef");
  slow_pieces.piece_size = 2;
  slow_pieces.piece_gap_ms = 30;
  const Case cases[] = {
      {"stall after the headers", stall_headers, false, ""},
      {"no answer at all", stall, false, ""},
      {"closed mid-body", mid_body, false, "0123"},
      {"Content-Length shorter than the body", short_length, true, "0123"},
      {"no Content-Length", no_length, true, "until close"},
      {"slow but moving", slow_pieces, true, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Handle("/case", c.reply);
    HttpRequest r = Request("/case");
    r.total_timeout_ms = 500;
    const HttpResponse response = HttpClient::Get(r);
    EXPECT_EQ(response.transferred, c.transferred) << response.error;
    EXPECT_EQ(response.body, c.body);
    if (!c.transferred) {
      EXPECT_FALSE(response.error.empty());
    }
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsNoAnswer) {
  const uint16_t port = server_.port();
  server_.Stop();
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  r.connect_timeout_ms = 2000;
  const HttpResponse response = HttpClient::Get(r);
  EXPECT_FALSE(response.transferred);
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.error.empty());
}

TEST_F(HttpClientTest, MultipartPostIsRecordedByteForByte) {
  server_.Handle("/upgrade_firmware.cgi", fakes::Text(200, "ok"));
  std::string data;
  for (int i = 0; i < 70000; ++i) data += static_cast<char>(i * 7);  // every byte value
  const MultipartFile file{"file", "fw.bin", "application/octet-stream", data};
  HttpRequest r = Request("/upgrade_firmware.cgi?next_url=x");
  r.user = "admin";
  r.password = "pw";
  const HttpResponse response = HttpClient::PostMultipart(r, file, {{"mode", "1"}});
  EXPECT_TRUE(response.transferred) << response.error;
  EXPECT_EQ(response.status, 200);

  ASSERT_EQ(server_.Requests().size(), 1u);
  const fakes::HttpRecordedRequest sent = server_.Requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_FALSE(sent.HasHeader("Expect"));
  EXPECT_EQ(sent.Header("Authorization"), "Basic YWRtaW46cHc=");
  const auto parts = fakes::ParseMultipart(sent.Header("Content-Type"), sent.body);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "mode");
  EXPECT_EQ(parts[0].data, "1");
  EXPECT_EQ(parts[1].name, "file");
  EXPECT_EQ(parts[1].file_name, "fw.bin");
  EXPECT_EQ(parts[1].content_type, "application/octet-stream");
  EXPECT_EQ(parts[1].data, data);
  // The recorded bytes are what went over the wire: the body sits at the end of them.
  EXPECT_EQ(sent.raw.substr(sent.raw.size() - sent.body.size()), sent.body);
}

TEST_F(HttpClientTest, RedirectsFollowedOnlyWhenAsked) {
  fakes::HttpReply moved;
  moved.status = 302;
  moved.headers.emplace_back("Location", "/there?x=1");
  server_.Handle("/here", moved);
  server_.Handle("/there", fakes::Text(200, "arrived"));
  HttpRequest r = Request("/here");
  HttpResponse response = HttpClient::Get(r);
  EXPECT_EQ(response.status, 302);
  r.follow_redirects = true;
  response = HttpClient::Get(r);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "arrived");
  EXPECT_EQ(server_.Requests().back().target, "/there?x=1");

  fakes::HttpReply loop;
  loop.status = 302;
  loop.headers.emplace_back("Location", "/loop");
  server_.Handle("/loop", loop);
  r = Request("/loop");
  r.follow_redirects = true;
  response = HttpClient::Get(r);
  EXPECT_FALSE(response.transferred);
}

// Credentials are for the server they were given for: a redirect to another port (another
// server) arrives without them, one on the same server keeps them.
TEST_F(HttpClientTest, RedirectElsewhereDropsTheCredentials) {
  fakes::HttpServer other;
  ASSERT_NE(other.Start(), 0);
  other.Handle("/landing", fakes::Text(200, "elsewhere"));
  server_.Handle("/landing", fakes::Text(200, "here"));
  struct Case {
    const char* what;
    std::string location;
    std::string body;
    bool credentials_follow;
  };
  const Case cases[] = {
      {"same server", "/landing", "here", true},
      {"another port", other.Url("/landing"), "elsewhere", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::HttpReply moved;
    moved.status = 302;
    moved.headers.emplace_back("Location", c.location);
    server_.Handle("/login", moved);
    HttpRequest r = Request("/login");
    r.follow_redirects = true;
    r.user = "admin";
    r.password = "secret";
    r.headers = {{"Cookie", "session=1"}, {"X-Keep", "1"}};
    const HttpResponse response = HttpClient::Get(r);
    ASSERT_EQ(response.body, c.body) << response.error;
    const fakes::HttpRecordedRequest landed =
        c.credentials_follow ? server_.Requests().back() : other.Requests().back();
    EXPECT_EQ(landed.path, "/landing");
    EXPECT_EQ(landed.HasHeader("Authorization"), c.credentials_follow);
    EXPECT_EQ(landed.HasHeader("Cookie"), c.credentials_follow);
    EXPECT_EQ(landed.Header("X-Keep"), "1");
  }
  EXPECT_EQ(server_.Requests().front().Header("Authorization"), "Basic YWRtaW46c2VjcmV0");
}

TEST_F(HttpClientTest, LoopbackBypassesAConfiguredProxyAndLocalhostUsesOurResolver) {
  server_.Handle("/", fakes::Text(200, "local"));
  // A proxy that does not exist: going through it would fail.
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  HttpRequest r;
  r.url = "http://localhost:" + std::to_string(server_.port()) + "/";
  const HttpResponse by_name = HttpClient::Get(r);
  r.url = server_.Url("/");
  const HttpResponse by_address = HttpClient::Get(r);
  ::unsetenv("http_proxy");
  EXPECT_EQ(by_name.body, "local") << by_name.error;
  EXPECT_EQ(by_address.body, "local") << by_address.error;
}

// Under the guard a name the test's resolver maps to loopback may be used; the request goes to
// the mapped address.
TEST_F(HttpClientTest, NameMappedToLoopbackPassesTheGuard) {
  server_.Handle("/", fakes::Text(200, "mapped"));
  SetResolver([](const std::string& host) -> std::vector<std::string> {
    if (host == "service.example.test") return {"127.0.0.1"};
    return {};
  });
  HttpRequest r;
  r.url = "http://service.example.test:" + std::to_string(server_.port()) + "/";
  const HttpResponse response = HttpClient::Get(r);
  SetResolver([](const std::string& host) -> std::vector<std::string> {
    if (host == "localhost") return {"127.0.0.1"};
    return {};
  });
  EXPECT_EQ(response.body, "mapped") << response.error;
}

// A request waiting on a silent server ends, failed, once its cancel flag is set.
TEST_F(HttpClientTest, CancelEndsAWaitingRequest) {
  fakes::HttpReply silent;
  silent.stall = true;
  server_.Handle("/", silent);
  std::atomic<bool> cancel{false};
  HttpRequest r = Request("/");
  r.total_timeout_ms = 120000;
  r.cancel = &cancel;
  std::thread canceller([&] {
    server_.WaitForRequests(1);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const HttpResponse response = HttpClient::Get(r);
  canceller.join();
  EXPECT_FALSE(response.transferred);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60))
      << "ended by the flag, not by the time-out";
}

TEST(HttpClient, RefusesWhatCannotBeSentSafely) {
  struct Case {
    const char* what;
    HttpRequest request;
  };
  HttpRequest header_injection;
  header_injection.url = "http://127.0.0.1:9/";
  header_injection.headers = {{"X-A", "1\r\nX-Injected: 2"}};
  HttpRequest bad_scheme;
  bad_scheme.url = "file:///etc/passwd";
  HttpRequest garbage;
  garbage.url = "not a url";
  const Case cases[] = {
      {"line break in a header", header_injection}, {"not http", bad_scheme}, {"garbage", garbage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResponse response = HttpClient::Get(c.request);
    EXPECT_FALSE(response.transferred);
    EXPECT_FALSE(response.error.empty());
  }
}

TEST(HttpClientDeathTest, GuardStopsARequestOutsideLoopback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HttpRequest r;
  r.url = "http://192.168.1.20/get_status.cgi";
  EXPECT_DEATH(HttpClient::Get(r), "LOOPBACK GUARD");
  r.url = "http://camera.example/";
  EXPECT_DEATH(HttpClient::Get(r), "LOOPBACK GUARD");
}

TEST(PercentEncode, KeepsUnreservedBytesOnly) {
  EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(PercentEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(PercentEncode(std::string("\0\xff", 2)), "%00%FF");
  EXPECT_EQ(PercentEncode(""), "");
  // Every byte value: only the 66 unreserved ASCII bytes stay, whatever the locale says.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    EXPECT_EQ(PercentEncode(std::string(1, c)).size(), unreserved ? 1u : 3u) << b;
  }
}

TEST(RedactUrl, HidesCredentialsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://10.0.0.5:81/get_params.cgi?user=admin&pwd=secret&next=1",
       "http://10.0.0.5:81/get_params.cgi?user=***&pwd=***&next=1"},
      {"http://a/x.cgi?loginuse=u&loginpas=p&cam_user=v&cam_pwd=w&PASSWORD=z&passwd=y",
       "http://a/x.cgi?loginuse=***&loginpas=***&cam_user=***&cam_pwd=***&PASSWORD=***&passwd=***"},
      {"http://admin:secret@10.0.0.5/snapshot.cgi", "http://***@10.0.0.5/snapshot.cgi"},
      {"http://10.0.0.5/a@b?username=keep#frag", "http://10.0.0.5/a@b?username=keep#frag"},
      {"http://10.0.0.5/plain", "http://10.0.0.5/plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RedactUrl(in), out) << in;
}

}  // namespace
}  // namespace platform::net
