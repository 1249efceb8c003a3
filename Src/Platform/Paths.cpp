/*
 * Answers file and folder questions through POSIX calls: whether a regular file exists, the
 * working directory, the program's folder read from /proc/self/exe, and splitting a path or ending
 * it with "/". The functions share no state.
 */
#include "Platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace tw::platform {

bool FileExists(const std::string& APath) {
  struct stat st{};
  // A folder or any other entry that is not a regular file answers false, as does a failed stat.
  return ::stat(APath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  if (::getcwd(buf.data(), buf.size())) return buf.data();
  return {};
}

std::string IncludeTrailingPathDelimiter(const std::string& AFolder) {
  if (AFolder.empty() || AFolder.back() == '/') return AFolder;
  return AFolder + '/';
}

void SplitPath(const std::string& APath, std::string& AFolder, std::string& AFile) {
  const auto pos = APath.rfind('/');
  if (pos == std::string::npos) {
    AFolder.clear();
    AFile = APath;
  } else {
    // The folder keeps its "/": "/a/b.mp4" gives "/a/" and "b.mp4".
    AFolder = APath.substr(0, pos + 1);
    AFile = APath.substr(pos + 1);
  }
}

std::string ProgramFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), static_cast<size_t>(n));
  const auto pos = path.rfind('/');
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

}  // namespace tw::platform
