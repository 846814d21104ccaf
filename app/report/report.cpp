/*
 * Formats the closing report of a run from the base, grid and results passed in. fWriteReport
 * combines each remainder with its grid maximum in fReportedBound and prints the sum through
 * fBoundText, two steps that the run record shares.
 */
#include "app/report/report.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace quorvex {

std::string fTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  // strftime returns 0 when the text does not fit and leaves the buffer unspecified; building the
  // string from the length then gives an empty one.
  const std::size_t length = std::strftime(text, sizeof text, "%d.%m.%Y, %X:", &local);
  return std::string(text, length);
}

std::string fParameterLine(const DigitBase& base, const RunParameters& grid) {
  std::ostringstream line;
  line << "a = " << base.a << ", w = " << w << ", d = " << d << ", mg = " << grid.mg
       << ", mb = " << grid.mb << ", my = " << grid.my << ":";
  return line.str();
}

float fReportedBound(double remainder, float gridMax) {
  return static_cast<float>(remainder) + gridMax;
}

std::string fBoundText(float bound) {
  // A stream of its own keeps the precision from leaking into the caller's stream.
  std::ostringstream text;
  text << std::setprecision(8) << bound;
  return text.str();
}

void fWriteReport(std::ostream& out, const std::string& timeStamp, const DigitBase& base,
                  const RunParameters& grid, double drem, double erem, float dmax, float emax,
                  std::int32_t elapsedMs) {
  out << std::endl;
  out << timeStamp << std::endl;
  out << fParameterLine(base, grid) << std::endl;
  out << "dsup = " << fBoundText(fReportedBound(drem, dmax)) << std::endl;
  out << "esup = " << fBoundText(fReportedBound(erem, emax)) << std::endl;
  out << "time = " << elapsedMs << std::endl;
  out << std::endl;
}

}  // namespace quorvex
