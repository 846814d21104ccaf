// One process: a build without MPI.
#include "dist/ranks.h"

#include <omp.h>

#include <algorithm>

namespace quorvex {

Ranks fStartRanks(int&, char**&) { return {}; }

// The processor count is raised to 1 if lower, so the cast never wraps.
unsigned fRankDefaultThreads() { return static_cast<unsigned>(std::max(omp_get_num_procs(), 1)); }

int fShareVerdict(int verdict, unsigned&) { return verdict; }

int fServeCells(unsigned) { return 0; }

// Empty means no problem, so PlannedSearch::prepare goes on to take the cell builder.
std::string fRanksProblem() { return ""; }

CellBuilder fRanksCellBuilder(unsigned) { return {}; }

RankTraffic fRankTraffic() { return {}; }

int fEndRanks(int code) { return code; }

}  // namespace quorvex
