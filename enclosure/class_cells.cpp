#include "enclosure/class_cells.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "enclosure/outward_rounding.h"

namespace quorvex {

namespace {

constexpr unsigned maxRefinementRounds = 60;
constexpr double smallestBox = 0x1p-44;
// A box is dropped only when its bound stays below the floor with this relative room on both
// sides, so that a checker's own roundings of the same bounds reach the same verdict.
constexpr double dropRoom = 0x1p-40;
constexpr double chordRoom = 0x1p-50;

struct Working {
  UBox box;
  CellBoxBound bound;
  bool fresh;
};

double fTop(const CellBoxBound& b) { return std::fmax(b.vMinus, b.vPlus); }

// The cell's floor: the largest floor value over its boxes, live and dropped. h_m reaches it at
// every sigma of the region, so a box whose bound stays below it never holds the maximum there
// (docs/certificate.md, Lemma K).
double fFloor(const std::vector<Working>& live, const std::vector<Working>& dropped) {
  double floor = 0.0;
  for (const Working& w : live) floor = std::fmax(floor, w.bound.infLower);
  for (const Working& w : dropped) floor = std::fmax(floor, w.bound.infLower);
  return floor;
}

}  // namespace

namespace {

void fPut(CellBits& out, bool bit) {
  if (out.bits % 8 == 0) out.bytes.push_back(0);
  if (bit) out.bytes.back() |= static_cast<std::uint8_t>(0x80u >> (out.bits % 8));
  ++out.bits;
}

}  // namespace

CellBits fEncodeCellBoxes(const std::vector<UBox>& parentLive, const std::vector<UBox>& boxes,
                          const std::vector<char>& live) {
  CellBits out;
  std::size_t next = 0;  // the boxes come in increasing u, as the preorder meets them
  for (const UBox& whole : parentLive) {
    // Preorder over [lo, hi], the halves pushed upper first so that the lower comes next.
    std::vector<UBox> stack{whole};
    while (!stack.empty()) {
      const UBox at = stack.back();
      stack.pop_back();
      if (next < boxes.size() && boxes[next].u == at.u && boxes[next].ru == at.ru) {
        fPut(out, false);
        fPut(out, live[next] != 0);
        ++next;
        ++out.boxes;
        continue;
      }
      if (next >= boxes.size() || boxes[next].u - boxes[next].ru < at.u - at.ru ||
          boxes[next].u + boxes[next].ru > at.u + at.ru || at.ru < 0x1p-60)
        throw std::logic_error("a cell's boxes do not halve its parent's live boxes");
      fPut(out, true);
      const double half = 0.5 * at.ru;
      stack.push_back({at.u + half, half});
      stack.push_back({at.u - half, half});
    }
  }
  if (next != boxes.size()) throw std::logic_error("a cell's boxes reach past its parent's");
  return out;
}

void fKeepOnlyProofBits(ClassCell& cell) {
  std::vector<UBox>().swap(cell.boxes);
  std::vector<char>().swap(cell.boxLive);
}

std::vector<UBox> fLiveBoxes(const ClassCell& cell) { return cell.live; }

void fBuildCell(unsigned a, ClassCell& cell, const std::vector<UBox>& start, double yFloor,
                bool keepBoxes) {
  cell.radius = std::ldexp(1.0, -static_cast<int>(cell.depth));
  cell.centre = (static_cast<double>(cell.index) + 0.5) * cell.radius;
  const DDerivativeBounds& bounds = fDDerivativeBounds(a);
  std::vector<Working> live, dropped;
  if (cell.depth == 0) {
    for (unsigned j = 0; j < cellRootBoxes; ++j)
      live.push_back({{(2 * j + 1) * (0.5 / cellRootBoxes), 0.5 / cellRootBoxes}, {}, true});
  } else {
    for (const UBox& box : start) live.push_back({box, {}, true});
  }
  cell.jets = 0;
  for (unsigned round = 0;; ++round) {
    for (Working& w : live)
      if (w.fresh) {
        w.bound = fCellBoxBound(a, fClassJet(a, cell.m, cell.centre, w.box.u), bounds,
                                cell.radius, w.box.ru);
        cell.finite = cell.finite && std::isfinite(w.bound.vMinus) &&
                      std::isfinite(w.bound.vPlus) && std::isfinite(w.bound.infLower) &&
                      std::isfinite(w.bound.centreLower);
        w.fresh = false;
        ++cell.jets;
      }
    // A box whose bound is below a value that h_m reaches at every sigma of the region never
    // holds the maximum there (docs/enclosure.md, section "Cells").
    const double floor = fFloor(live, dropped);
    std::size_t kept = 0;
    for (Working& w : live) {
      if (fTop(w.bound) >= floor)
        live[kept++] = w;
      else
        dropped.push_back(w);
    }
    live.resize(kept);
    double topMinus = 0.0, topPlus = 0.0, centreBest = 0.0, sExcess = 0.0;
    for (const Working& w : live) {
      topMinus = std::fmax(topMinus, w.bound.vMinus);
      topPlus = std::fmax(topPlus, w.bound.vPlus);
      centreBest = std::fmax(centreBest, w.bound.centreLower);
    }
    // The excess of the box at the top due to the cell's extent in sigma: refining u below it
    // gains little.
    for (const Working& w : live)
      if (fTop(w.bound) >= std::fmax(topMinus, topPlus))
        sExcess = std::fmax(sExcess, 0.5 * (w.bound.vMinus + w.bound.vPlus) - w.bound.vCentre);
    cell.centreBest = centreBest;
    if (round == maxRefinementRounds || !cell.finite) break;
    const double target = std::fmax(0.5 * sExcess, yFloor);
    bool split = false;
    const std::size_t count = live.size();
    for (std::size_t i = 0; i < count; ++i) {
      const Working w = live[i];  // a copy: live grows below
      const double slack = w.bound.yExcess;
      const bool nearTop =
          w.bound.vMinus >= topMinus - slack || w.bound.vPlus >= topPlus - slack;
      if (!nearTop || slack <= target || w.box.ru <= smallestBox) continue;
      const double half = 0.5 * w.box.ru;
      live[i] = {{w.box.u - half, half}, {}, true};
      live.push_back({{w.box.u + half, half}, {}, true});
      split = true;
    }
    if (!split) break;
  }

  // The drops again with the final floor, which a checker computes from the final boxes alone.
  const double floorDown = fMulDown(fFloor(live, dropped), 1.0 - dropRoom);
  std::vector<Working> stillDropped;
  for (const Working& w : dropped) {
    if (fMulUp(fTop(w.bound), 1.0 + dropRoom) < floorDown)
      stillDropped.push_back(w);
    else
      live.push_back(w);
  }
  auto byU = [](const Working& x, const Working& y) { return x.box.u < y.box.u; };
  std::sort(live.begin(), live.end(), byU);
  std::sort(stillDropped.begin(), stillDropped.end(), byU);

  cell.live.clear();
  double v0 = 0.0, v1 = 0.0;
  for (const Working& w : live) {
    cell.live.push_back(w.box);
    v0 = std::fmax(v0, w.bound.vMinus);
    v1 = std::fmax(v1, w.bound.vPlus);
  }
  for (const Working& w : live)
    if (fTop(w.bound) >= std::fmax(v0, v1)) {
      cell.slopePart = w.bound.slopePart;
      cell.curvaturePart = w.bound.curvaturePart;
      cell.yPart = w.bound.yPart;
      break;
    }
  cell.v0 = fMulUp(v0, 1.0 + chordRoom);
  cell.v1 = fMulUp(v1, 1.0 + chordRoom);
  cell.boxes.clear();
  cell.boxLive.clear();
  if (keepBoxes) {
    std::size_t i = 0, k = 0;
    while (i < live.size() || k < stillDropped.size()) {
      const bool takeLive =
          k == stillDropped.size() || (i < live.size() && live[i].box.u < stillDropped[k].box.u);
      const UBox box = takeLive ? live[i++].box : stillDropped[k++].box;
      cell.boxes.push_back(box);
      cell.boxLive.push_back(takeLive ? 1 : 0);
    }
    cell.proofBits = fEncodeCellBoxes(cell.depth == 0 ? std::vector<UBox>{{0.5, 0.5}} : start,
                                      cell.boxes, cell.boxLive);
  }
}

}  // namespace quorvex
