// The ranks of a run: one process, or the processes that an MPI launcher started (mpirun,
// srun). Rank 0 runs the search and a share of its cells; every other rank builds the cells
// that rank 0 deals out to it, on demand (docs/distributed.md). A build without MPI has one
// rank, and these functions do what one process needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enclosure/d_search.h"

namespace quorvex {

// The exit code of a run whose other rank died or stopped answering.
inline constexpr int rankLostExitCode = 4;

struct Ranks {
  int rank = 0;
  int size = 1;
  bool mpi = false;  // MPI was started: an MPI launcher started this process
};

// Starts MPI when an MPI launcher started this process (its environment says so), else
// returns one rank without touching MPI. Call once, first thing in main.
Ranks fStartRanks(int& argc, char**& argv);

// The threads a rank takes when the command line names none: the cores of its machine shared
// among the ranks on that machine.
unsigned fRankDefaultThreads();

// Rank 0: tells every other rank how the command line ended (-1: the enclosure runs; else the
// exit code, with which they end) and the threads each rank takes (0: fRankDefaultThreads).
// Then the others report to rank 0 as they start serving. Every other rank: waits for it and
// returns the verdict and the threads.
int fShareVerdict(int verdict, unsigned& threads);

// Every rank but 0: checks the floating-point environment of its threads, builds the cells
// that rank 0 deals out until it ends the run, and returns the exit code of this rank.
int fServeCells(unsigned threads);

// Rank 0: "" when every other rank has started and its environment is the one the proofs
// assume, else why the run cannot go on (the rank, its machine and its problem).
std::string fRanksProblem();

// Rank 0: the builder that deals the cells of each depth out to every rank, its own threads
// included; empty with one rank.
CellBuilder fRanksCellBuilder(unsigned threads);

// What rank 0 exchanged with the others: the cell tasks dealt to them, the bytes sent with
// them and received with their cells, and the cells each rank built.
struct RankTraffic {
  std::uint64_t tasksSent = 0, bytesSent = 0, bytesReceived = 0, messages = 0;
  std::vector<std::uint64_t> cellsByRank;
};
RankTraffic fRankTraffic();

// Ends the ranks: rank 0 tells the others to end, and every rank leaves MPI. The code is the
// one the process exits with.
int fEndRanks(int code);

}  // namespace quorvex
