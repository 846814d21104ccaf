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

// The record's head: format, tool (version, source revision), run (backend, mode, threads,
// grid, fixed parameters, tiles) and machine (CPU model; the renderer and SIMD fields null
// until the backend fills them). threads is null when it is 0 (the gl backend).
nlohmann::ordered_json fNewRecord(const RunSettings& settings, unsigned threads);

// A double kept exactly: {"value": x, "exact": its exact decimal expansion}. The value
// re-reads as the same double; the text is there for readers and for checks by hand.
nlohmann::ordered_json fRecordNumber(double x);

// A bound of the grid mode: fRecordNumber(bound) plus "printed", the report's text, "side",
// "upper": the side the single-precision sum is meant to be on, and "proven": false, since
// nothing accounts for its roundings (the certified mode's bounds are proven).
nlohmann::ordered_json fRecordBound(float bound, const char* side);

// A grid maximum with its grid point: fRecordNumber(value) plus zg and zb (null when no point
// raised the maximum above its start 0).
nlohmann::ordered_json fRecordMaximum(const FoldedMaximum& maximum);

// Fills remainder, grid_maxima, bounds (dsup, esup as reported) and times_ms.grid.
void fRecordGridResult(nlohmann::ordered_json& record, double drem, double erem,
                       const GridMaxima& maxima, std::int64_t gridMs);

// The text of a JSON file: json indented by two spaces and a final newline. Strings that are
// not UTF-8 (a driver's renderer name) have their bad bytes replaced rather than fail.
std::string fJsonText(const nlohmann::ordered_json& json);

// Sets times_ms.run from settings.started, then writes record to settings.recordPath
// (app/output_options.h: whole or not at all). Returns "" or the message for the user.
std::string fWriteRecord(nlohmann::ordered_json& record, const RunSettings& settings);

}  // namespace quorvex
