// Preloaded into the binary by the refusal tests: the process starts rounding toward
// +infinity, as a library or a caller that changed the rounding mode would leave it.
#include <cfenv>

__attribute__((constructor)) static void fRoundUpward() { std::fesetround(FE_UPWARD); }
