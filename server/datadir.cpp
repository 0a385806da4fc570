/*
 * Makes the data folder if it is missing, then strips group and other permissions from it and from
 * its direct entries, without descending into subfolders. The first failure ends the walk with its
 * message in `error`; changes already made stay.
 */
#include "datadir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log.h"

// Tries each prefix that ends before a slash, then the whole path: "/srv/data" gives "/srv",
// "/srv/data". Starting at 1 skips the empty prefix before a leading slash.
static bool make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file, so only this check proves a folder is
  // there.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Clears the group and other bits of one path; `changed` gathers "name 0644" for the log.
// Symbolic links are left alone: chmod would follow them out of the folder.
static bool tighten(const std::string& path, const char* name, std::string* changed, std::string* error) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return true;
  // A file keeps its owner bits: 0644 becomes 0600, 0755 becomes 0700.
  mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : (st.st_mode & 0700);
  if (::chmod(path.c_str(), wanted) != 0) {
    *error = "cannot make " + path + " owner-only: " + std::strerror(errno);
    return false;
  }
  char was[16];
  // `st` was filled before the chmod, so this is the old mode.
  std::snprintf(was, sizeof was, " %04o", unsigned(st.st_mode & 07777));
  if (!changed->empty()) *changed += ", ";
  *changed += name + std::string(was);
  return true;
}

bool datadir_prepare(const std::string& path, std::string* error) {
  if (!make_dirs(path)) {
    *error = "cannot create the data folder " + path;
    return false;
  }
  std::string changed;
  if (!tighten(path, "the folder", &changed, error)) return false;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    *error = "cannot read the data folder " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // Leaves by break, not return, so that the directory is still closed.
    if (!(ok = tighten(path + "/" + e->d_name, e->d_name, &changed, error))) break;
  }
  ::closedir(dir);
  if (ok && !changed.empty())
    log_warn("data folder %s was readable by others; now owner-only (was: %s)", path.c_str(), changed.c_str());
  return ok;
}
