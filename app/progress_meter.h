// Progress of the tiled run on the error stream: tiles done of all and the time left, on one
// line that is rewritten in place, at most a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace quorvex {

struct ProgressMeter {
  std::ostream* err = nullptr;  // where the line goes
  unsigned tiles = 0;           // tiles of the run
  std::uint64_t points = 0;     // grid points of the run
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point shown;  // when the line was last written
  bool anyShown = false;
  std::size_t width = 0;  // length of the line last written, blanked out by the next
};

// The shortest pause between two updates of the line.
inline constexpr std::chrono::milliseconds progressInterval{250};

// A meter for a run of `tiles` tiles and `points` grid points that starts at `start`.
ProgressMeter fStartProgress(std::ostream& err, unsigned tiles, std::uint64_t points,
                             std::chrono::steady_clock::time_point start);

// Rewrites the line after tilesDone tiles holding pointsDone grid points, unless the last
// update is less than progressInterval ago; the last tile is always shown, and ends the line
// with a newline so the stream goes on cleanly. The time left is extrapolated from the points
// done so far (a tile's cost grows with its grid points).
void fShowProgress(ProgressMeter& meter, unsigned tilesDone, std::uint64_t pointsDone,
                   std::chrono::steady_clock::time_point now);

// "tiles 7 of 25, about 3 min 12 s left", or, when done, "tiles 25 of 25, done in 12 s".
std::string fProgressText(unsigned tilesDone, unsigned tiles, double secondsElapsed,
                          double secondsLeft);

}  // namespace quorvex
