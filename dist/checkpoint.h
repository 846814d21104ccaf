// The checkpoint of a search for Q_D: its state at the end of a round (DSearchState) with a
// header naming what it was searched for, as a file written atomically and read defensively
// (docs/distributed.md, "The checkpoint file").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enclosure/d_search.h"

namespace quorvex {

// The format of the file, version 2: the magic text, this version, the payload length, the
// payload (the header, then the state) and the SHA-256 of all before it.
inline constexpr std::uint32_t checkpointFormatVersion = 2;
// A file longer than this is refused before it is read: 64 GiB, some fifty times the state of
// a search at a = 64 to ten digits.
inline constexpr std::uint64_t checkpointMaxBytes = std::uint64_t{1} << 36;

// What a checkpoint was written for. A search resumes only from a checkpoint of the same
// program, base, blocks, tolerances and residues, kept with its proof or without as the run
// asks: on these its cells and its stopping rule depend.
struct CheckpointHeader {
  std::string tool;      // the program and its version, "quorvex 1.0.0"
  std::string revision;  // its source revision
  unsigned a = 0;
  unsigned blocks = 0;   // N_D
  double tolerance = 0.0, relativeTolerance = 0.0;
  std::vector<unsigned> residues;
  bool keepProof = false;
};

// The file's bytes for the state.
std::string fEncodeCheckpoint(const CheckpointHeader& header, const DSearchState& state);

// Reads a file's bytes: "" when whole, else why it is refused ("it is not a checkpoint",
// "it is damaged: ..."). A state that a search could not resume from without reading out of
// its tables (a class, residue or depth out of range, a cell without its parent, tables of the
// wrong size) is refused as damaged; a file whose checksum holds is the program's own.
std::string fDecodeCheckpoint(const std::string& bytes, CheckpointHeader& header,
                              DSearchState& state);

// "" when a checkpoint written under `file` may resume a run of `run`; else the first
// difference, e.g. "it was written for --base 7, and this run has --base 5".
std::string fCheckpointMismatch(const CheckpointHeader& file, const CheckpointHeader& run);

// Writes bytes to path atomically: to a temporary file beside it (path.PID.tmp), flushed to
// the disk, renamed over path, and the directory flushed. path holds the old file or the new
// one whatever happens, a kill or a crash included. Returns "" or the reason.
std::string fWriteCheckpointFile(const std::string& path, const std::string& bytes);

// Reads the file at path into bytes, refusing one above checkpointMaxBytes. "" or the reason.
std::string fReadCheckpointFile(const std::string& path, std::string& bytes);

}  // namespace quorvex
