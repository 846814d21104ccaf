// Progress of the tiled run on the error stream: tiles done of all and the time left, at most
// a few times a second, and a last line when the walk is done.
//
// On a terminal the line is drawn in place, right after the text of the report's progress row
// (standard output usually shares the terminal): it is erased before the row goes on and drawn
// again after the next tile, so the two streams never write over each other. Elsewhere (a file
// or a pipe, with --progress) each update is a line of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace quorvex {

struct ProgressMeter {
  std::ostream* err = nullptr;  // where the progress goes
  bool inPlace = false;         // draw and erase on a terminal, or write whole lines
  std::uint64_t tiles = 0;      // tiles of the run
  std::uint64_t points = 0;     // grid points of the run
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point shown;  // when progress was last written
  bool anyShown = false;
  bool drawn = false;  // an in-place line is on the screen now
};

// The shortest pause between two updates.
inline constexpr std::chrono::milliseconds progressInterval{250};

// A meter for a run of `tiles` tiles and `points` grid points that starts at `start`.
ProgressMeter fStartProgress(std::ostream& err, bool inPlace, std::uint64_t tiles,
                             std::uint64_t points, std::chrono::steady_clock::time_point start);

// Shows the progress after tilesDone tiles holding pointsDone grid points, unless the last
// update is less than progressInterval ago. The time left is extrapolated from the points
// done so far (a tile's cost grows with its grid points). The last tile is left to
// fFinishProgress.
void fShowProgress(ProgressMeter& meter, std::uint64_t tilesDone, std::uint64_t pointsDone,
                   std::chrono::steady_clock::time_point now);

// Shows text as the progress, unless the last update is less than progressInterval ago: in
// place on a terminal, as a line of its own elsewhere. For runs whose progress is not counted
// in tiles (fShowProgress words it for the tiled walk).
void fShowProgressText(ProgressMeter& meter, const std::string& text,
                       std::chrono::steady_clock::time_point now);

// Ends the progress with a last line: erases an in-place line and writes text with its
// newline.
void fEndProgress(ProgressMeter& meter, const std::string& text);

// "12 s", "3 min 12 s", "2 h 02 min": a duration rounded to the second, in the largest units
// that keep it short.
std::string fDurationText(double seconds);

// "1e-9", "0.001", "300": x as %g writes it, without the exponent's plus sign and leading
// zeros.
std::string fNumberText(double x);

// Erases an in-place line, so that standard output can go on where it stopped.
void fClearProgress(ProgressMeter& meter);

// Ends the progress: erases an in-place line and, when the walk completed, writes the line
// "tiles N of N, done in ..." with its newline.
void fFinishProgress(ProgressMeter& meter, bool complete,
                     std::chrono::steady_clock::time_point now);

// "tiles 7 of 25, about 3 min 12 s left"; "tiles 0 of 25" while secondsLeft < 0 (not known
// yet); "tiles 25 of 25, done in 12 s" when all are done.
std::string fProgressText(std::uint64_t tilesDone, std::uint64_t tiles, double secondsElapsed,
                          double secondsLeft);

}  // namespace quorvex
