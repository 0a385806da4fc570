// The log's two forms: a timestamped line on a terminal or file, the journal's form (priority
// prefix, no timestamp) only when stderr is the very stream JOURNAL_STREAM names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"

namespace {

// Runs one log line with stderr sent to a fresh file; journal: "match" names that file,
// "other" names another inode, "junk" is unparsable, "" leaves the variable unset.
std::string log_line(LogLevel level, const std::string& journal) {
  char path[] = "/tmp/vintra-log-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  struct stat st{};
  fstat(fd, &st);
  std::string env;
  if (journal == "match") env = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  if (journal == "other") env = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  if (journal == "junk") env = "stream";
  if (env.empty()) unsetenv("JOURNAL_STREAM"); else setenv("JOURNAL_STREAM", env.c_str(), 1);
  std::fflush(stderr);
  int saved = dup(2);
  dup2(fd, 2);
  log_msg(level, "connect %s #%d", "127.0.0.1:40512", 7);
  dup2(saved, 2);
  close(saved);
  close(fd);
  unsetenv("JOURNAL_STREAM");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

TEST(ServerLog, JournalFormOnlyOnTheNamedStream) {
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";
  struct Row { LogLevel level; const char* journal; std::string pattern; };
  const Row rows[] = {
      {LOG_INFO,  "",      stamp + R"(info  connect 127\.0\.0\.1:40512 #7\n)"},
      {LOG_INFO,  "match", R"(<6>info  connect 127\.0\.0\.1:40512 #7\n)"},
      {LOG_ERROR, "match", R"(<3>error connect 127\.0\.0\.1:40512 #7\n)"},
      {LOG_WARN,  "match", R"(<4>warn  connect 127\.0\.0\.1:40512 #7\n)"},
      {LOG_INFO,  "other", stamp + R"(info  connect 127\.0\.0\.1:40512 #7\n)"},
      {LOG_INFO,  "junk",  stamp + R"(info  connect 127\.0\.0\.1:40512 #7\n)"},
  };
  for (const Row& r : rows) {
    std::string line = log_line(r.level, r.journal);
    EXPECT_TRUE(std::regex_match(line, std::regex(r.pattern))) << r.journal << ": " << line;
  }
}

}  // namespace
