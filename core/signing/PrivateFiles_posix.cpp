/*
 * POSIX side of the certificate folder: finds it from environment variables, reads files of at
 * most 1 MiB, and gives SavePrivateFiles its steps of making a mode 0700 folder, writing mode 0600
 * files, renaming them into place and removing old ones. Every step but DiscardFile throws
 * SigningError with strerror(errno), so errno must still hold the cause when NotSaved runs.
 */
#include "PrivateFiles.h"

#include "SigningError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::signing {
namespace {

constexpr std::size_t kMaxFile = 1 << 20;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Reads errno when it throws, so callers whose cleanup may change errno save and restore it, or
// set it themselves.
[[noreturn]] void NotSaved(const std::string& folder, const std::string& what) {
  throw SigningError(SigningProblem::FolderNotSaved, folder, what + ": " + std::strerror(errno));
}

}  // namespace

void WritePrivateFile(const std::string& folder, const std::string& path, const Bytes& content) {
  // Removing a leftover lets O_EXCL create the file anew with mode 0600; O_NOFOLLOW refuses a
  // symbolic link at the path.
  unlink(path.c_str());  // a leftover of an earlier attempt, with whatever mode it had
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) NotSaved(folder, "cannot write " + path);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    // An interrupted write is retried, and a short one continues from done.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the write's error is put back before NotSaved reads it.
      const int error = errno;
      close(fd);
      errno = error;
      NotSaved(folder, "cannot write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync before close puts the content on disk before it is renamed into place.
  if (fsync(fd) != 0 || close(fd) != 0) NotSaved(folder, "cannot write " + path);
}

std::string DefaultCertificateFolder() {
  if (const std::string dir = Env("VELMORA_CERT_DIR"); !dir.empty()) return dir;
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require absolute paths.
  if (config.empty() || config[0] != '/') {
    const std::string home = Env("HOME");
    if (home.empty()) return {};
    config = home + "/.config";
  }
  return config + "/velmora-installer/certificates";
}

std::string PathIn(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::optional<Bytes> ReadSmallFile(const std::string& path) {
  auto fail = [&](const std::string& cause) { return SigningError(SigningProblem::Unreadable, path, cause); };
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file check then rejects.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) throw fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) throw fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw fail("not a regular file");
  if (static_cast<std::size_t>(st.st_size) > kMaxFile) throw fail("larger than 1 MiB");
  // The buffer is one byte larger than the limit, so a file that grew after fstat is caught when
  // done passes kMaxFile.
  Bytes data(kMaxFile + 1);
  std::size_t done = 0;
  for (;;) {
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (done > kMaxFile) throw fail("larger than 1 MiB");
  }
  data.resize(done);
  return data;
}

void MakePrivateFolder(const std::string& folder) {
  // Makes each prefix in turn: "/a/b" tries "/a", then "/a/b"; an existing part is accepted, and
  // new ones get mode 0700 less the umask.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) NotSaved(folder, "cannot make " + part);
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) NotSaved(folder, "cannot reach it");
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    NotSaved(folder, "it is not a folder");
  }
  // chmod runs only when group or other bits are set, so an already private folder is left alone.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) NotSaved(folder, "cannot make it private");
}

void MoveIntoPlace(const std::string& folder, const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) NotSaved(folder, "cannot replace " + to);
}

void RemoveFileIfPresent(const std::string& folder, const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) NotSaved(folder, "cannot remove " + path);
}

// Errors are ignored: it only cleans up after a failure that is already being reported.
void DiscardFile(const std::string& path) { unlink(path.c_str()); }

}  // namespace velmora::signing
