// SPDX-License-Identifier: MIT
// The pictures folder as the XDG user directories name it, and files made
// whole under a temporary name and then linked to their own, which never
// replaces one that is there.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "pc/pictures.h"

namespace pc::pictures {
namespace {

std::string home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* p = getpwuid(getuid()); p && p->pw_dir) return p->pw_dir;
  return {};
}

bool is_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_PICTURES_DIR from user-dirs.dirs: a line XDG_PICTURES_DIR="..." whose
// value is $HOME/... or an absolute path, with \ quoting the next character.
std::optional<std::string> user_dir(const std::string& home) {
  std::string config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
    config = c;
  else if (!home.empty())
    config = home + "/.config";
  else
    return std::nullopt;
  std::ifstream in(config + "/user-dirs.dirs");
  std::optional<std::string> found;
  for (std::string line; std::getline(in, line);) {
    static constexpr char kKey[] = "XDG_PICTURES_DIR=\"";
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, sizeof kKey - 1, kKey))
      continue;
    std::string value;
    bool closed = false;
    for (std::size_t i = at + sizeof kKey - 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size())
        value += line[++i];
      else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      found = home + value.substr(5);
    else if (value.rfind('/', 0) == 0)
      found = value;
  }
  while (found && found->size() > 1 && found->back() == '/') found->pop_back();
  return found;
}

std::string reason(int error) {
  return std::strerror(error);
}

}  // namespace

std::string folder() {
  const std::string h = home();
  if (auto configured = user_dir(h); configured && is_folder(*configured))
    return *configured;
  if (is_folder(h + "/Pictures")) return h + "/Pictures";
  return h;
}

Saved save(const std::string& folder, const std::string& name,
           const std::vector<std::uint8_t>& bytes) {
  if (folder.empty()) return {{}, "there is no home folder"};
  // The temporary file: hidden, and made here, so that linking it to its
  // name neither copies it nor crosses a file system.
  std::string temporary;
  int fd = -1;
  for (int n = 0; fd < 0; ++n) {
    temporary = folder + "/." + name + "-" + std::to_string(getpid()) + "-" +
                std::to_string(n) + ".part";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return {{}, reason(errno)};
  }
  auto fail = [&](int error) {
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    return Saved{{}, reason(error)};
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    done += std::size_t(n);
  }
  // On disk before it has a name, so that a crash leaves no empty file.
  if (fsync(fd) != 0) return fail(errno);
  if (close(fd) != 0) {
    fd = -1;
    return fail(errno);
  }
  fd = -1;
  for (int n = 1;; ++n) {
    std::string path =
        folder + "/" + name + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
    if (link(temporary.c_str(), path.c_str()) == 0) {
      unlink(temporary.c_str());
      return {path, {}};
    }
    if (errno == EEXIST) continue;
    // A file system without hard links: a rename, where nothing has the
    // name (a rename would replace it).
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
      struct stat st;
      if (lstat(path.c_str(), &st) == 0) continue;
      if (rename(temporary.c_str(), path.c_str()) == 0) return {path, {}};
    }
    return fail(errno);
  }
}

}  // namespace pc::pictures
