/*
 * Turns a cell task or a built cell into bytes and back through ByteWriter and ByteReader. A
 * writer and its reader name the fields in the same order, since nothing in the bytes tells one
 * field from the next. The readers read on after a failure, with zeros, and report it in their
 * result; on false the object holds partly read values and must not be used.
 */
#include "dist/cell_wire.h"

namespace quorvex {

namespace {

// The bytes of one box (u, ru) and of a cell without its boxes, for the checks of counts.
constexpr std::size_t boxBytes = 16;

// The depth is tested before the shift, because shifting a 64-bit value by 64 or more is
// undefined. At depth 3 the indexes 0 to 7 pass and 8 fails.
bool fPlaceValid(unsigned a, unsigned m, unsigned depth, std::uint64_t index) {
  return m < a && depth <= wireMaxDepth && index < (std::uint64_t{1} << depth);
}

void fWriteBox(ByteWriter& out, const UBox& box) {
  out.f64(box.u);
  out.f64(box.ru);
}

UBox fReadBox(ByteReader& in) {
  UBox box;
  box.u = in.f64();
  box.ru = in.f64();
  return box;
}

}  // namespace

void fWriteTask(ByteWriter& out, const CellTask& task) {
  out.u32(task.m);
  out.u32(task.depth);
  out.u64(task.index);
  out.u64(task.start.size());
  for (const UBox& box : task.start) fWriteBox(out, box);
}

bool fReadTask(ByteReader& in, unsigned a, CellTask& task) {
  task.m = in.u32();
  task.depth = in.u32();
  task.index = in.u64();
  // The count is held against the bytes left before anything is reserved: with 40 left, 3 boxes of
  // 16 bytes are refused.
  const std::size_t boxes = in.count(boxBytes);
  task.start.clear();
  task.start.reserve(boxes);
  for (std::size_t i = 0; i < boxes; ++i) task.start.push_back(fReadBox(in));
  if (!fPlaceValid(a, task.m, task.depth, task.index)) in.fail();
  return !in.failed();
}

void fWriteCell(ByteWriter& out, const ClassCell& cell) {
  out.u32(cell.m);
  out.u32(cell.depth);
  out.u64(cell.index);
  out.f64(cell.centre);
  out.f64(cell.radius);
  out.f64(cell.v0);
  out.f64(cell.v1);
  out.f64(cell.centreBest);
  out.u64(cell.jets);
  out.f32(cell.slopePart);
  out.f32(cell.curvaturePart);
  out.f32(cell.yPart);
  out.u8(cell.finite ? 1 : 0);
  out.u64(cell.live.size());
  for (const UBox& box : cell.live) fWriteBox(out, box);
  out.u64(cell.boxes.size());
  for (std::size_t i = 0; i < cell.boxes.size(); ++i) {
    fWriteBox(out, cell.boxes[i]);
    // boxLive runs parallel to boxes, one entry per box. Nonzero becomes 1, as the reader refuses
    // a flag above 1.
    out.u8(cell.boxLive[i] != 0 ? 1 : 0);
  }
  // The boxes as a proof keeps them (enclosure/certificate_proof.h).
  out.u64(cell.proofBits.bits);
  out.u64(cell.proofBits.boxes);
  out.u64(cell.proofBits.bytes.size());
  for (std::uint8_t byte : cell.proofBits.bytes) out.u8(byte);
}

bool fReadCell(ByteReader& in, unsigned a, ClassCell& cell) {
  cell.m = in.u32();
  cell.depth = in.u32();
  cell.index = in.u64();
  cell.centre = in.f64();
  cell.radius = in.f64();
  cell.v0 = in.f64();
  cell.v1 = in.f64();
  cell.centreBest = in.f64();
  cell.jets = in.u64();
  cell.slopePart = in.f32();
  cell.curvaturePart = in.f32();
  cell.yPart = in.f32();
  const std::uint8_t finite = in.u8();
  cell.finite = finite == 1;
  const std::size_t live = in.count(boxBytes);
  cell.live.clear();
  cell.live.reserve(live);
  for (std::size_t i = 0; i < live; ++i) cell.live.push_back(fReadBox(in));
  // Here a box takes 17 bytes, its flag included.
  const std::size_t boxes = in.count(boxBytes + 1);
  cell.boxes.clear();
  cell.boxes.reserve(boxes);
  cell.boxLive.clear();
  cell.boxLive.reserve(boxes);
  for (std::size_t i = 0; i < boxes; ++i) {
    cell.boxes.push_back(fReadBox(in));
    const std::uint8_t isLive = in.u8();
    if (isLive > 1) in.fail();
    cell.boxLive.push_back(static_cast<char>(isLive));
  }
  cell.proofBits.bits = in.u64();
  cell.proofBits.boxes = in.u64();
  // Example for the checks below: 17 bits need (17 + 7) / 8 = 3 bytes and can describe at most 17
  // / 2 = 8 boxes.
  const std::size_t bytes = in.count(1);
  // Whole bytes for the bits, and at least 2 bits for every box (its 0 and its status). The bits
  // are compared in bytes first, so that a count near 2^64 cannot wrap (bits + 7) to a small one.
  if (cell.proofBits.bits / 8 > bytes || bytes != (cell.proofBits.bits + 7) / 8 ||
      cell.proofBits.boxes > cell.proofBits.bits / 2)
    in.fail();
  cell.proofBits.bytes.clear();
  // After a failed check no bytes are kept.
  cell.proofBits.bytes.reserve(in.failed() ? 0 : bytes);
  for (std::size_t i = 0; i < bytes && !in.failed(); ++i) cell.proofBits.bytes.push_back(in.u8());
  if (finite > 1 || !fPlaceValid(a, cell.m, cell.depth, cell.index)) in.fail();
  return !in.failed();
}

}  // namespace quorvex
