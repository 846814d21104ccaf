// The checkpoint file and the cells as bytes: a search whose every cell crossed the wire, and a
// search resumed from a checkpoint file, end as the search itself, bit for bit; a damaged or
// forged file is refused with a reason and never read out of bounds; a checkpoint of another
// run is refused naming what differs; and the file on disk is always a whole checkpoint.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/digit_base.h"
#include "dist/byte_stream.h"
#include "dist/cell_wire.h"
#include "dist/checkpoint.h"
#include "enclosure/d_search.h"
#include "enclosure/mirror.h"

namespace quorvex {
namespace {

DSearchOptions fOptions(unsigned a, double tolerance) {
  DSearchOptions options;
  options.a = a;
  options.lastBlock = fDigitBase(a).dLastBlock;
  options.tolerance = tolerance;
  options.threads = 2;
  options.maxSeconds = 600;
  return options;
}

CheckpointHeader fHeader(const DSearchOptions& options, bool keepProof) {
  CheckpointHeader header;
  header.tool = "quorvex 1.0.0";
  header.revision = "test";
  header.a = options.a;
  header.blocks = options.lastBlock + 1;
  header.tolerance = options.tolerance;
  header.relativeTolerance = options.relativeTolerance;
  header.residues = fResiduesOnePerMirrorPair(options.a, options.lastBlock + 1);
  header.keepProof = keepProof;
  return header;
}

// A whole search with its proof: the result, its leaves, its proof and its states.
struct Searched {
  DEnclosure result;
  std::vector<PrunedInterval> leaves;
  DProof proof;
  std::vector<DSearchState> states;
};

Searched fSearch(DSearchOptions options, bool keepStates) {
  Searched run;
  options.leaves = &run.leaves;
  options.proof = &run.proof;
  if (keepStates) {
    options.checkpointSeconds = 0.0;  // a state at the end of every round
    options.checkpoint = [&run](const DSearchState& state) { run.states.push_back(state); };
  }
  run.result = fEncloseQD(options);
  return run;
}

void fExpectSameSearch(const Searched& x, const Searched& y) {
  EXPECT_EQ(x.result.lower, y.result.lower);
  EXPECT_EQ(x.result.upper, y.result.upper);
  EXPECT_EQ(x.result.q, y.result.q);
  EXPECT_EQ(x.result.s, y.result.s);
  EXPECT_EQ(x.result.y, y.result.y);
  EXPECT_EQ(x.result.value, y.result.value);
  EXPECT_EQ(x.result.finalState.boxes, y.result.finalState.boxes);
  EXPECT_EQ(x.result.finalState.cells, y.result.finalState.cells);
  EXPECT_EQ(x.result.finalState.intervals, y.result.finalState.intervals);
  ASSERT_EQ(x.leaves.size(), y.leaves.size());
  for (std::size_t i = 0; i < x.leaves.size(); ++i) {
    EXPECT_EQ(x.leaves[i].q, y.leaves[i].q);
    EXPECT_EQ(x.leaves[i].s0, y.leaves[i].s0);
    EXPECT_EQ(x.leaves[i].upper, y.leaves[i].upper);
  }
  ASSERT_EQ(x.proof.leaves.size(), y.proof.leaves.size());
  for (std::size_t i = 0; i < x.proof.leaves.size(); ++i) {
    EXPECT_EQ(x.proof.leaves[i].index, y.proof.leaves[i].index);
    EXPECT_EQ(x.proof.leaves[i].upper, y.proof.leaves[i].upper);
    EXPECT_EQ(x.proof.leaves[i].pruned, y.proof.leaves[i].pruned);
  }
  ASSERT_EQ(x.proof.cells.size(), y.proof.cells.size());
  for (std::size_t i = 0; i < x.proof.cells.size(); ++i) {
    const DProofCell& c = x.proof.cells[i];
    const DProofCell& d = y.proof.cells[i];
    EXPECT_EQ(c.index, d.index);
    EXPECT_EQ(c.boxes.bits, d.boxes.bits);
    EXPECT_EQ(c.boxes.boxes, d.boxes.boxes);
    EXPECT_EQ(c.boxes.bytes, d.boxes.bytes);
  }
}

// Every cell built, encoded, decoded in another object, and handed to the search: what a rank
// receives. The live boxes arrive without their box bounds, which the search must not need.
TEST(CellWire, ASearchOfCellsThatCrossedTheWireIsTheSearch) {
  struct Case {
    unsigned a;
    double tolerance;
  };
  for (const Case& c : {Case{3, 1e-9}, Case{5, 1e-9}, Case{7, 1e-7}}) {
    SCOPED_TRACE(testing::Message() << "a = " << c.a);
    const Searched here = fSearch(fOptions(c.a, c.tolerance), false);
    DSearchOptions options = fOptions(c.a, c.tolerance);
    std::size_t crossed = 0;
    options.cellBuilder = [&](unsigned a, const std::vector<CellTask>& tasks, double yFloor,
                              bool keepBoxes, std::vector<ClassCell>& cells) {
      for (std::size_t i = 0; i < tasks.size(); ++i) {
        ByteWriter taskBytes;
        fWriteTask(taskBytes, tasks[i]);
        ByteReader taskIn(taskBytes.bytes().data(), taskBytes.bytes().size());
        CellTask task;
        ASSERT_TRUE(fReadTask(taskIn, a, task));
        ASSERT_EQ(taskIn.left(), 0u);
        ClassCell built;
        built.m = task.m;
        built.depth = task.depth;
        built.index = task.index;
        fBuildCell(a, built, task.start, yFloor, keepBoxes);
        ByteWriter cellBytes;
        fWriteCell(cellBytes, built);
        ByteReader cellIn(cellBytes.bytes().data(), cellBytes.bytes().size());
        ASSERT_TRUE(fReadCell(cellIn, a, cells[i]));
        ASSERT_EQ(cellIn.left(), 0u);
        ++crossed;
      }
    };
    const Searched elsewhere = fSearch(options, false);
    fExpectSameSearch(here, elsewhere);
    EXPECT_EQ(crossed, elsewhere.result.finalState.cells);
  }
}

TEST(CellWire, DamagedTasksAndCellsAreRefused) {
  ClassCell cell;
  cell.m = 2;
  cell.depth = 3;
  cell.index = 5;
  fBuildCell(5, cell, {}, 1e-12, true);
  ByteWriter out;
  fWriteCell(out, cell);
  const std::string bytes = out.bytes();
  // Cut anywhere: refused.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    ByteReader in(bytes.data(), size);
    ClassCell back;
    EXPECT_FALSE(fReadCell(in, 5, back)) << "cut to " << size << " bytes";
  }
  // A place outside the base: a class not below a, a depth past the deepest, an index not
  // below 2^depth.
  struct Place {
    unsigned a, m, depth;
    std::uint64_t index;
  };
  for (const Place& p : {Place{5, 5, 3, 5}, Place{5, 2, 40, 5}, Place{5, 2, 3, 8}}) {
    ClassCell wrong = cell;
    wrong.m = p.m;
    wrong.depth = p.depth;
    wrong.index = p.index;
    ByteWriter w;
    fWriteCell(w, wrong);
    ByteReader in(w.bytes().data(), w.bytes().size());
    ClassCell back;
    EXPECT_FALSE(fReadCell(in, p.a, back)) << p.m << " " << p.depth << " " << p.index;
    CellTask task{p.m, p.depth, p.index, {}};
    ByteWriter t;
    fWriteTask(t, task);
    ByteReader taskIn(t.bytes().data(), t.bytes().size());
    EXPECT_FALSE(fReadTask(taskIn, p.a, task));
  }
  // Proof bits whose count, near 2^64, would wrap to no bytes at all (the certificate's writer
  // then read past them).
  for (const std::uint64_t bits : {~std::uint64_t{0}, ~std::uint64_t{0} - 6}) {
    ClassCell wrong = cell;
    wrong.proofBits.bits = bits;
    wrong.proofBits.boxes = 0;
    wrong.proofBits.bytes.clear();
    ByteWriter w;
    fWriteCell(w, wrong);
    ByteReader bitsIn(w.bytes().data(), w.bytes().size());
    ClassCell back;
    EXPECT_FALSE(fReadCell(bitsIn, 5, back)) << bits;
  }
  // A count of boxes that the bytes cannot hold is refused before anything is allocated.
  ByteWriter huge;
  fWriteTask(huge, CellTask{1, 1, 1, {}});
  std::string text = huge.bytes();
  const std::uint64_t count = std::uint64_t{1} << 60;
  for (int i = 0; i < 8; ++i) text[16 + i] = static_cast<char>(count >> (8 * i));
  ByteReader in(text.data(), text.size());
  CellTask task;
  EXPECT_FALSE(fReadTask(in, 5, task));
}

// A checkpoint file of every third state of a search, read back: a search resumed from it
// ends as the search that was never stopped, with the same proof.
TEST(Checkpoint, AResumeFromTheFileEndsAsTheSearchNeverStopped) {
  struct Case {
    unsigned a;
    double tolerance, relative;
  };
  for (const Case& c : {Case{3, 1e-9, 0.0}, Case{5, 1e-12, 1e-11}}) {
    SCOPED_TRACE(testing::Message() << "a = " << c.a);
    DSearchOptions options = fOptions(c.a, c.tolerance);
    options.relativeTolerance = c.relative;
    const Searched whole = fSearch(options, true);
    ASSERT_GE(whole.states.size(), 3u);
    const CheckpointHeader header = fHeader(options, true);
    for (std::size_t k = 0; k < whole.states.size(); k += std::max<std::size_t>(1, whole.states.size() / 3)) {
      SCOPED_TRACE(testing::Message() << "state " << k << " of " << whole.states.size());
      const std::string bytes = fEncodeCheckpoint(header, whole.states[k]);
      CheckpointHeader readHeader;
      DSearchState state;
      ASSERT_EQ(fDecodeCheckpoint(bytes, readHeader, state), "");
      EXPECT_EQ(fCheckpointMismatch(readHeader, header), "");
      // The same bytes again: nothing of the state was lost or changed on the way.
      EXPECT_EQ(fEncodeCheckpoint(readHeader, state), bytes);
      DSearchOptions again = options;
      again.resume = &state;
      fExpectSameSearch(whole, fSearch(again, false));
    }
  }
}

std::string fCheckpointBytes(DSearchState* keep = nullptr) {
  DSearchOptions options = fOptions(3, 1e-6);
  const Searched run = fSearch(options, true);
  if (keep != nullptr) *keep = run.states[run.states.size() / 2];
  return fEncodeCheckpoint(fHeader(options, true), run.states[run.states.size() / 2]);
}

TEST(Checkpoint, DamagedFilesAreRefusedWithAReason) {
  const std::string bytes = fCheckpointBytes();
  CheckpointHeader header;
  DSearchState state;
  // Cut short anywhere (every length near the ends, and a sample between).
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < 64; ++n) lengths.push_back(n);
  for (std::size_t n = bytes.size() - 64; n < bytes.size(); ++n) lengths.push_back(n);
  std::mt19937_64 random(27);
  for (int i = 0; i < 200; ++i) lengths.push_back(random() % bytes.size());
  for (std::size_t n : lengths) {
    const std::string problem = fDecodeCheckpoint(bytes.substr(0, n), header, state);
    EXPECT_NE(problem, "") << "cut to " << n << " bytes";
  }
  // One bit flipped anywhere.
  for (int i = 0; i < 300; ++i) {
    std::string flipped = bytes;
    const std::size_t at = random() % flipped.size();
    flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
    EXPECT_NE(fDecodeCheckpoint(flipped, header, state), "") << "bit flipped in byte " << at;
  }
  // Bytes after the end, another magic text, another format version.
  EXPECT_NE(fDecodeCheckpoint(bytes + "x", header, state), "");
  std::string other = bytes;
  other[0] = 'X';
  EXPECT_EQ(fDecodeCheckpoint(other, header, state), "it is not a checkpoint of quorvex");
  other = bytes;
  other[8] = 1;
  EXPECT_EQ(fDecodeCheckpoint(other, header, state),
            "it has format version 1, and this program reads 2");
}

// A state the search could not resume from without reading outside its tables, in a file
// whose checksum holds (fEncodeCheckpoint seals whatever it is given, as a bug or a forger
// would): refused as damaged, naming what.
TEST(Checkpoint, StatesOutsideTheSearchAreRefusedEvenWithAValidChecksum) {
  DSearchState good;
  fCheckpointBytes(&good);
  DSearchOptions options = fOptions(3, 1e-6);
  const CheckpointHeader header = fHeader(options, true);
  ASSERT_FALSE(good.live.empty());
  ASSERT_GE(good.cells.size(), 3u);
  struct Forgery {
    const char* what;
    std::function<void(DSearchState&)> change;
    const char* problem;
  };
  const Forgery forgeries[] = {
      {"a live leaf of a residue not searched", [](DSearchState& s) { s.live[0].q = 2; },
       "a live leaf lies outside the search"},
      {"a live leaf too deep", [](DSearchState& s) { s.live[0].depth = 60; },
       "a live leaf lies outside the search"},
      {"a live leaf's index past its depth",
       [](DSearchState& s) { s.live[0].index = std::uint64_t{1} << s.live[0].depth; },
       "a live leaf lies outside the search"},
      {"a cell of a class not below a", [](DSearchState& s) { s.cells.back().m = 3; },
       "is damaged"},
      {"a cell without its parent", [](DSearchState& s) { s.cells.erase(s.cells.begin()); },
       "has no parent"},
      {"cells out of order",
       [](DSearchState& s) { std::swap(s.cells[s.cells.size() - 2], s.cells.back()); },
       "not in increasing order"},
      {"a witness of the wrong length", [](DSearchState& s) { s.y.pop_back(); },
       "its witness does not fit the base"},
      {"a depth table of the wrong size", [](DSearchState& s) { s.profile.depth.pop_back(); },
       "its tables do not fit the base"},
      {"a leaf of the proof too deep", [](DSearchState& s) {
         s.proofLeaves.push_back({0, 45, 0, 1.0, true});
       }, "a leaf of the proof lies outside the search"},
  };
  for (const Forgery& forgery : forgeries) {
    SCOPED_TRACE(forgery.what);
    DSearchState forged = good;
    forgery.change(forged);
    CheckpointHeader readHeader;
    DSearchState state;
    const std::string problem =
        fDecodeCheckpoint(fEncodeCheckpoint(header, forged), readHeader, state);
    EXPECT_NE(problem.find(forgery.problem), std::string::npos) << problem;
    EXPECT_EQ(problem.rfind("it is damaged: ", 0), 0u) << problem;
  }
}

TEST(Checkpoint, AnotherRunsCheckpointIsRefusedNamingTheDifference) {
  const DSearchOptions options = fOptions(5, 1e-9);
  const CheckpointHeader run = fHeader(options, false);
  struct Case {
    std::function<void(CheckpointHeader&)> change;
    const char* problem;
  };
  const Case cases[] = {
      {[](CheckpointHeader& h) { h.tool = "quorvex 0.9.0"; },
       "it was written by quorvex 0.9.0 (revision test), and this run has quorvex 1.0.0 "
       "(revision test)"},
      {[](CheckpointHeader& h) { h.revision = "abc"; },
       "it was written by quorvex 1.0.0 (revision abc), and this run has quorvex 1.0.0 "
       "(revision test)"},
      {[](CheckpointHeader& h) { h.a = 7; },
       "it was written for --base 7, and this run has --base 5"},
      {[](CheckpointHeader& h) { h.blocks = 27; },
       "it was written for 27 blocks, and this run has 28 blocks"},
      {[](CheckpointHeader& h) { h.tolerance = 1e-6; },
       "it was written for --tolerance 1e-06, and this run has --tolerance 1e-09"},
      {[](CheckpointHeader& h) { h.relativeTolerance = 1e-10; },
       "it was written for --relative-tolerance 1e-10, and this run has --relative-tolerance 0"},
      {[](CheckpointHeader& h) { h.residues = {0, 1, 2, 3, 4}; },
       "it was written for the residues {0,1,2,3,4}, and this run has the residues {0,1,3}"},
      {[](CheckpointHeader& h) { h.keepProof = true; },
       "it was written by a run with --certificate"},
  };
  for (const Case& c : cases) {
    CheckpointHeader file = run;
    c.change(file);
    const std::string problem = fCheckpointMismatch(file, run);
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
  }
  EXPECT_EQ(fCheckpointMismatch(run, run), "");
}

std::string fTemporaryDirectory() {
  char pattern[] = "/tmp/quorvex-checkpoint-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made == nullptr ? std::string() : std::string(made);
}

std::string fFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Checkpoint, TheFileIsReplacedWholeAndLeavesNoTemporaryFile) {
  const std::string directory = fTemporaryDirectory();
  ASSERT_NE(directory, "");
  const std::string path = directory + "/search.ckpt";
  const std::string first = fCheckpointBytes();
  ASSERT_EQ(fWriteCheckpointFile(path, first), "");
  std::string read;
  ASSERT_EQ(fReadCheckpointFile(path, read), "");
  EXPECT_EQ(read, first);
  const std::string second = first.substr(0, first.size() / 2);
  ASSERT_EQ(fWriteCheckpointFile(path, second), "");
  EXPECT_EQ(fFileText(path), second);
  // Only the checkpoint is left in its directory.
  const std::string listing = directory + "/" + "search.ckpt." + std::to_string(getpid()) + ".tmp";
  struct stat info {};
  EXPECT_NE(stat(listing.c_str(), &info), 0);
  // A directory that does not exist: the reason, and the old file elsewhere untouched.
  const std::string problem = fWriteCheckpointFile(directory + "/none/search.ckpt", first);
  EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
  EXPECT_EQ(fReadCheckpointFile(directory + "/none/search.ckpt", read),
            "cannot open it: No such file or directory");
  EXPECT_EQ(fReadCheckpointFile(directory, read), "it is not a regular file");
  std::remove(path.c_str());
  rmdir(directory.c_str());
}

}  // namespace
}  // namespace quorvex
