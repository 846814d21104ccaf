// The entry points of certified/sample_trace.h, compiled once per target inside
// certified/d_sums_simd.cpp (which includes this file last, for every target of
// foreach_target), so that they run the very templates of the sums. No include guard.

HWY_BEFORE_NAMESPACE();
namespace quorvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The chosen samples, gathered from the tables into rows of their own, through the loops'
// code `lanes` samples at a time.
template <unsigned A, class D>
void fTraceSamplesWith(D d, const PhaseTables& t, unsigned zg, unsigned zb, unsigned n,
                       unsigned q, const unsigned* zy, unsigned count, double threshold,
                       SampleTrace* out) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  // A load that starts at the last multiple of lanes below count runs past count, and the extra
  // lanes keep it inside the row. With count = 5 and lanes = 4 the loads start at 0 and 4, the
  // second reads entries 4 to 7, and the row has 9.
  const std::size_t row = count + lanes;
  enum Column { kWr, kWi, kBr, kBi, kAr, kAi, kT1r, kT1i, kT2r, kT2i, kAbsA, kSlack, kColumns };
  // The zero fill gives the lanes past count defined inputs; their results are computed like the
  // others but not copied to out.
  std::vector<double> in(kColumns * row, 0.0);
  auto column = [&](Column c) { return in.data() + c * row; };
  const std::size_t level0 = fLevel0Offset(t, n, q);
  for (unsigned i = 0; i < count; ++i) {
    // Two indices for one sample: j runs on through the blocks, while m wraps with the residue.
    // With my = 10, a = 5, n = 3, q = 4 and zy = 7, j is 37 and m is 10 * ((3 + 4) mod 5) + 7 =
    // 27.
    const std::size_t j = std::size_t{t.grid.my} * n + zy[i], m = level0 + zy[i];
    column(kWr)[i] = t.wRe[j];
    column(kWi)[i] = t.wIm[j];
    column(kBr)[i] = t.eRe[zy[i]];
    column(kBi)[i] = t.eIm[zy[i]];
    column(kAr)[i] = t.aRe[m];
    column(kAi)[i] = t.aIm[m];
    column(kT1r)[i] = t.t1Re[m];
    column(kT1i)[i] = t.t1Im[m];
    column(kT2r)[i] = t.t2Re[m];
    column(kT2i)[i] = t.t2Im[m];
    column(kAbsA)[i] = t.absA[m];
    column(kSlack)[i] = t.slack[m];
  }
  // The view points at the gathered columns, so the loop index i below selects the i-th chosen
  // sample and not a table position. The slack is not part of the view and is loaded separately
  // for the pruning test.
  const Level0View l0{column(kAr),  column(kAi),  column(kT1r), column(kT1i),
                      column(kT2r), column(kT2i), column(kAbsA)};
  double esr, esi;
  // The phase factor depends only on zg and zb, so it is formed once and broadcast to the lanes.
  fPointPhase(t, zg, zb, esr, esi);
  const V er = hn::Set(d, esr), ei = hn::Set(d, esi);
  const V limit = hn::Set(d, fPruningLimit(threshold));

  // Each name is the row of its value in `lane`, and kValues, being last, is the number of rows; a
  // new value must go before it.
  enum Value { kH1r, kH1i, kR0, kT, kS2r, kBpr, kBpi, kG, kGUpper, kDr, kDi, kX1r, kX1i, kX2r,
               kX2i, kX3r, kX3i, kDAbs, kUpper, kSq, kX, kDropped, kValues };
  // Holds one vector per value and is overwritten on each pass, so the results have to be copied
  // to out before the next one.
  std::vector<double> lane(kValues * std::size_t{lanes});
  // Vectors stay locals (sizeless on SVE and RVV); each is stored to its row of `lane`.
  for (unsigned i = 0; i < count; i += lanes) {
    const V wr = hn::LoadU(d, column(kWr) + i), wi = hn::LoadU(d, column(kWi) + i);
    V r0, tt, s2r, bpr, bpi, g, gUpper;
    fLevel1<A>(d, t, er, ei, wr, wi, hn::LoadU(d, column(kBr) + i),
               hn::LoadU(d, column(kBi) + i), r0, tt, s2r, bpr, bpi, g, gUpper);
    V dr, di, x1r, x1i, x2r, x2i, x3r, x3i;
    fTurnedValues<A>(d, t, l0, i, r0, tt, s2r, bpr, bpi, dr, di, x1r, x1i, x2r, x2i, x3r, x3i);
    const V dabs = fDAbsOfTurned(d, t, l0, i, g, dr, di, x1r, x1i, x2r, x2i, x3r, x3i);
    // The square is formed from r0, bpr and bpi, not from dr and di, so it can be compared with
    // the full evaluation as a separate result.
    const V sq = fDSquare(d, l0, i, r0, bpr, bpi);
    V x;
    // fDroppable returns a mask and also fills x, which is stored below beside the decision.
    const auto dropped = fDroppable(d, limit, hn::LoadU(d, column(kSlack) + i),
                                    hn::LoadU(d, column(kAbsA) + i), gUpper, sq, x);
    double* to = lane.data();
    // fLevel1 does not hand back the product of the point phase and the sample phase, so it is
    // formed again here for the trace.
    hn::StoreU(fMulRe(er, ei, wr, wi), d, to + kH1r * lanes);
    hn::StoreU(fMulIm(er, ei, wr, wi), d, to + kH1i * lanes);
    hn::StoreU(r0, d, to + kR0 * lanes);
    hn::StoreU(tt, d, to + kT * lanes);
    hn::StoreU(s2r, d, to + kS2r * lanes);
    hn::StoreU(bpr, d, to + kBpr * lanes);
    hn::StoreU(bpi, d, to + kBpi * lanes);
    hn::StoreU(g, d, to + kG * lanes);
    hn::StoreU(gUpper, d, to + kGUpper * lanes);
    hn::StoreU(dr, d, to + kDr * lanes);
    hn::StoreU(di, d, to + kDi * lanes);
    hn::StoreU(x1r, d, to + kX1r * lanes);
    hn::StoreU(x1i, d, to + kX1i * lanes);
    hn::StoreU(x2r, d, to + kX2r * lanes);
    hn::StoreU(x2i, d, to + kX2i * lanes);
    hn::StoreU(x3r, d, to + kX3r * lanes);
    hn::StoreU(x3i, d, to + kX3i * lanes);
    hn::StoreU(dabs, d, to + kDAbs * lanes);
    hn::StoreU(fUpperValue(d, t, dabs), d, to + kUpper * lanes);
    hn::StoreU(sq, d, to + kSq * lanes);
    hn::StoreU(x, d, to + kX * lanes);
    // A mask cannot be stored as doubles directly, so it becomes 1.0 or 0.0 per lane and is turned
    // back into a bool by the comparison with 0.0 below.
    hn::StoreU(hn::IfThenElseZero(dropped, hn::Set(d, 1.0)), d, to + kDropped * lanes);
    // The second condition cuts the last vector short: with count = 5 and lanes = 4 the second
    // pass copies only k = 0, so out needs no room beyond count entries.
    for (unsigned k = 0; k < lanes && i + k < count; ++k) {
      auto at = [&](Value v) { return lane[v * lanes + k]; };
      // The initializers are matched to the members of SampleTrace by position, so the two orders
      // must change together. The two lower bounds are computed here in scalar code from the
      // stored square.
      out[i + k] = {esr,         esi,        at(kH1r),  at(kH1i),  at(kR0),
                    at(kT),      at(kS2r),   at(kBpr),  at(kBpi),  at(kG),
                    at(kGUpper), at(kDr),    at(kDi),   at(kX1r),  at(kX1i),
                    at(kX2r),    at(kX2i),   at(kX3r),  at(kX3i),  at(kDAbs),
                    at(kUpper),  at(kSq),    fRootLower(at(kSq)),  fBlockLower(t, at(kSq)),
                    at(kX),      at(kDropped) != 0.0};
    }
  }
}

// The instantiation of the sums: the a = 5 one at a = 5, the general one elsewhere.
template <class D>
void fTraceSamplesOfBase(D d, const PhaseTables& t, unsigned zg, unsigned zb, unsigned n,
                         unsigned q, const unsigned* zy, unsigned count, double threshold,
                         SampleTrace* out) {
  // The argument 0 selects the general code, which has to take the base from the tables at run
  // time.
  if (t.base.a == 5)
    fTraceSamplesWith<5>(d, t, zg, zb, n, q, zy, count, threshold, out);
  else
    fTraceSamplesWith<0>(d, t, zg, zb, n, q, zy, count, threshold, out);
}

void fTraceSamplesTarget(const PhaseTables& t, unsigned zg, unsigned zb, unsigned n, unsigned q,
                         const unsigned* zy, unsigned count, double threshold, bool oneLane,
                         SampleTrace* out) {
  // The capped tag gives vectors of one lane, so the same templates handle one sample per pass;
  // otherwise the target's full vector is used.
  if (oneLane)
    fTraceSamplesOfBase(hn::CappedTag<double, 1>(), t, zg, zb, n, q, zy, count, threshold, out);
  else
    fTraceSamplesOfBase(hn::ScalableTag<double>(), t, zg, zb, n, q, zy, count, threshold, out);
}

template <class D>
bool fPruningDropsWith(D d, double threshold, double slack, double absA, double gUpper,
                       double dSquare) {
  // Needed only as the output argument of fDroppable; its value is discarded.
  hn::Vec<D> x;
  const auto dropped = fDroppable(d, hn::Set(d, fPruningLimit(threshold)), hn::Set(d, slack),
                                  hn::Set(d, absA), hn::Set(d, gUpper), hn::Set(d, dSquare), x);
  // Every lane received the same inputs, so requiring all of them gives the answer for the single
  // case.
  return hn::AllTrue(d, dropped);
}

bool fPruningDropsTarget(double threshold, double slack, double absA, double gUpper,
                         double dSquare, bool oneLane) {
  if (oneLane)
    return fPruningDropsWith(hn::CappedTag<double, 1>(), threshold, slack, absA, gUpper, dSquare);
  return fPruningDropsWith(hn::ScalableTag<double>(), threshold, slack, absA, gUpper, dSquare);
}

template <unsigned A>
void fTraceBlocksWith(const PhaseTables& t, unsigned zg, unsigned zb, BlockTrace* blocks,
                      DPointSums& sums) {
  const hn::ScalableTag<double> d;
  std::vector<double> scratch(fDScratchSize(t.grid.my));
  // The seed rows depend on the tables alone, so one set, built in scratch before the loop, serves
  // every block of the point.
  const Level1Rows seeds = fSeedRows(t, scratch.data());
  // Clears whatever the caller left in sums, so the totals cover this point only.
  sums = DPointSums{};
  // The bound is inclusive, so blocks must have room for dLastBlock + 1 entries.
  for (unsigned n = 0; n <= t.base.dLastBlock; ++n) {
    BlockTrace& b = blocks[n];
    fPointBlock<A>(d, t, zg, zb, n, seeds, b.threshold, b.upper, b.largest, b.lower,
                   sums.fullEvaluations);
    // Only the upper and lower values of the block enter the sums; its threshold and largest value
    // stay in the trace.
    fAddBlock(t.base.a, b.upper, b.lower, sums);
  }
}

void fTraceBlocksTarget(const PhaseTables& t, unsigned zg, unsigned zb, BlockTrace* blocks,
                        DPointSums& sums) {
  if (t.base.a == 5)
    fTraceBlocksWith<5>(t, zg, zb, blocks, sums);
  else
    fTraceBlocksWith<0>(t, zg, zb, blocks, sums);
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace quorvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quorvex {

// HWY_EXPORT builds the table of per-target versions that the dispatch below picks from, so it
// must appear once, after every target has been compiled.
HWY_EXPORT(fTraceSamplesTarget);
HWY_EXPORT(fTraceBlocksTarget);
HWY_EXPORT(fPruningDropsTarget);

bool fPruningDrops(double threshold, double slack, double absA, double gUpper, double dSquare,
                   bool oneLane) {
  return HWY_DYNAMIC_DISPATCH(fPruningDropsTarget)(threshold, slack, absA, gUpper, dSquare,
                                                   oneLane);
}

// Each zy[i] must lie in 0..my, since it indexes the table rows unchecked; the samples may come in
// any order and may repeat. A count of 0 leaves out untouched.
void fTraceSamples(const PhaseTables& t, unsigned zg, unsigned zb, unsigned n, unsigned q,
                   const unsigned* zy, unsigned count, double threshold, bool oneLane,
                   SampleTrace* out) {
  HWY_DYNAMIC_DISPATCH(fTraceSamplesTarget)(t, zg, zb, n, q, zy, count, threshold, oneLane, out);
}

void fTraceBlocks(const PhaseTables& t, unsigned zg, unsigned zb, BlockTrace* blocks,
                  DPointSums& sums) {
  HWY_DYNAMIC_DISPATCH(fTraceBlocksTarget)(t, zg, zb, blocks, sums);
}

}  // namespace quorvex
#endif  // HWY_ONCE
