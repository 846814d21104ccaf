// The machine-readable record of a run (docs/record.md): built step by step as a JSON object
// while the run goes, written once at its end. Each mode adds its own fields to the object;
// the builders here fill those every mode shares.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/run_settings.h"
#include "app/tile_loop.h"

namespace quorvex {

// The record's head: format, tool (version, source revision), build (compiler, flags, type),
// run (backend, mode, threads, grid, fixed parameters, tiles), machine (CPU model; the renderer
// and SIMD fields null until the backend fills them) and libraries (their versions at run
// time, app/library_versions.h). threads is null when it is 0 (the gl backend).
nlohmann::ordered_json fNewRecord(const RunSettings& settings, unsigned threads);

// A double kept exactly: {"value": x, "exact": its exact decimal expansion}. The value
// re-reads as the same double; the text is there for readers and for checks by hand.
nlohmann::ordered_json fRecordNumber(double x);

// A bound of the grid mode: fRecordNumber(bound) plus "printed", the report's text, "side",
// "upper": the side the single-precision sum is meant to be on, "proven": false, since
// nothing accounts for its roundings (the certified mode's bounds are proven), and "role":
// "bound".
nlohmann::ordered_json fRecordBound(float bound, const char* side);

// A proven bound of the certified modes: fRecordNumber(bound) plus "printed", its 12
// significant digits rounded outward (up for an upper bound), "side", "proven": true and
// "role": "bound".
nlohmann::ordered_json fRecordProvenBound(double bound, bool upper);

// field with "role": "part" and "part_of": bound: a term of the bound named, which is not
// itself a bound of the quantity (docs/record.md).
nlohmann::ordered_json fAsPart(nlohmann::ordered_json field, const char* bound);

// A grid maximum with its grid point: fRecordNumber(value) plus zg and zb (null when no point
// raised the maximum above its start 0).
nlohmann::ordered_json fRecordMaximum(const FoldedMaximum& maximum);

// Fills remainder (drem, erem), grid_maxima (dgrid, egrid: the parts of dsup and esup), bounds
// (dsup, esup as reported) and times_ms.grid.
void fRecordGridResult(nlohmann::ordered_json& record, double drem, double erem,
                       const GridMaxima& maxima, std::int64_t gridMs);

// Whether a record can be written at path: "" when a file beside it can be created, else the
// reason. Leaves nothing behind. Called before any computation.
std::string fRecordPathProblem(const std::string& path);

// Writes json to a temporary file beside path and renames it to path, so that path never holds
// half a file. Returns "" or the reason it failed (nothing is left behind then).
std::string fWriteJsonFile(const nlohmann::ordered_json& json, const std::string& path);

// Writes bytes the same way: to a temporary file beside path, renamed to path. Returns "" or the
// reason it failed (nothing is left behind then).
std::string fWriteFileWhole(const std::string& bytes, const std::string& path);

// Sets times_ms.run from settings.started, then writes record to a temporary file beside path
// and renames it to path, so that path never holds half a record. Returns "" or the reason it
// failed (nothing is left behind then).
std::string fWriteRecord(nlohmann::ordered_json& record, const RunSettings& settings);

}  // namespace quorvex
