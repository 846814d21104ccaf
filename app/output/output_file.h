// Writing a file the user named for an output (--json, --witness, ...). The file ends up
// either as it was or with the whole new text; a symlink stays a symlink; a character device
// or a FIFO is written in place, never replaced; and a failure says why without naming any
// file but the user's.
#pragma once

#include <string>

namespace quorvex {

// Why path cannot take an output file: "" when it can, else a sentence that names path, e.g.
// "/tmp is a directory" or "cannot create /a/b/run.json: the directory /a/b does not exist".
// A regular file, or a file still to be created, needs a directory where a new file can be
// made (a probe file is created beside it and removed again); a character device or a FIFO
// needs write permission; other kinds of file are refused. Symlinks are followed, also to a
// file that does not exist yet.
std::string fOutputPathProblem(const std::string& path);

// What path names, for telling whether two paths are one file: for an existing file its
// device and inode (so links, "..", and relative and absolute spellings agree), for a file
// still to be created the real path of its directory and its name. "" when path cannot be
// resolved (fOutputPathProblem then says why).
std::string fOutputFileIdentity(const std::string& path);

// Writes text to path. A regular file, or a new one, is written to a temporary file beside it
// (beside the target of a symlink), flushed to the disk and renamed over it, keeping an old
// file's permission bits. A character device or a FIFO is opened and written in place (a FIFO
// waits for its reader). Returns "" or the reason, which names no file of its own, e.g. "No
// space left on device". On failure no temporary file is left and an existing regular file
// keeps its old contents.
std::string fWriteOutputFile(const std::string& path, const std::string& text);

// The temporary file that fWriteOutputFile (or fOutputPathProblem's probe) has open beside its
// target, for a signal handler that ends the process and removes it first: its path, or
// nullptr when there is none. Async-signal-safe: it reads a flag and a fixed buffer.
const char* fPendingTemporaryFile();

}  // namespace quorvex
