// The web host's request reading and routing on their own: where the head ends, which
// request lines are well-formed, what each target gets. The served bytes, the timeouts
// and the caps are tested against the real server in it_server_ads.cpp.
#include <gtest/gtest.h>

#include "webhost.h"

// Checks the web host's pure functions in the order a request meets them: find the end of the
// head, parse the request line, route the target, build the response head. No socket is opened;
// requests are string literals and the served files a small in-memory table. The head end is the
// offset just past the blank line, so 14 characters plus two CRLFs give 18.
TEST(ServerWebHost, HeadEnd) {
  EXPECT_EQ(http_head_end("GET / HTTP/1.0\r\n\r\n"), 18u);
  EXPECT_EQ(http_head_end("GET / HTTP/1.0\r\nHost: a\r\n\r\nrest"), 27u);
  EXPECT_EQ(http_head_end("GET / HTTP/1.0\n\n"), 16u);
  // The CRLF here only ends the Host line; without a blank line the head is incomplete and the
  // result is npos.
  EXPECT_EQ(http_head_end("GET / HTTP/1.0\r\nHost: a\r\n"), std::string_view::npos);
  EXPECT_EQ(http_head_end(""), std::string_view::npos);
}

TEST(ServerWebHost, RequestLines) {
  struct Row {
    const char* line;
    bool ok;
    const char* method;
    const char* target;
  };
  // Each row holds the whole head, though only its first line is judged. Escapes such as %20 must
  // come back undecoded.
  const Row rows[] = {
      {"GET /ads/0123456789abcdef.vta HTTP/1.0\r\nHost: x\r\n\r\n", true, "GET", "/ads/0123456789abcdef.vta"},
      {"HEAD / HTTP/1.1\r\n\r\n", true, "HEAD", "/"},
      {"POST /x HTTP/1.0\n\n", true, "POST", "/x"},
      {"GET /a%20b HTTP/1.0\r\n\r\n", true, "GET", "/a%20b"},
      {"GET /x\r\n\r\n", false, "", ""},                    // HTTP/0.9 style: no version
      {"GET  /x HTTP/1.0\r\n\r\n", false, "", ""},          // two spaces
      {"GET /x HTTP/1.0 extra\r\n\r\n", false, "", ""},
      {"GET /x HTTP/2.0\r\n\r\n", false, "", ""},
      {"GET /x http/1.0\r\n\r\n", false, "", ""},
      {"G(T /x HTTP/1.0\r\n\r\n", false, "", ""},           // not a token
      {"GET /a\x01z HTTP/1.0\r\n\r\n", false, "", ""},      // control byte in the target
      {"GET /a\x7Fz HTTP/1.0\r\n\r\n", false, "", ""},
      {" /x HTTP/1.0\r\n\r\n", false, "", ""},
      {"\r\n\r\n", false, "", ""},
  };
  for (const Row& r : rows) {
    HttpRequest req;
    bool ok = http_parse_request_line(r.line, &req);
    EXPECT_EQ(ok, r.ok) << r.line;
    // Method and target are compared only after an expected success; rejected rows leave them
    // unchecked.
    if (ok && r.ok) {
      EXPECT_EQ(req.method, r.method);
      EXPECT_EQ(req.target, r.target);
    }
  }
}

TEST(ServerWebHost, OnlyTheAnnouncedPaths) {
  auto bytes = std::make_shared<const std::string>("VTA1 picture");
  WebHost::Files files = {{"/ads/0123456789abcdef.vta", bytes}};
  struct Row {
    const char* method;
    const char* target;
    int status;
  };
  // The method is judged before the path: DELETE on the unknown /ads/x gives 405, not 404. Targets
  // must equal a key of files exactly, so a query, a dot segment, an escape or different letter
  // case gives 404.
  const Row rows[] = {
      {"GET", "/ads/0123456789abcdef.vta", 200},
      {"HEAD", "/ads/0123456789abcdef.vta", 200},
      {"get", "/ads/0123456789abcdef.vta", 405},  // methods are case-sensitive
      {"POST", "/ads/0123456789abcdef.vta", 405},
      {"DELETE", "/ads/x", 405},
      {"GET", "/ads/0123456789ABCDEF.vta", 404},
      {"GET", "/ads/0123456789abcdef.vta?x=1", 404},
      {"GET", "/ads/../world.db", 404},
      {"GET", "/ads/..%2Fworld.db", 404},
      {"GET", "/ads/%2e%2e/world.db", 404},
      {"GET", "//ads/0123456789abcdef.vta", 404},
      {"GET", "/ads/./0123456789abcdef.vta", 404},
      {"GET", "/ads/", 404},
      {"GET", "/", 404},
      {"GET", "http://127.0.0.1/ads/0123456789abcdef.vta", 404},
  };
  for (const Row& r : rows) {
    // Fresh for each row, so a pointer from an earlier 200 can't pass for this row's result.
    std::shared_ptr<const std::string> body;
    EXPECT_EQ(http_route({r.method, r.target, "HTTP/1.0"}, files, &body), r.status) << r.method << " " << r.target;
    // Compares pointers, not text: a 200 must share the stored string, HEAD included, and other
    // statuses must not hand it out.
    EXPECT_EQ(body == bytes, r.status == 200) << r.target;
  }
}

TEST(ServerWebHost, ResponseHeads) {
  std::string ok = http_response_head(200, 20336);
  EXPECT_EQ(ok.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << ok;  // the client reads bytes 9..11
  EXPECT_NE(ok.find("\r\nContent-Length: 20336\r\n"), std::string::npos);
  EXPECT_NE(ok.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(ok.substr(ok.size() - 4), "\r\n\r\n");
  // The first blank line must also be the last four bytes, or a reader would take part of the head
  // for the body.
  EXPECT_EQ(ok.find("\r\n\r\n"), ok.size() - 4);
  EXPECT_LT(ok.size(), 4096u);  // the client keeps 4096 bytes for the head
  std::string no = http_response_head(405, 0);
  EXPECT_EQ(no.compare(0, 13, "HTTP/1.0 405 "), 0);
  EXPECT_NE(no.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos);
  EXPECT_EQ(http_response_head(404, 3).compare(0, 22, "HTTP/1.0 404 Not Found"), 0);
}
