// resultdir/, the lowest layer: the on-disk contract of a result directory,
// shared by the harness and its companion commands. It owns the names of
// its files, the table's format (csv.h: fields, quoting and records, for
// writing and for reading, torn rows included), the lists, meta.json's
// JSON and the file I/O; it knows nothing of runs, settings or processes.
// What a row holds is not its business: results/ decides that and writes
// each field through csv.h.
//
// The result directory: what it holds and how every command opens it. The
// directory is opened once, as a handle, and every file in it is opened
// relative to that handle without following a link, so that neither a
// planted link nor a directory swapped in under the same path can redirect
// a write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The files of a result directory.
inline constexpr char statsName[] = "stats";        // the table
inline constexpr char timeoutsName[] = "timeouts";  // labels of the runs a time limit stopped
inline constexpr char memoutsName[] = "memouts";    // labels of the runs the memory limit stopped
// The verdicts of --check, whatever --format names: one record per run of a
// batch that checks answers, parallel to the table's rows (record I belongs
// to row I), "LABEL,VERDICT\n" with LABEL quoted as in the table and VERDICT
// ok, failed, unchecked, error, or empty for a run that gave no answer to
// check. Written just before the run's row, so a resume keeps as many
// records as the table has rows.
inline constexpr char checksName[] = "checks";
inline constexpr char metaName[] = "meta.json";     // what made the results: version, settings, machine
// The space of meta.json's last update, reserved when a batch starts, so
// that the batch's ending is recorded also on a disk that it found full:
// written in place and renamed over meta.json when the batch ends.
inline constexpr char metaSpareName[] = ".meta.json.spare";
// Where a batch whose labels repeat notes, before each list entry, the
// table's and the list's sizes (see AppendedFile::mark).
inline constexpr char listedName[] = ".listed";

// The captures of the run of capture name `name` (its label, or for a
// repeated label the name resultdir/names.h gives it): its standard output,
// its standard error, the output of the checker of its answer, the proof
// that the tool writes with --proof, and the LRAT certificate that
// vemlox-check writes of it with --keepProofs. A kept proof or certificate
// is a capture too: a merge moves it with the others.
std::string stdoutName(std::string_view name);
std::string stderrName(std::string_view name);
std::string checkName(std::string_view name);
std::string proofName(std::string_view name);
std::string lratName(std::string_view name);
bool isCaptureName(std::string_view file);
// The capture name of a capture file: `file` without its suffix.
std::string_view captureBase(std::string_view file);

struct ResultDir {
  std::string path;  // as the user gave it, for messages
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  // The parent of a directory that makeResultDir made, open until the new
  // entry there is synced (by the table's sync thread, resultdir/sync.h).
  int parentFd = -1;
};

// The harness's result directory. Removes a regular file, a link or an empty
// directory at `path` (trailing slashes aside, so a link is never followed),
// creates the directory with bits 0700 and opens it (and, when it made it,
// its parent: `parentFd`). Refuses a device node,
// a FIFO or a socket (removing nothing), a directory of another user, and
// one that others may write into. Then takes the directory's lock. Returns
// the error message, empty on success. With `existing`, the directory must
// be there already, and nothing is removed or made.
std::string makeResultDir(const std::string& path, ResultDir& dir, bool existing = false);

// Opens an existing result directory for reading (a link to one is fine).
std::string openResultDir(const std::string& path, ResultDir& dir);

// An exclusive lock on the directory, held until the handle is closed: one
// batch or merge per directory at a time. Fails at once when it is taken.
std::string lockResultDir(const ResultDir& dir);

void closeResultDir(ResultDir& dir);

// Whether `dir.path` still names the directory held open.
std::string checkInPlace(const ResultDir& dir);

// Whether the directory's file system has no space left for us.
bool noSpaceLeft(const ResultDir& dir);

// "PATH/NAME", for messages.
std::string pathIn(const ResultDir& dir, std::string_view name);

// openat relative to the handle, never through a link, never inherited,
// never waiting for the other end of a FIFO.
int openIn(const ResultDir& dir, const char* name, int flags, mode_t mode = 0);

// Reads the file `name` of the directory whole; with `missing` given, a file
// that does not exist reads as empty and sets it.
std::string readIn(const ResultDir& dir, const char* name, std::string& text, bool* missing = nullptr);

// The names of the directory's entries but "." and "..", sorted.
std::string listEntries(const ResultDir& dir, std::vector<std::string>& names);

// A file that a batch creates once, at its start, and then only appends to
// (the table, the lists): an append never creates it, so one that vanished
// or was replaced ends the batch instead of starting over.
struct AppendedFile {
  const char* name = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
  // Held open for the batch, so that the file's inode cannot be freed and
  // handed to a new file of the same name, which would then pass for it.
  int held = -1;
  // For a list: when `mark` is open (the listed name's file), every append
  // first notes there which list it goes to, that list's size and the size
  // of `table`, so that a resume can tell an entry of a run that has no row
  // yet from an entry of an earlier run of the same label.
  const AppendedFile* table = nullptr;
  int mark = -1;
  // Synced after each append (its note first, before the entry), so that
  // the entry is on disk before the row that it belongs to is written.
  bool synced = false;
};

// The note of the latest list entry begun: the list's first letter, its
// size before the entry and the table's size then. False for a note that is
// missing or unreadable.
struct ListedMark {
  char list = 0;
  uint64_t listSize = 0;
  uint64_t tableSize = 0;
};
bool readListedMark(const std::string& text, ListedMark& mark);

// Opens an existing file for appending to it, as createFile made it.
std::string openAppended(const ResultDir& dir, const char* name, AppendedFile& file);

// Cuts `name` back to its first `size` bytes (a torn or dropped tail).
std::string truncateIn(const ResultDir& dir, const char* name, uint64_t size);

// Replaces `name` with `text` as one step: written whole under a temporary
// name, checked, then renamed over it, so that a reader sees the old file or
// the new one, never a part. With `durable`, the new file is synced before
// the rename and the directory after it: the new text survives a power
// loss from then on.
std::string replaceWhole(const ResultDir& dir, const char* name, std::string_view text, bool durable = false);

// Space for a file's last update, reserved on disk: `size` bytes written
// under `name` and held open, so that the update needs no new block.
struct SpareFile {
  const char* name = nullptr;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};
std::string reserveSpare(const ResultDir& dir, const char* name, size_t size, SpareFile& spare);

// Replaces `name` with `text` through the spare: written over the spare's
// bytes in place, cut to its length, synced, renamed over `name`, and the
// directory synced. The spare is used up, whatever happens; on failure its
// file goes (and `name` stays as it was).
std::string replaceFromSpare(const ResultDir& dir, SpareFile& spare, const char* name, std::string_view text);

// Makes the entries of the directory durable: the files made in it, the
// renames into it.
std::string syncDir(const ResultDir& dir);

// Makes everything written to `file` durable, its size included.
std::string syncAppended(const ResultDir& dir, const AppendedFile& file);

// Creates or truncates `name` with `text`.
std::string createFile(const ResultDir& dir, const char* name, std::string_view text, AppendedFile& file);

// Appends `text` in one write. When the write fails or falls short, the file
// is cut back to where it ended before, so that it holds whole lines only.
// A `synced` file is synced before the call returns.
std::string appendWhole(const ResultDir& dir, const AppendedFile& file, std::string_view text);
