// The machine-readable record of a run (docs/record.md): built step by step as a JSON object
// while the run goes, written once at its end. Each mode adds its own fields to the object;
// the builders here fill those every mode shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/cli/run_settings.h"
#include "app/runs/tile_loop.h"

namespace quorvex {

// The record's head: format, tool (version, source revision), build (compiler, flags, type),
// run (the command line, the start time, backend, mode, threads, grid, fixed parameters,
// tiles), machine (CPU model, cores; the renderer and SIMD fields null until the run fills
// them) and libraries (their versions at run time, app/record/library_versions.h). threads is
// null when it is 0 (the gl backend).
nlohmann::ordered_json fNewRecord(const RunSettings& settings, unsigned threads);

// when in ISO 8601 in local time with its offset from UTC: "2026-12-25T00:04:49+01:00".
std::string fIsoTime(std::chrono::system_clock::time_point when);

// A double kept exactly: {"value": x, "exact": its exact decimal expansion}. The value
// re-reads as the same double; the text is there for readers and for checks by hand.
nlohmann::ordered_json fRecordNumber(double x);

// A bound of the grid mode: fRecordNumber(bound) plus "printed", the report's text, "side",
// "upper": the side the single-precision sum is meant to be on, "proven": false, since
// nothing accounts for its roundings (the certified mode's bounds are proven), and "role":
// "bound".
nlohmann::ordered_json fRecordBound(float bound, const char* side);

// A proven bound of the certified modes: fRecordNumber(bound) plus "printed", its `digits`
// significant digits rounded outward (up for an upper bound), as the report printed it,
// "side", "proven": true and "role": "bound".
nlohmann::ordered_json fRecordProvenBound(double bound, bool upper, int digits = 12);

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

// The text of a JSON file: json indented by two spaces and a final newline. Strings that are
// not UTF-8 (a driver's renderer name) have their bad bytes replaced rather than fail.
std::string fJsonText(const nlohmann::ordered_json& json);

// Sets times_ms.run from settings.started, then writes record to settings.recordPath
// (app/output/output_options.h: whole or not at all). Returns "" or the message for the user.
std::string fWriteRecord(nlohmann::ordered_json& record, const RunSettings& settings);

}  // namespace quorvex
