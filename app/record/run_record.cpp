/*
 * Builds the JSON record of a run and hands its text to fWriteOutput. fNewRecord makes the head,
 * fRecordGridResult adds the results of a grid run to the same object, and fWriteRecord stamps the
 * run time and writes, so it has to come last. Number fields are layered: fRecordNumber makes the
 * base object, and the builders for bounds, maxima and parts add their keys to it. The JSON type
 * is ordered, so keys reach the file in the order in which they were first set.
 */
#include "app/record/run_record.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "app/record/build_info.h"
#include "app/record/library_versions.h"
#include "app/output/output_options.h"
#include "app/report/report.h"
#include "numeric/directed_decimal.h"

namespace quorvex {

namespace {

// The "model name" line of /proc/cpuinfo (x86), or "unknown".
std::string fCpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // Position 0 makes rfind a plain prefix test. The first line with a non-blank value wins; a
    // file that cannot be opened yields no lines and so "unknown".
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t start = line.find_first_not_of(" \t", colon + 1);
    if (start != std::string::npos) return line.substr(start);
  }
  return "unknown";
}

}  // namespace

std::string fIsoTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime's zone is +hhmm; ISO 8601's extended form, which the date and time use, is +hh:mm.
  if (length >= 5 && length + 1 < sizeof text) {
    // Moves the last two digits one place right, the rightmost first so that neither is
    // overwritten before it is copied: "+0100" at length 24 becomes "+01:00" at length 25. The
    // test above keeps room for the extra character and its terminator.
    text[length + 1] = '\0';
    text[length] = text[length - 1];
    text[length - 1] = text[length - 2];
    text[length - 2] = ':';
    ++length;
  }
  return std::string(text, length);
}

nlohmann::ordered_json fNewRecord(const RunSettings& settings, unsigned threads) {
  nlohmann::ordered_json record;
  record["format"] = "quorvex run record";
  record["format_version"] = 2;
  record["tool"] = {{"name", "quorvex"}, {"version", fToolVersion()},
                    {"revision", fSourceRevision()}};
  record["build"] = {{"compiler", fCompiler()}, {"flags", fCompileFlags()},
                     {"type", fBuildType()}};
  // The block fields are counts made from last indices: blocks 0..9 have dLastBlock 9 and give 10.
  // The tile product is widened to 64 bits before the multiplication, not after it.
  record["run"] = {
      {"command_line", settings.commandLine},
      {"started_at", fIsoTime(settings.startedAt)},
      {"backend", settings.backend},
      {"mode", settings.mode},
      {"threads", threads > 0 ? nlohmann::ordered_json(threads) : nlohmann::ordered_json()},
      {"grid", {{"mg", settings.grid.mg}, {"mb", settings.grid.mb}, {"my", settings.grid.my}}},
      {"parameters",
       {{"a", settings.base.a},
        {"w", w},
        {"d", d},
        {"d_blocks", settings.base.dLastBlock + 1},
        {"e_blocks", settings.base.eLastBlock + 1}}},
      {"tiles", std::uint64_t{fTileCount(settings.grid.mg)} * fTileCount(settings.grid.mb)},
  };
  // hardware_concurrency() may return 0 when the count is not known, hence the floor of 1. The
  // null fields hold their places in the key order for values set later.
  record["machine"] = {{"cpu_model", fCpuModel()},
                       {"cores", std::max(std::thread::hardware_concurrency(), 1u)},
                       {"simd_target", nullptr},
                       {"gl_renderer", nullptr},
                       {"gl_version", nullptr}};
  record["libraries"] = fLibraryVersions();
  return record;
}

nlohmann::ordered_json fRecordNumber(double x) { return {{"value", x}, {"exact", fDecimalExact(x)}}; }

nlohmann::ordered_json fRecordBound(float bound, const char* side) {
  // Widening a float to double is exact, so "value" and "exact" show the float itself.
  nlohmann::ordered_json field = fRecordNumber(bound);
  field["printed"] = fBoundText(bound);
  field["side"] = side;
  field["proven"] = false;
  field["role"] = "bound";
  return field;
}

nlohmann::ordered_json fRecordProvenBound(double bound, bool upper, int digits) {
  nlohmann::ordered_json field = fRecordNumber(bound);
  // The outward rounding touches the printed text alone; "value" and "exact" keep the bound as
  // passed.
  field["printed"] = upper ? fDecimalUp(bound, digits) : fDecimalDown(bound, digits);
  field["side"] = upper ? "upper" : "lower";
  field["proven"] = true;
  field["role"] = "bound";
  return field;
}

nlohmann::ordered_json fAsPart(nlohmann::ordered_json field, const char* bound) {
  // Replaces a role that the field already has. The field is taken by value, so a caller's own
  // copy keeps its role.
  field["role"] = "part";
  field["part_of"] = bound;
  return field;
}

nlohmann::ordered_json fRecordMaximum(const FoldedMaximum& maximum) {
  nlohmann::ordered_json field = fRecordNumber(maximum.value);
  field["zg"] = maximum.found ? nlohmann::ordered_json(maximum.zg) : nlohmann::ordered_json();
  field["zb"] = maximum.found ? nlohmann::ordered_json(maximum.zb) : nlohmann::ordered_json();
  return field;
}

void fRecordGridResult(nlohmann::ordered_json& record, double drem, double erem,
                       const GridMaxima& maxima, std::int64_t gridMs) {
  record["remainder"] = {{"drem", fAsPart(fRecordNumber(drem), "dsup")},
                         {"erem", fAsPart(fRecordNumber(erem), "esup")}};
  record["grid_maxima"] = {{"dgrid", fAsPart(fRecordMaximum(maxima.d), "dsup")},
                           {"egrid", fAsPart(fRecordMaximum(maxima.e), "esup")}};
  // Goes through fReportedBound, as the report does, so that record and report agree on the bound.
  // The indexing creates "bounds" when absent and keeps its other entries, whereas "remainder" and
  // "grid_maxima" above are replaced whole.
  record["bounds"]["dsup"] = fRecordBound(fReportedBound(drem, maxima.d.value), "upper");
  record["bounds"]["esup"] = fRecordBound(fReportedBound(erem, maxima.e.value), "upper");
  record["times_ms"]["grid"] = gridMs;
}

std::string fJsonText(const nlohmann::ordered_json& json) {
  // The library's default handler would throw on invalid UTF-8. The false leaves valid non-ASCII
  // characters unescaped.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

std::string fWriteRecord(nlohmann::ordered_json& record, const RunSettings& settings) {
  // Read before the text is made and written, so the recorded time leaves out the writing. The
  // cast drops fractions: 1999.9 ms is stored as 1999.
  const auto run = std::chrono::steady_clock::now() - settings.started;
  record["times_ms"]["run"] = std::chrono::duration_cast<std::chrono::milliseconds>(run).count();
  return fWriteOutput("--json", settings, fJsonText(record));
}

}  // namespace quorvex
