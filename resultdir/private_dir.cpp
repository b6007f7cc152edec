/*
 * Creates the directory if need be, opens it, and only then judges its owner and mode through the
 * open handle, so that the answers are about the directory held, even if its name comes to mean
 * another one meanwhile.
 */
#include "resultdir/private_dir.h"

#include "resultdir/message.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string openPrivateDir(const std::string& given, const char* what, ResultDir& dir) {
  // "DIR/" would follow a link at DIR; the name itself is what is opened.
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // An existing name is no error here, whatever it is; the open below tells a directory from
  // anything else.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return cannot((std::string("create the ") + what).c_str(), given, errno);
  dir.path = given;
  dir.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir.fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP)
      return formatText("%s '%s' is not a directory (a symbolic link there is not followed)", what, given.c_str());
    return cannot((std::string("open the ") + what).c_str(), given, errno);
  }
  struct stat st;
  // From here on the handle is open and stays in `dir` even when an error is returned, so closing
  // it is up to the caller.
  if (fstat(dir.fd, &st) != 0) return cannot((std::string("read the ") + what).c_str(), given, errno);
  dir.dev = st.st_dev;
  dir.ino = st.st_ino;
  if (st.st_uid != geteuid())
    return formatText("%s '%s' belongs to another user (uid %u)", what, given.c_str(),
                      static_cast<unsigned>(st.st_uid));
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return formatText("%s '%s' is writable by %s (mode %04o); 'chmod 755 %s' fixes it", what, given.c_str(),
                      st.st_mode & S_IWOTH ? "every user" : "its group", static_cast<unsigned>(st.st_mode & 07777),
                      given.c_str());
  return "";
}
