// File I/O of every vemlox command, with one policy: a call interrupted by a
// signal is made again, a short write goes on with the rest, a write that
// makes no progress counts as a full disk, and close is checked (network
// file systems report late errors there). Functions return 0 or the errno
// of what failed; those that know the path return the whole message, empty
// on success.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Writes all of `data` to `fd`.
int writeAll(int fd, std::string_view data);

// Appends everything `fd` holds from its offset on to `text`.
int readAll(int fd, std::string& text);

// Copies `in` to `out` from their offsets to the end of `in`, through
// `buffer`: memory stays one block whatever the size. `failedWrite` tells
// which side failed.
int copyBlocks(int in, int out, char* buffer, size_t size, bool& failedWrite);

// close(), with EINTR taken as done (Linux has closed the descriptor).
int closeChecked(int fd);

// fdatasync() and fsync(), with EINVAL taken as done: a file system that
// has no syncs (some FUSE ones) is no reason to stop a batch.
int syncData(int fd);
int syncWhole(int fd);

// Reads the whole file at `path` ("-" is standard input). When `missing` is
// given, a file that does not exist reads as empty and sets it.
std::string readWholeFile(const std::string& path, std::string& text, bool* missing = nullptr);

// Creates or truncates `path` (bits 0666 before the umask) and writes `text`.
std::string writeWholeFile(const std::string& path, std::string_view text);

// `text` without the UTF-8 byte order mark that an editor may have put at
// its start (before a table's first column name, or meta.json's '{').
std::string_view skipByteOrderMark(std::string_view text);

// The "\n"-ended lines of `text`, without the "\n". Returns false when the
// last line has none: a writer stopped in the middle of it.
bool splitLines(std::string_view text, std::vector<std::string>& lines);
