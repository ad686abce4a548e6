#include "analysis/output_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

// Names longer than this are cut in the temporary name, which must still
// fit the file system's limit on one name with its prefix and suffix.
constexpr size_t temporaryBaseLength = 200;

void report(const char *action, const std::string &name,
            const std::string &reason) {
  if (name.empty())
    std::fprintf(stderr, "Error %s standard output: %s\n", action,
                 reason.c_str());
  else
    std::fprintf(stderr, "Error %s output file: %s %s\n", action, name.c_str(),
                 reason.c_str());
}

// The standard streams drop the reason of a failed write; these keep it.
ssize_t writeToFile(void *cookie, const char *data, size_t size) {
  auto *file = static_cast<OutputFile *>(cookie);
  size_t done = 0;
  // After a failure the output is lost anyway: no further attempts.
  while (done < size && file->error == 0) {
    ssize_t written = write(file->fd, data + done, size - done);
    if (written >= 0)
      done += static_cast<size_t>(written);
    else if (errno != EINTR)
      file->error = errno;
  }
  return static_cast<ssize_t>(done);
}

// Replaces the content of the linked file with what was written; errno on
// failure.
int copyToLinked(const OutputFile &file) {
  if (ftruncate(file.linked, 0) != 0)
    return errno;
  std::vector<char> buffer(1 << 16);
  for (off_t offset = 0;;) {
    ssize_t got = pread(file.fd, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      return 0;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(file.linked, buffer.data() + done, got - done);
      if (put < 0 && errno != EINTR)
        return errno;
      done += put < 0 ? 0 : put;
    }
    offset += got;
  }
}

int closeFile(void *cookie) {
  auto *file = static_cast<OutputFile *>(cookie);
  if (file->linked >= 0) {
    if (file->error == 0)
      file->error = copyToLinked(*file);
    if (close(file->linked) != 0 && file->error == 0)
      file->error = errno;
    file->linked = -1;
  }
  int status = close(file->fd);
  if (status != 0 && file->error == 0)
    file->error = errno;
  file->fd = -1;
  return status;
}

int attachStream(OutputFile &file) {
  cookie_io_functions_t functions{};
  functions.write = writeToFile;
  functions.close = closeFile;
  file.stream = fopencookie(&file, "w", functions);
  return file.stream != nullptr ? 0 : errno;
}

mode_t creationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Opens a new file under a hidden name beside `name`; its errno on failure.
int openTemporary(OutputFile &file, const std::string &directory,
                  const std::string &base, const struct stat *old) {
  std::string pattern =
      directory + "." + base.substr(0, temporaryBaseLength) + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  file.fd = mkstemp(temporary.data());
  if (file.fd < 0)
    return errno;
  file.temporary = temporary.data();
  // The replacement keeps the old file's owner and permissions; a new file
  // gets those that creating it directly would have given.
  if (old) {
    // Refused to a writer that isn't root: the file is then the writer's,
    // as a new one would be.
    int kept = fchown(file.fd, old->st_uid, old->st_gid);
    (void)kept;
  }
  fchmod(file.fd, old ? old->st_mode & 07777 : creationMode());
  return 0;
}

} // namespace

int openOutputFile(OutputFile &file, const std::string &name) {
  file.name = name;
  size_t slash = name.find_last_of('/');
  std::string directory =
      slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string base = name.substr(directory.size());
  struct stat status;
  bool exists = lstat(name.c_str(), &status) == 0;
  struct stat target;
  int error = 0;
  if (exists && S_ISLNK(status.st_mode) && stat(name.c_str(), &target) == 0 &&
      S_ISREG(target.st_mode)) {
    file.linked = open(name.c_str(), O_WRONLY);
    if (file.linked < 0)
      error = errno;
    else if ((file.fd = memfd_create("quillon-output", MFD_CLOEXEC)) < 0)
      error = errno;
  } else if ((exists && !S_ISREG(status.st_mode)) || base.empty()) {
    file.fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (file.fd < 0)
      error = errno;
  } else if (exists && access(name.c_str(), W_OK) != 0) {
    // Replacing it would get round the permissions that forbid writing it.
    error = errno;
  } else {
    error = openTemporary(file, directory, base, exists ? &status : nullptr);
  }
  if (error == 0)
    error = attachStream(file);
  if (error != 0) {
    discardOutputFile(file);
    report("opening", name, std::strerror(error));
    return 5;
  }
  return 0;
}

int closeOutputFile(OutputFile &file) {
  bool failed = std::fflush(file.stream) != 0 || std::ferror(file.stream);
  failed = std::fclose(file.stream) != 0 || failed;
  file.stream = nullptr;
  int error = failed ? (file.error != 0 ? file.error : EIO) : 0;
  if (error == 0 && !file.temporary.empty() &&
      std::rename(file.temporary.c_str(), file.name.c_str()) != 0)
    error = errno;
  if (error != 0) {
    discardOutputFile(file);
    report("writing", file.name, std::strerror(error));
    return 5;
  }
  file.temporary.clear();
  return 0;
}

void discardOutputFile(OutputFile &file) {
  // The linked file keeps its content.
  if (file.linked >= 0)
    close(file.linked);
  file.linked = -1;
  if (file.stream != nullptr)
    std::fclose(file.stream);
  else if (file.fd >= 0)
    close(file.fd);
  file.stream = nullptr;
  file.fd = -1;
  if (!file.temporary.empty())
    unlink(file.temporary.c_str());
  file.temporary.clear();
}

int finishStream(llvm::raw_fd_ostream &out, const std::string &name) {
  out.flush();
  if (!out.has_error())
    return 0;
  std::string reason = out.error().message();
  out.clear_error();
  report("writing", name, reason);
  return 5;
}

} // namespace quillon
