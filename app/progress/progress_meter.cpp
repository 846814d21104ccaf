/*
 * Formats progress text and writes it to the meter's stream, drawn over itself on a terminal or as
 * separate lines elsewhere. The meter holds what passes between calls: when the last update was
 * written, which sets the pause, and whether a drawn line must be erased. The two ending functions
 * skip the pause, so the last line is not lost.
 */
#include "app/progress/progress_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvex {

std::string fDurationText(double seconds) {
  // Rounding comes before the choice of units, so 59.6 becomes 60 and reads "1 min 00 s", not "60
  // s"; a negative time counts as zero.
  const long total = std::lround(std::max(seconds, 0.0));
  char text[64];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld h %02ld min", total / 3600, total / 60 % 60);
  else if (total >= 60)
    std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld s", total);
  return text;
}

std::string fNumberText(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", x);
  std::string shown = text;
  const std::size_t e = shown.find('e');
  if (e == std::string::npos) return shown;
  // For 1e-09 the minus is stepped over and the zero erased, giving 1e-9, while 1e+06 becomes 1e6.
  // The loop leaves at least one digit.
  std::size_t digits = e + 1;
  if (digits < shown.size() && shown[digits] == '+') shown.erase(digits, 1);
  else if (digits < shown.size() && shown[digits] == '-') ++digits;
  while (digits + 1 < shown.size() && shown[digits] == '0') shown.erase(digits, 1);
  return shown;
}

namespace {

double fSeconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

}  // namespace

ProgressMeter fStartProgress(std::ostream& err, bool inPlace, std::uint64_t tiles,
                             std::uint64_t points, std::chrono::steady_clock::time_point start) {
  ProgressMeter meter;
  meter.err = &err;
  meter.inPlace = inPlace;
  meter.tiles = tiles;
  meter.points = points;
  meter.start = start;
  return meter;
}

std::string fProgressText(std::uint64_t tilesDone, std::uint64_t tiles, double secondsElapsed,
                          double secondsLeft) {
  std::string text = "tiles " + std::to_string(tilesDone) + " of " + std::to_string(tiles);
  if (tilesDone >= tiles) return text + ", done in " + fDurationText(secondsElapsed);
  if (secondsLeft < 0.0) return text;
  return text + ", about " + fDurationText(secondsLeft) + " left";
}

void fShowProgress(ProgressMeter& meter, std::uint64_t tilesDone, std::uint64_t pointsDone,
                   std::chrono::steady_clock::time_point now) {
  if (meter.err == nullptr || tilesDone >= meter.tiles) return;
  if (meter.anyShown && now - meter.shown < progressInterval) return;

  const double elapsed = fSeconds(now - meter.start);
  // With 200 of 1000 points done in 10 s, 10 * 800 / 200 gives 40 s left. Before the first point,
  // -1 avoids a division by zero and makes fProgressText leave the time out. pointsDone must not
  // exceed meter.points, or the unsigned difference wraps.
  const double left = pointsDone == 0 ? -1.0
                                      : elapsed * static_cast<double>(meter.points - pointsDone) /
                                            static_cast<double>(pointsDone);
  fShowProgressText(meter, fProgressText(tilesDone, meter.tiles, elapsed, left), now);
}

void fShowProgressText(ProgressMeter& meter, const std::string& text,
                       std::chrono::steady_clock::time_point now) {
  if (meter.err == nullptr) return;
  if (meter.anyShown && now - meter.shown < progressInterval) return;
  // The step back is in columns but counted in bytes, plus 2 for the leading spaces, so text must
  // be single-byte, single-column characters on one line.
  if (meter.inPlace) {
    // Erase to the end of the line, draw, and step back over the text: the cursor stays where
    // standard output left it.
    fClearProgress(meter);
    *meter.err << "  " << text << "\033[" << text.size() + 2 << 'D';
    meter.drawn = true;
  } else {
    *meter.err << text << '\n';
  }
  meter.err->flush();
  meter.shown = now;
  meter.anyShown = true;
}

void fClearProgress(ProgressMeter& meter) {
  // drawn is set only in place, so no erase sequence reaches a file, and a second call does
  // nothing.
  if (meter.err == nullptr || !meter.drawn) return;
  *meter.err << "\033[K" << std::flush;
  meter.drawn = false;
}

void fFinishProgress(ProgressMeter& meter, bool complete,
                     std::chrono::steady_clock::time_point now) {
  if (meter.err == nullptr) return;
  if (complete)
    fEndProgress(meter, fProgressText(meter.tiles, meter.tiles, fSeconds(now - meter.start), 0.0));
  else
    fClearProgress(meter);
}

void fEndProgress(ProgressMeter& meter, const std::string& text) {
  if (meter.err == nullptr) return;
  fClearProgress(meter);
  *meter.err << text << std::endl;
}

}  // namespace quorvex
