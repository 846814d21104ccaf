// The backend-independent steps of a run: the computation with its progress and report, the
// record, and the final prompt.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/cli/run_settings.h"
#include "base/tile_backend.h"

namespace quorvex {

// The exit codes of a run: 0 done; 1 no bounds, or an output file not written; 2 a bad command
// line; exitToleranceNotMet an enclosure that ended before its tolerance (its time budget, the
// precision of its bounds, or a signal), whose intervals are printed and hold.
inline constexpr int exitToleranceNotMet = 3;

// The driver sequence from "Starting computation" to the exit code, for the backend's tiles of
// settings.grid (outputCopy holds outputFloats floats):
//  1. prints "Starting computation" and an empty line, computes the remainder bounds;
//  2. runs the tiles with their progress lines (and the progress meter on streams.err when
//     settings.progress), timed on a wall clock;
//  3. prints the report and fills the record's result fields;
//  4. calls release (the backend's objects go before the prompt), writes the grid values when
//     settings.gridValuesPath is set and the record when settings.recordPath is, then prints
//     "Enter anything to close." and reads one entry.
// Returns 0 after a complete run; 1, with no bounds printed and the reason on streams.err,
// when a tile failed, or 1 when the grid values or the record could not be written (release is
// called in every case).
int fDriveRun(const TileBackend& backend, float* outputCopy, const RunSettings& settings,
              nlohmann::ordered_json& record, const RunStreams& streams,
              const std::function<void()>& release);

// The end of every mode's run: writes the record when settings.recordPath is set, then prints
// "Enter anything to close." and reads one entry. Returns 0, or 1 (the reason on streams.err,
// no prompt) when the record could not be written.
int fCloseRun(nlohmann::ordered_json& record, const RunSettings& settings,
              const RunStreams& streams);

// The end of a proof-carrying run that cannot vouch for its numbers: prints message and a line
// end on streams.err, prints no bound and no prompt, writes no record. Returns 1.
int fRefuseRun(const RunStreams& streams, const std::string& message);

// fRefuseRun for a floating-point environment that the proofs do not cover: `problem` is what
// the check of certified/proof_environment.h found.
int fRefuseEnvironment(const RunStreams& streams, const std::string& problem);

// Prints "Enter anything to close." and reads one integer from in, which skips blank lines;
// the value, and whether the read succeeded, do not matter. At end of input it returns at once.
void fAwaitClose(std::istream& in, std::ostream& out);

}  // namespace quorvex
