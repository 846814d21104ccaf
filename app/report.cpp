/*
 * Formats the closing report of a run and its time stamp as text. The parameter line takes its
 * values from names declared outside the function, not from arguments, while fWriteReport gets the
 * results passed in and joins each remainder to its grid maximum through fReportedBound.
 */
#include "app/report.h"

#include <ctime>
#include <iomanip>
#include <sstream>

#include "base/run_parameters.h"

namespace quorvex {

std::string fTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  const std::size_t length = std::strftime(text, sizeof text, "%d.%m.%Y, %X:", &local);
  return std::string(text, length);
}

std::string fParameterLine() {
  std::ostringstream line;
  line << "a = " << a << ", w = " << w << ", d = " << d << ", mg = " << mg << ", mb = " << mb
       << ", my = " << my << ":";
  return line.str();
}

float fReportedBound(double remainder, float gridMax) {
  return static_cast<float>(remainder) + gridMax;
}

void fWriteReport(std::ostream& out, const std::string& timeStamp, double drem, double erem,
                  float dmax, float emax, std::int32_t elapsedMs) {
  out << std::endl;
  out << timeStamp << std::endl;
  out << fParameterLine() << std::endl;
  // The precision stays set on the caller's stream after the report; general notation drops
  // trailing zeros, so 1.5 prints as "1.5".
  out << "dsup = " << std::setprecision(8) << fReportedBound(drem, dmax) << std::endl;
  out << "esup = " << std::setprecision(8) << fReportedBound(erem, emax) << std::endl;
  out << "time = " << elapsedMs << std::endl;
  out << std::endl;
}

}  // namespace quorvex
