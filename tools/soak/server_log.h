// Reads the lines a running server adds to its log and sorts the notable ones: refusals
// the server is meant to make (a limit reached, a wrong password) and everything else it
// logged at warn or error, which a healthy run never shows.
#pragma once

#include <map>
#include <string>
#include <vector>

struct LogCounts {
  long long refusals = 0, errors = 0;
};

class LogWatch {
 public:
  // from_start: read the log from its beginning (a server started for this run); else
  // only what is added from now on.
  LogWatch(std::string path, bool from_start);
  LogCounts take();  // reads what was added; the counts since the last take
  const std::map<std::string, long long>& refusal_kinds() const { return kinds_; }  // whole run
  const std::vector<std::string>& unexpected() const { return unexpected_; }          // the first few

 private:
  void classify(const std::string& line);
  std::string path_;
  long long offset_ = 0;
  std::string partial_;  // a line not yet ended
  LogCounts counts_;
  std::map<std::string, long long> kinds_;
  std::vector<std::string> unexpected_;
};
