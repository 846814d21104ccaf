// The cells of the search for Q_D as bytes (docs/distributed.md, "What the ranks exchange"): a
// cell to build (CellTask) and a cell built (ClassCell), for the ranks of a run and for its
// checkpoints. Every field the search reads travels bit for bit, so a cell decoded here is, to
// the search, the cell that was encoded.
#pragma once

#include <cstdint>
#include <string>

#include "dist/byte_stream.h"
#include "enclosure/class_cells.h"
#include "enclosure/d_search.h"

namespace quorvex {

// Depths beyond this are refused when a cell or a leaf is read: the search halves no interval
// past depth 39, and the tables it keeps by depth have 40 rows.
inline constexpr unsigned wireMaxDepth = 39;

void fWriteTask(ByteWriter& out, const CellTask& task);
// Reads a task of the base a; false (and `in` failed) when it is damaged: a class not below
// a, a depth past wireMaxDepth, an index not below 2^depth, or too few bytes.
bool fReadTask(ByteReader& in, unsigned a, CellTask& task);

// A cell, every field: its place, chord ends, counters, live boxes and, when kept, all its boxes.
void fWriteCell(ByteWriter& out, const ClassCell& cell);
bool fReadCell(ByteReader& in, unsigned a, ClassCell& cell);

}  // namespace quorvex
