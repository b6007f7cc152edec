/*
 * Opens, checks and locks a result directory and does the file work inside it relative to its open
 * descriptor, so that a path renamed or swapped midway does not redirect that work. makeResultDir
 * or openResultDir fills the ResultDir that the other functions take. A file to be extended first
 * goes through createFile or openAppended, which record its device and inode, and appendWhole then
 * compares them before it writes. Replacements fill another file and rename it over the name.
 * Errors come back as messages, with the empty string for success.
 */
#include "resultdir/dir.h"

#include "resultdir/io.h"
#include "resultdir/message.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// A new suffix has to be added to both isCaptureName and captureBase, as each lists the suffixes
// by itself.
const char stdoutSuffix[] = ".stdout";
const char stderrSuffix[] = ".stderr";
const char checkSuffix[] = ".check";
const char proofSuffix[] = ".proof";
const char lratSuffix[] = ".lrat";

// The size test comes first: for a text shorter than the tail the unsigned subtraction would wrap
// and substr would throw.
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

const char* nodeKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a directory";
}

// Opens `path` as a directory and fills the handle.
std::string openDir(const std::string& path, int flags, ResultDir& dir) {
  dir.path = path;
  dir.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (dir.fd < 0) {
    // O_DIRECTORY and O_NOFOLLOW can report a link as either of these two errors, so both give the
    // same message.
    if (errno == ENOTDIR || errno == ELOOP) return "result directory '" + path + "' is not a directory";
    return cannot("open result directory", path, errno);
  }
  // Device and inode identify the directory that was opened; checkInPlace later compares them with
  // what the path names. The descriptor stays in `dir` even when fstat fails, for closeResultDir
  // to close.
  struct stat st;
  if (fstat(dir.fd, &st) != 0) return cannot("read result directory", path, errno);
  dir.dev = st.st_dev;
  dir.ino = st.st_ino;
  return "";
}
}  // namespace

std::string stdoutName(std::string_view label) { return std::string(label) + stdoutSuffix; }
std::string stderrName(std::string_view label) { return std::string(label) + stderrSuffix; }
std::string checkName(std::string_view name) { return std::string(name) + checkSuffix; }
std::string proofName(std::string_view name) { return std::string(name) + proofSuffix; }
std::string lratName(std::string_view name) { return std::string(name) + lratSuffix; }
bool isCaptureName(std::string_view name) {
  return endsWith(name, stdoutSuffix) || endsWith(name, stderrSuffix) || endsWith(name, checkSuffix) ||
         endsWith(name, proofSuffix) || endsWith(name, lratSuffix);
}
// One suffix goes per call: "a.stdout.check" gives "a.stdout". No suffix ends in another, so their
// order here does not matter. The result is a view into `file` and must not outlive its
// characters.
std::string_view captureBase(std::string_view file) {
  for (std::string_view suffix : {std::string_view(stdoutSuffix), std::string_view(stderrSuffix),
                                  std::string_view(checkSuffix), std::string_view(proofSuffix),
                                  std::string_view(lratSuffix)})
    if (endsWith(file, suffix)) return file.substr(0, file.size() - suffix.size());
  return file;
}

// Clears the name, creates the directory, then opens it and judges what was opened. With
// `existing`, the name must already be a directory and nothing is removed.
std::string makeResultDir(const std::string& given, ResultDir& dir, bool existing) {
  // "DIR/" would follow a link at DIR; the name itself is what is checked.
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (existing) {
    // lstat describes a link itself, so a link to a directory is refused here instead of followed.
    if (lstat(path.c_str(), &st) != 0) return cannot("open result directory", given, errno);
    if (!S_ISDIR(st.st_mode)) return "result directory '" + given + "' is not a directory";
  } else if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      rmdir(path.c_str());  // goes only when empty: a directory with files is reused
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      // For a link this removes the link and leaves its target alone.
      if (unlink(path.c_str()) != 0) return cannot("remove", path, errno);
    } else {
      return formatText("result directory '%s' is %s; not removing it", given.c_str(), nodeKind(st.st_mode));
    }
  }
  int mkdirError = mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
  // EEXIST is the normal result for a directory that was kept, and also what comes back when
  // another process made the name first; the checks on the opened descriptor below decide about
  // both.
  if (mkdirError && mkdirError != EEXIST) return cannot("create result directory", given, mkdirError);
  if (!mkdirError) {
    // The new directory's entry is its parent's, to be synced there (one
    // that cannot be opened leaves the entry to the kernel's writeback).
    size_t slash = path.find_last_of('/');
    // "out" has the parent ".", "/out" has "/", and "runs/out" has "runs".
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (dir.parentFd >= 0) close(dir.parentFd);
    dir.parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (std::string error = openDir(path, O_NOFOLLOW, dir); !error.empty()) return error;
  // openDir stored the path without its trailing slashes; messages show the name as it was given.
  dir.path = given;
  // Only a directory of our own that nobody else can write into is safe:
  // under a shared /tmp another user could create the path first, or plant
  // links in it.
  if (fstat(dir.fd, &st) != 0) return cannot("read result directory", given, errno);
  // `st` now comes from the open descriptor, so the owner and mode are those of the directory the
  // later calls work in, whatever the name points to by then.
  if (st.st_uid != geteuid())
    return formatText("result directory '%s' belongs to another user (uid %u)", given.c_str(),
                      static_cast<unsigned>(st.st_uid));
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return formatText("result directory '%s' is writable by %s (mode %04o); 'chmod 700 %s' fixes it", given.c_str(),
                      st.st_mode & S_IWOTH ? "every user" : "its group", static_cast<unsigned>(st.st_mode & 07777),
                      given.c_str());
  return lockResultDir(dir);
}

// Unlike makeResultDir, this follows a link at `path`, checks neither owner nor mode and takes no
// lock; a caller that needs the lock calls lockResultDir.
std::string openResultDir(const std::string& path, ResultDir& dir) { return openDir(path, 0, dir); }

// The lock belongs to the open directory, not to a lock file, so the kernel drops it when the
// process ends and nothing stale stays behind. LOCK_NB reports a held lock at once instead of
// waiting for it.
std::string lockResultDir(const ResultDir& dir) {
  while (flock(dir.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return "result directory '" + dir.path + "' is in use by another vemlox";
    return cannot("lock result directory", dir.path, errno);
  }
  return "";
}

// Closing dir.fd also gives up this process's hold on the lock. The -1 makes a second call do
// nothing.
void closeResultDir(ResultDir& dir) {
  if (dir.fd >= 0) close(dir.fd);
  if (dir.parentFd >= 0) close(dir.parentFd);
  dir.fd = dir.parentFd = -1;
}

std::string checkInPlace(const ResultDir& dir) {
  struct stat st;
  // stat follows links as openResultDir does, so a path through a link passes while it still leads
  // to the same directory.
  if (stat(dir.path.c_str(), &st) != 0 || st.st_dev != dir.dev || st.st_ino != dir.ino)
    return "result directory '" + dir.path + "' was removed or replaced during the batch";
  return "";
}

bool noSpaceLeft(const ResultDir& dir) {
  struct statvfs fs;
  // When the file system cannot be asked, the answer is that space is left.
  if (fstatvfs(dir.fd, &fs) != 0) return false;
  // Root may write into the blocks reserved for it.
  return (geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0;
}

std::string pathIn(const ResultDir& dir, std::string_view name) {
  std::string path = dir.path;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

int openIn(const ResultDir& dir, const char* name, int flags, mode_t mode) {
  // Non-blocking, which regular files ignore: a FIFO of that name must not
  // hold the harness until another process opens its other end.
  return openat(dir.fd, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
}

// With `missing`, an absent file is a success with empty text and the flag set; without it,
// absence is an error like the others.
std::string readIn(const ResultDir& dir, const char* name, std::string& text, bool* missing) {
  text.clear();
  if (missing) *missing = false;
  int fd = openIn(dir, name, O_RDONLY);
  if (fd < 0) {
    if (missing && errno == ENOENT) {
      *missing = true;
      return "";
    }
    if (errno == ELOOP)
      return "'" + pathIn(dir, name) + "' is a symbolic link; vemlox reads no file of a result directory through one";
    return cannot("open", pathIn(dir, name), errno);
  }
  int error = readAll(fd, text);
  close(fd);
  return error ? cannot("read", pathIn(dir, name), error) : "";
}

std::string listEntries(const ResultDir& dir, std::vector<std::string>& names) {
  names.clear();
  // Opened anew because closedir closes the descriptor that fdopendir took over, and dir.fd must
  // stay open; the new one also has its own read position.
  int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = fd < 0 ? nullptr : fdopendir(fd);
  if (!stream) {
    // errno is saved before close can change it. A failed fdopendir leaves `fd` to be closed here.
    int error = errno;
    if (fd >= 0) close(fd);
    return cannot("open directory", dir.path, error);
  }
  errno = 0;
  while (dirent* entry = readdir(stream)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    // readdir returns null both at the end and on failure, and errno alone tells them apart, so it
    // is cleared before the next call.
    errno = 0;
  }
  int error = errno;
  closedir(stream);
  if (error) return cannot("read directory", dir.path, error);
  // readdir gives names in whatever order the file system has; sorting makes the result depend on
  // the names alone.
  std::sort(names.begin(), names.end());
  return "";
}

namespace {

// Makes `fd`, a descriptor of the file as `file` knows it, the one held.
void hold(AppendedFile& file, int fd, const struct stat& st) {
  if (file.held >= 0) close(file.held);
  // While this descriptor is open, the inode cannot be freed and its number given to another file,
  // so equal device and inode numbers in appendWhole mean the same file.
  file.held = fd;
  file.dev = st.st_dev;
  file.ino = st.st_ino;
}

// Opens `name` anew (created, emptied) for writing, never through a link;
// returns why it cannot be opened. An open file that is no regular file, or
// whose fstat fails, leaves `error` set for the caller, which holds `fd`.
std::string openRegular(const ResultDir& dir, const char* name, int access, const char* verb, int& fd,
                        struct stat& st, int& error) {
  fd = openIn(dir, name, access | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 && errno == ELOOP)
    return "'" + pathIn(dir, name) + "' is a symbolic link; vemlox never writes through one";
  if (fd < 0) return cannot(verb, pathIn(dir, name), errno);
  error = fstat(fd, &st) == 0 ? 0 : errno;
  if (!error && !S_ISREG(st.st_mode)) error = EINVAL;
  return "";
}

}  // namespace

std::string createFile(const ResultDir& dir, const char* name, std::string_view text, AppendedFile& file) {
  file.name = name;
  int fd = -1;
  struct stat st;
  int error = 0;
  if (std::string refused = openRegular(dir, name, O_WRONLY, "open", fd, st, error); !refused.empty()) return refused;
  if (!error) error = writeAll(fd, text);
  if (error) {
    if (ftruncate(fd, 0) != 0) {
    }  // nothing half written stays; a file we cannot cut stops the batch anyway
    close(fd);
    return cannot("write", pathIn(dir, name), error);
  }
  // An error at close counts as a failed write, since some file systems report one only then.
  if ((error = closeChecked(fd))) return cannot("write", pathIn(dir, name), error);
  // A second, read-only descriptor is the one to hold. Comparing it with the first shows whether
  // the name was given to another file in between.
  int held = openIn(dir, name, O_RDONLY);
  struct stat now;
  if (held < 0 || fstat(held, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    if (held >= 0) close(held);
    return "'" + pathIn(dir, name) + "' was replaced during the batch";
  }
  hold(file, held, st);
  return "";
}

// Opens the file by name for each append, so that one removed or replaced since is noticed. The
// order matters: identity check, note of the sizes, sync of the note, and only then the text.
std::string appendWhole(const ResultDir& dir, const AppendedFile& file, std::string_view text) {
  int fd = openIn(dir, file.name, O_WRONLY | O_APPEND);
  if (fd < 0) {
    if (errno == ENOENT) return "'" + pathIn(dir, file.name) + "' vanished during the batch";
    if (errno == ELOOP) return "'" + pathIn(dir, file.name) + "' was replaced during the batch";
    return cannot("open", pathIn(dir, file.name), errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != file.dev || st.st_ino != file.ino) {
    close(fd);
    return "'" + pathIn(dir, file.name) + "' was replaced during the batch";
  }
  if (file.mark >= 0 && file.table) {
    struct stat table;
    if (fstat(file.table->held, &table) != 0) {
      close(fd);
      return cannot("read", pathIn(dir, file.table->name), errno);
    }
    // For a list of 120 bytes and a table of 4096, the note is the first letter of the list's
    // name, then 120 and 4096 padded to 20 digits. The fixed width lets each note cover the former
    // one exactly at offset 0. The list size is taken before the append, so bytes past it are the
    // new entry's.
    std::string note = formatText("%c %020llu %020llu\n", file.name[0], static_cast<unsigned long long>(st.st_size),
                                  static_cast<unsigned long long>(table.st_size));
    ssize_t n = pwrite(file.mark, note.data(), note.size(), 0);
    if (n != static_cast<ssize_t>(note.size())) {
      // A short write sets no errno, so it is reported as a full disk.
      int error = n < 0 ? errno : ENOSPC;
      close(fd);
      return cannot("write", pathIn(dir, listedName), error);
    }
    // An entry on disk without the note that tells whose it is would pass
    // for an earlier run's.
    if (int error = file.synced ? syncData(file.mark) : 0) {
      close(fd);
      return cannot("sync", pathIn(dir, listedName), error);
    }
  }
  if (int error = writeAll(fd, text)) {
    // st.st_size is the length before this append; cutting back to it assumes that no other writer
    // has appended since.
    if (ftruncate(fd, st.st_size) != 0) {
    }  // the message below stops the batch either way
    close(fd);
    return cannot("write", pathIn(dir, file.name), error);
  }
  if (int error = file.synced ? syncData(fd) : 0) {
    close(fd);
    return cannot("sync", pathIn(dir, file.name), error);
  }
  if (int error = closeChecked(fd)) return cannot("write", pathIn(dir, file.name), error);
  return "";
}

// Takes up a file that already exists, leaving its contents as they are, where createFile would
// empty it.
std::string openAppended(const ResultDir& dir, const char* name, AppendedFile& file) {
  file.name = name;
  int fd = openIn(dir, name, O_RDONLY);
  if (fd < 0) return cannot("open", pathIn(dir, name), errno);
  struct stat st;
  int error = fstat(fd, &st) == 0 ? 0 : errno;
  if (!error && !S_ISREG(st.st_mode)) error = EINVAL;
  if (error) {
    close(fd);
    return error == EINVAL ? "'" + pathIn(dir, name) + "' is not a regular file" : cannot("open", pathIn(dir, name), error);
  }
  hold(file, fd, st);
  return "";
}

// A `size` beyond the end would lengthen the file with zero bytes, so callers pass one within it
// to cut.
std::string truncateIn(const ResultDir& dir, const char* name, uint64_t size) {
  int fd = openIn(dir, name, O_WRONLY);
  if (fd < 0) return cannot("open", pathIn(dir, name), errno);
  int error = ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
  int closeError = closeChecked(fd);
  if (error || closeError) return cannot("write", pathIn(dir, name), error ? error : closeError);
  return "";
}

// The text is written to a hidden neighbour, ".NAME.new", and renamed over `name` in one step, so
// a reader finds the old text or the new one, not a mixture. A failure before the rename leaves
// the old file as it was.
std::string replaceWhole(const ResultDir& dir, const char* name, std::string_view text, bool durable) {
  std::string temporary = std::string(".") + name + ".new";
  unlinkat(dir.fd, temporary.c_str(), 0);  // left by a writer that was killed
  // O_EXCL refuses a file that has appeared under the temporary name since the unlink.
  int fd = openIn(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return cannot("create", pathIn(dir, temporary), errno);
  int error = writeAll(fd, text);
  // Synced before the rename: a rename that reached the disk before the
  // text would leave an empty file under the name after a power loss.
  if (!error && durable) error = syncData(fd);
  int closeError = closeChecked(fd);
  if (!error) error = closeError;
  if (!error && renameat(dir.fd, temporary.c_str(), dir.fd, name) != 0) error = errno;
  if (error) {
    unlinkat(dir.fd, temporary.c_str(), 0);
    return cannot("write", pathIn(dir, name), error);
  }
  // The rename changes the directory, which the sync of the file does not cover.
  return durable ? syncDir(dir) : "";
}

// Leaves a file of `size` bytes open in `spare`, for replaceFromSpare to overwrite later without
// needing new blocks where the file system overwrites in place.
std::string reserveSpare(const ResultDir& dir, const char* name, size_t size, SpareFile& spare) {
  spare.name = name;
  int fd = -1;
  struct stat st;
  int error = 0;
  if (std::string refused = openRegular(dir, name, O_RDWR, "create", fd, st, error); !refused.empty()) return refused;
  // Written, not only allocated: a block that holds data is overwritten in
  // place on every file system that overwrites in place.
  if (!error) error = writeAll(fd, std::string(size, '\n'));
  if (error) {
    close(fd);
    unlinkat(dir.fd, name, 0);
    return cannot("write", pathIn(dir, name), error);
  }
  if (spare.fd >= 0) close(spare.fd);
  spare.fd = fd;
  spare.dev = st.st_dev;
  spare.ino = st.st_ino;
  return "";
}

// Uses up the spare: its descriptor is taken out at once, so another call fails until reserveSpare
// has run again. A text longer than the reserved size still needs new blocks for the rest.
std::string replaceFromSpare(const ResultDir& dir, SpareFile& spare, const char* name, std::string_view text) {
  if (spare.fd < 0) return cannot("write", pathIn(dir, name), ENOENT);
  int fd = spare.fd;
  spare.fd = -1;
  int error = 0;
  for (size_t at = 0; at < text.size() && !error;) {
    ssize_t n = pwrite(fd, text.data() + at, text.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a full disk; otherwise the loop would not end.
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    else at += static_cast<size_t>(n);
  }
  // Cuts off the filler: 300 bytes of text in a spare of 1000 leave a file of 300.
  if (!error && ftruncate(fd, static_cast<off_t>(text.size())) != 0) error = errno;
  if (!error) error = syncData(fd);
  int closeError = closeChecked(fd);
  if (!error) error = closeError;
  // Renamed only while the name still holds the file written.
  struct stat st;
  bool same = fstatat(dir.fd, spare.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == spare.dev &&
              st.st_ino == spare.ino;
  if (!error && !same) return "'" + pathIn(dir, spare.name) + "' was replaced during the batch";
  if (!error && renameat(dir.fd, spare.name, dir.fd, name) != 0) error = errno;
  if (error) {
    // A file that someone else put under the spare's name is left alone.
    if (same) unlinkat(dir.fd, spare.name, 0);
    return cannot("write", pathIn(dir, name), error);
  }
  return syncDir(dir);
}

std::string syncDir(const ResultDir& dir) {
  if (int error = syncWhole(dir.fd)) return cannot("sync result directory", dir.path, error);
  return "";
}

// Syncing acts on the file, not on one descriptor, so the held one also covers what appendWhole
// wrote through descriptors it has closed.
std::string syncAppended(const ResultDir& dir, const AppendedFile& file) {
  if (int error = syncData(file.held)) return cannot("sync", pathIn(dir, file.name), error);
  return "";
}

bool readListedMark(const std::string& text, ListedMark& mark) {
  unsigned long long list = 0, table = 0;
  char name = 0, end = 0;
  // The note appendWhole writes is 1 + 1 + 20 + 1 + 20 + 1 = 44 bytes: letter, space, size, space,
  // size, newline. An empty or cut note fails the length test, and `mark` is then left unchanged.
  if (text.size() != 44 || sscanf(text.c_str(), "%c %20llu %20llu%c", &name, &list, &table, &end) != 4 || end != '\n')
    return false;
  mark.list = name;
  mark.listSize = list;
  mark.tableSize = table;
  return true;
}
