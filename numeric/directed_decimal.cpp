#include "numeric/directed_decimal.h"

#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace quorvex {

namespace {

// A 53-bit MPFR number holds every double exactly; the printf conversion then rounds once,
// from the exact value, in the direction the conversion letter names (U up, D down).
std::string fFormat(double x, int digits, const char* format) {
  mpfr_t value;
  mpfr_init2(value, 53);
  mpfr_set_d(value, x, MPFR_RNDN);  // exact
  const int length = mpfr_snprintf(nullptr, 0, format, digits, value);
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  mpfr_snprintf(text.data(), text.size(), format, digits, value);
  mpfr_clear(value);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string fDecimalUp(double x, int digits) { return fFormat(x, digits, "%#.*RUg"); }

std::string fDecimalDown(double x, int digits) { return fFormat(x, digits, "%#.*RDg"); }

std::string fDecimalExact(double x) {
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
  if (x == 0.0) return std::signbit(x) ? "-0" : "0";
  // 1100 fractional digits exceed the 1074 that the smallest subnormal needs, so %.1100Rf
  // is exact; the trailing zeros (and a bare point) are then cut.
  std::string text = fFormat(x, 1100, "%.*RNf");
  const std::size_t point = text.find('.');
  if (point != std::string::npos) {
    std::size_t end = text.find_last_not_of('0');
    if (end == point) --end;
    text.erase(end + 1);
  }
  return text;
}

}  // namespace quorvex
