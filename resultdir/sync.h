// The table's syncs, on a thread of their own: a row appended to the table
// is on disk to stay at most about a second later, and the thread that
// watches the runs never waits for the disk (a slow one would hold up a
// kill at a limit). The thread syncs at once after a quiet spell, then at
// most once a second while rows keep coming. All signals are blocked in it,
// so that each reaches the main thread as in a harness of one thread; it
// allocates nothing and starts no process.
#pragma once

#include "resultdir/dir.h"

#include <string>

// Starts the thread that syncs `file`, held open for the batch, which has
// unsynced writes from its start (its header, a resume's repairs). Its
// first round syncs, before the table, what the batch made before its
// first run: the new directory's entry in its parent (`dir.parentFd`,
// closed then), the file `first` (meta.json as just renamed into place,
// closed then; -1 for none) and the directory.
std::string startTableSync(ResultDir& dir, const AppendedFile& file, int first);

// After each append to the file: the thread syncs it within a second.
// Returns the error of a sync of the thread that failed (reported once).
std::string tableWritten();

// Syncs the file now, on the calling thread, when it has writes that no
// finished sync covers.
std::string syncTableNow();

// Asks the thread to sync what is unsynced and end, without waiting.
void endTableSync();

// Syncs what is unsynced, ends the thread and waits for it; returns the
// first error. Nothing when no thread was started.
std::string stopTableSync();
