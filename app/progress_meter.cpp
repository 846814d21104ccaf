/*
 * Keeps one status line of a tiled run up to date on a stream. fStartProgress fills a meter;
 * fShowProgress then measures the elapsed time from the meter's start, estimates the rest and
 * writes the text from fProgressText. The meter carries the time and width of the last write from
 * call to call, so a run has to pass the same one each time.
 */
#include "app/progress_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvex {

namespace {

// Rounds to whole seconds before choosing the unit, so 59.7 gives "1 min 00 s" and not "60 s"; a
// negative time counts as 0.
std::string fDuration(double seconds) {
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

}  // namespace

ProgressMeter fStartProgress(std::ostream& err, unsigned tiles, std::uint64_t points,
                             std::chrono::steady_clock::time_point start) {
  ProgressMeter meter;
  meter.err = &err;
  meter.tiles = tiles;
  meter.points = points;
  meter.start = start;
  return meter;
}

std::string fProgressText(unsigned tilesDone, unsigned tiles, double secondsElapsed,
                          double secondsLeft) {
  std::string text = "tiles " + std::to_string(tilesDone) + " of " + std::to_string(tiles);
  if (tilesDone >= tiles) return text + ", done in " + fDuration(secondsElapsed);
  return text + ", about " + fDuration(secondsLeft) + " left";
}

void fShowProgress(ProgressMeter& meter, unsigned tilesDone, std::uint64_t pointsDone,
                   std::chrono::steady_clock::time_point now) {
  if (meter.err == nullptr) return;
  const bool last = tilesDone >= meter.tiles;
  if (!last && meter.anyShown && now - meter.shown < progressInterval) return;

  const double elapsed = std::chrono::duration<double>(now - meter.start).count();
  // 200 of 800 points in 30 s leave 30 * 600 / 200 = 90 s. pointsDone must not exceed
  // meter.points, since the difference is unsigned.
  const double left = pointsDone == 0 ? 0.0
                                      : elapsed * static_cast<double>(meter.points - pointsDone) /
                                            static_cast<double>(pointsDone);
  std::string text = fProgressText(tilesDone, meter.tiles, elapsed, left);
  // Taken before the padding, so that the next call blanks just the visible text.
  const std::size_t width = text.size();
  if (width < meter.width) text.append(meter.width - width, ' ');  // blank the longer old line
  *meter.err << '\r' << text;
  if (last) *meter.err << '\n';
  meter.err->flush();
  meter.shown = now;
  meter.anyShown = true;
  meter.width = width;
}

}  // namespace quorvex
