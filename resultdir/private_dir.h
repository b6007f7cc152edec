// A directory of a command's own output beside the result directories
// (vemlox-report's plots), opened as the harness opens its result
// directory: held as a handle, its name never followed as a link, refused
// when another user owns it or others may write into it, so that nobody
// else can plant a link or a file in it for the command to write through.
// Every file in it is then made relative to the handle (dir.h: openIn,
// replaceWhole).
#pragma once

#include "resultdir/dir.h"

#include <string>

// Creates `path` with bits 0755 when it is missing and opens it. `what`
// names the directory in the messages ("plot directory"). Returns the
// error message, empty on success.
std::string openPrivateDir(const std::string& path, const char* what, ResultDir& dir);
