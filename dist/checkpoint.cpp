/*
 * Packs a search state and its header into one byte string, unpacks and checks such a string, and
 * moves it to and from disk. Encoding lays down a prefix, the payload and a digest of both;
 * decoding checks them from the outside in, and reads the header before the state because the
 * state is checked against the header's base, blocks and residues. The write and read functions of
 * a structure mirror each other field by field, so a change to one needs the same change in the
 * other and a new checkpointFormatVersion. Functions that return a reason give an empty string for
 * success.
 */
#include "dist/checkpoint.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>

#include "base/digit_base.h"
#include "dist/byte_stream.h"
#include "dist/cell_wire.h"

namespace quorvex {

namespace {

constexpr char magic[8] = {'Q', 'V', 'X', 'S', 'T', 'A', 'T', 'E'};
// magic, version (u32), payload length (u64); then the payload and the SHA-256.
constexpr std::size_t prefixBytes = 8 + 4 + 8;
constexpr std::size_t digestBytes = SHA256_DIGEST_SIZE;
constexpr std::size_t maxTextBytes = 256;

void fDigest(const char* data, std::size_t size, std::uint8_t (&digest)[digestBytes]) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, size, reinterpret_cast<const std::uint8_t*>(data));
  sha256_digest(&context, digestBytes, digest);
}

void fWriteInterval(ByteWriter& out, const PrunedInterval& interval) {
  out.u32(interval.q);
  out.f64(interval.s0);
  out.f64(interval.s1);
  out.f64(interval.upper);
}

PrunedInterval fReadInterval(ByteReader& in) {
  PrunedInterval interval;
  interval.q = in.u32();
  interval.s0 = in.f64();
  interval.s1 = in.f64();
  interval.upper = in.f64();
  return interval;
}

void fWriteCounts(ByteWriter& out, const std::vector<std::uint64_t>& counts) {
  out.u64(counts.size());
  for (std::uint64_t count : counts) out.u64(count);
}

// The vector is sized by a count already held against the bytes left, 8 for each entry, so a
// damaged count cannot ask for a huge allocation; a refused count gives an empty vector.
std::vector<std::uint64_t> fReadCounts(ByteReader& in) {
  std::vector<std::uint64_t> counts(in.count(8));
  for (std::uint64_t& count : counts) count = in.u64();
  return counts;
}

void fWriteDoubles(ByteWriter& out, const std::vector<double>& values) {
  out.u64(values.size());
  for (double value : values) out.f64(value);
}

std::vector<double> fReadDoubles(ByteReader& in) {
  std::vector<double> values(in.count(8));
  for (double& value : values) value = in.f64();
  return values;
}

void fWriteHeader(ByteWriter& out, const CheckpointHeader& header) {
  out.text(header.tool);
  out.text(header.revision);
  out.u32(header.a);
  out.u32(header.blocks);
  out.f64(header.tolerance);
  out.f64(header.relativeTolerance);
  out.u64(header.residues.size());
  for (unsigned q : header.residues) out.u32(q);
  out.u8(header.keepProof ? 1 : 0);
}

// Failure is left in the reader for the caller to test. The base must lie in 1 to maxEncloseBase,
// since fReadState checks classes, residues and table sizes against it.
void fReadHeader(ByteReader& in, CheckpointHeader& header) {
  header.tool = in.text(maxTextBytes);
  header.revision = in.text(maxTextBytes);
  header.a = in.u32();
  header.blocks = in.u32();
  header.tolerance = in.f64();
  header.relativeTolerance = in.f64();
  header.residues.assign(in.count(4), 0);
  for (unsigned& q : header.residues) q = in.u32();
  const std::uint8_t keep = in.u8();
  header.keepProof = keep == 1;
  if (keep > 1 || header.a == 0 || header.a > maxEncloseBase) in.fail();
}

// Lists whose length varies carry it in front. The order is fixed by fReadState, which finds a
// field by its position alone.
void fWriteState(ByteWriter& out, const DSearchState& state) {
  out.f64(state.yFloor);
  out.f64(state.lower);
  out.u32(state.q);
  out.f64(state.s);
  fWriteDoubles(out, state.y);
  fWriteDoubles(out, state.value);
  out.u8(state.finite ? 1 : 0);
  out.u64(state.live.size());
  for (const DSearchLeaf& leaf : state.live) {
    out.u32(leaf.q);
    out.u32(leaf.depth);
    out.u64(leaf.index);
    out.f64(leaf.upper);
  }
  out.u64(state.cells.size());
  for (const ClassCell& cell : state.cells) fWriteCell(out, cell);
  const DSearchProgress& p = state.progress;
  out.f64(p.lower);
  out.f64(p.upper);
  out.u64(p.boxes);
  out.u64(p.pruned);
  out.f64(p.seconds);
  out.u64(p.intervals);
  out.u64(p.cells);
  const DSearchProfile& f = state.profile;
  out.u64(f.depth.size());
  for (const DSearchProfile::Level& level : f.depth) {
    for (std::uint64_t count : {level.leaves, level.pruned, level.halved, level.cells, level.jets,
                                level.liveBoxes})
      out.u64(count);
    out.f64(level.slopePart);
    out.f64(level.curvaturePart);
    out.f64(level.yPart);
  }
  fWriteCounts(out, f.leavesByResidue);
  fWriteCounts(out, f.jetsByClass);
  // No length is written here: the reader fills as many entries as its own prunedBelow has, so a
  // change of that size changes the format.
  for (std::uint64_t count : f.prunedBelow) out.u64(count);
  for (double seconds : {f.guideSeconds, f.cellSeconds, f.leafSeconds, f.witnessSeconds,
                         f.firstLower, f.finalLowerSeconds})
    out.f64(seconds);
  out.u64(f.finalLowerIntervals);
  for (const std::vector<PrunedInterval>* list : {&state.pruned, &state.leaves}) {
    out.u64(list->size());
    for (const PrunedInterval& interval : *list) fWriteInterval(out, interval);
  }
  out.u64(state.proofLeaves.size());
  for (const DProofLeaf& leaf : state.proofLeaves) {
    out.u32(leaf.q);
    out.u32(leaf.depth);
    out.u64(leaf.index);
    out.f64(leaf.upper);
    out.u8(leaf.pruned ? 1 : 0);
  }
}

// The state of a search of the header's base; "" or what is damaged.
std::string fReadState(ByteReader& in, const CheckpointHeader& header, DSearchState& state) {
  const unsigned a = header.a;
  state.yFloor = in.f64();
  state.lower = in.f64();
  state.q = in.u32();
  state.s = in.f64();
  state.y = fReadDoubles(in);
  state.value = fReadDoubles(in);
  const std::uint8_t finite = in.u8();
  state.finite = finite == 1;
  // Tested before the values, because a short input yields zeros and would otherwise be reported
  // as a witness that does not fit.
  if (in.failed()) return "it ends inside the witness";
  if (finite > 1 || state.q >= a || state.y.size() != header.blocks ||
      state.value.size() != header.blocks)
    return "its witness does not fit the base";
  auto searched = [&](unsigned q) {
    return std::find(header.residues.begin(), header.residues.end(), q) != header.residues.end();
  };
  // Depth 0 is refused for a leaf, unlike for a cell. The bound on depth comes before the shift,
  // which it keeps below 64.
  auto validLeaf = [](unsigned depth, std::uint64_t index) {
    return depth >= 1 && depth <= wireMaxDepth && index < (std::uint64_t{1} << depth);
  };
  // 24 bytes a leaf: q and depth of 4 each, index and upper of 8 each.
  state.live.assign(in.count(24), DSearchLeaf{});
  for (DSearchLeaf& leaf : state.live) {
    leaf.q = in.u32();
    leaf.depth = in.u32();
    leaf.index = in.u64();
    leaf.upper = in.f64();
    if (!in.failed() && (!searched(leaf.q) || !validLeaf(leaf.depth, leaf.index)))
      return "a live leaf lies outside the search";
  }
  if (in.failed()) return "it ends inside the live leaves";
  // Every cell needs its parent: a search goes on from a cell's live boxes to its children.
  state.cells.assign(in.count(93), ClassCell{});  // 93 bytes at the least
  for (std::size_t i = 0; i < state.cells.size(); ++i) {
    ClassCell& cell = state.cells[i];
    if (!fReadCell(in, a, cell)) return "cell " + std::to_string(i) + " is damaged";
    // Strictly increasing order rules out duplicates and is what the binary search for the parent
    // below relies on.
    if (i > 0) {
      const ClassCell& before = state.cells[i - 1];
      if (std::tie(before.m, before.depth, before.index) >=
          std::tie(cell.m, cell.depth, cell.index))
        return "its cells are not in increasing order";
    }
    // Halving the index gives both children of an interval the same parent: cells (2, 3, 4) and
    // (2, 3, 5) need (2, 2, 2). A cell of depth 0 has none.
    if (cell.depth > 0) {
      // The parent (m, depth - 1, index / 2) sorts before the cell.
      ClassCell wanted;
      wanted.m = cell.m;
      wanted.depth = cell.depth - 1;
      wanted.index = cell.index >> 1;
      // The search stops short of cell i: the cells before it are read and known to be in order,
      // while those after it still hold defaults.
      const auto end = state.cells.begin() + static_cast<std::ptrdiff_t>(i);
      const auto found = std::lower_bound(
          state.cells.begin(), end, wanted, [](const ClassCell& x, const ClassCell& key) {
            return std::tie(x.m, x.depth, x.index) < std::tie(key.m, key.depth, key.index);
          });
      // lower_bound gives the first cell not below the wanted one, which may be a later cell, so
      // the place is compared for equality.
      if (found == end || found->m != wanted.m || found->depth != wanted.depth ||
          found->index != wanted.index)
        return "cell " + std::to_string(i) + " has no parent";
    }
  }
  DSearchProgress& p = state.progress;
  p.lower = in.f64();
  p.upper = in.f64();
  p.boxes = in.u64();
  p.pruned = in.u64();
  p.seconds = in.f64();
  p.intervals = in.u64();
  p.cells = in.u64();
  DSearchProfile& f = state.profile;
  f.depth.assign(in.count(72), {});
  for (DSearchProfile::Level& level : f.depth) {
    for (std::uint64_t* count : {&level.leaves, &level.pruned, &level.halved, &level.cells,
                                 &level.jets, &level.liveBoxes})
      *count = in.u64();
    level.slopePart = in.f64();
    level.curvaturePart = in.f64();
    level.yPart = in.f64();
  }
  f.leavesByResidue = fReadCounts(in);
  f.jetsByClass = fReadCounts(in);
  for (std::uint64_t& count : f.prunedBelow) count = in.u64();
  for (double* seconds : {&f.guideSeconds, &f.cellSeconds, &f.leafSeconds, &f.witnessSeconds,
                          &f.firstLower, &f.finalLowerSeconds})
    *seconds = in.f64();
  f.finalLowerIntervals = in.u64();
  if (in.failed()) return "it ends inside the counters";
  // The depth table has one row for each depth from 0 to wireMaxDepth, 40 in all; the other two
  // have one entry for each of 0 to a - 1.
  if (f.depth.size() != wireMaxDepth + 1 || f.leavesByResidue.size() != a ||
      f.jetsByClass.size() != a)
    return "its tables do not fit the base";
  for (std::vector<PrunedInterval>* list : {&state.pruned, &state.leaves}) {
    list->assign(in.count(28), PrunedInterval{});
    for (PrunedInterval& interval : *list) {
      interval = fReadInterval(in);
      if (!in.failed() && !searched(interval.q)) return "a leaf lies outside the search";
    }
  }
  state.proofLeaves.assign(in.count(25), DProofLeaf{});
  for (DProofLeaf& leaf : state.proofLeaves) {
    leaf.q = in.u32();
    leaf.depth = in.u32();
    leaf.index = in.u64();
    leaf.upper = in.f64();
    const std::uint8_t pruned = in.u8();
    leaf.pruned = pruned == 1;
    if (!in.failed() && (pruned > 1 || !searched(leaf.q) || !validLeaf(leaf.depth, leaf.index)))
      return "a leaf of the proof lies outside the search";
  }
  if (in.failed()) return "it ends inside the leaves";
  if (in.left() != 0) return "it has bytes after the state";
  return "";
}

// The shortest decimal that reads back as value.
std::string fDecimal(double value) {
  // Tries 1 digit, then 2, and so on: 0.125 does not survive a shorter rounding and is returned at
  // 3 digits. Seventeen significant digits are enough to tell any two doubles apart, so the loop
  // ends there without a comparison, which also ends it for a NaN, equal to nothing.
  for (int digits = 1;; ++digits) {
    std::ostringstream text;
    text.precision(digits);
    text << value;
    if (digits >= 17 || std::stod(text.str()) == value) return text.str();
  }
}

std::string fResidueList(const std::vector<unsigned>& residues) {
  std::string text;
  for (unsigned q : residues) text += (text.empty() ? "" : ",") + std::to_string(q);
  return "{" + text + "}";
}

// Reads errno, so it must run before another call can change it.
std::string fReason() { return std::strerror(errno); }

// save.bin gives ".", runs/save.bin gives "runs", and /save.bin gives "/", where the plain
// substring would be empty.
std::string fDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string fEncodeCheckpoint(const CheckpointHeader& header, const DSearchState& state) {
  ByteWriter file;
  file.bytes().append(magic, sizeof magic);
  file.u32(checkpointFormatVersion);
  // The payload is written in place and its size set after it, so that the state, which may
  // take gigabytes, is held once.
  const std::size_t sizeAt = file.bytes().size();
  file.u64(0);
  fWriteHeader(file, header);
  fWriteState(file, state);
  ByteWriter size;
  // The string now holds 12 bytes before the size, 8 of size and the payload: at 120 bytes the
  // payload is 120 - 12 - 8 = 100.
  size.u64(file.bytes().size() - sizeAt - 8);
  file.bytes().replace(sizeAt, 8, size.bytes());
  std::uint8_t digest[digestBytes];
  // Taken after the size is in place, since the digest covers the prefix too.
  fDigest(file.bytes().data(), file.bytes().size(), digest);
  file.bytes().append(reinterpret_cast<const char*>(digest), digestBytes);
  // bytes() returns a reference, so without the move the whole string would be copied.
  return std::move(file.bytes());
}

std::string fDecodeCheckpoint(const std::string& bytes, CheckpointHeader& header,
                              DSearchState& state) {
  // A string below 20 + 32 = 52 bytes is refused first, which keeps the magic comparison in bounds
  // and the subtraction for the length below from wrapping.
  if (bytes.size() < prefixBytes + digestBytes || std::memcmp(bytes.data(), magic, 8) != 0)
    return "it is not a checkpoint of quorvex";
  ByteReader prefix(bytes.data() + 8, prefixBytes - 8);
  const std::uint32_t version = prefix.u32();
  const std::uint64_t length = prefix.u64();
  // The version is judged before length and digest, so that a file of another format is named as
  // such and not as damaged.
  if (version != checkpointFormatVersion)
    return "it has format version " + std::to_string(version) + ", and this program reads " +
           std::to_string(checkpointFormatVersion);
  // Equality with the real size bounds length, so the digest and the payload reader below stay
  // inside bytes.
  if (length != bytes.size() - prefixBytes - digestBytes)
    return "it is damaged: its length is not the one it records (a file cut short?)";
  std::uint8_t digest[digestBytes];
  fDigest(bytes.data(), prefixBytes + length, digest);
  if (std::memcmp(digest, bytes.data() + prefixBytes + length, digestBytes) != 0)
    return "it is damaged: its SHA-256 does not match its contents";
  ByteReader in(bytes.data() + prefixBytes, length);
  fReadHeader(in, header);
  if (in.failed()) return "it is damaged: its header cannot be read";
  const std::string problem = fReadState(in, header, state);
  if (!problem.empty()) return "it is damaged: " + problem;
  return "";
}

std::string fCheckpointMismatch(const CheckpointHeader& file, const CheckpointHeader& run) {
  auto differs = [](const std::string& what, const std::string& was, const std::string& is) {
    return "it was written " + what + " " + was + ", and this run has " + is;
  };
  if (file.tool != run.tool || file.revision != run.revision)
    return differs("by", file.tool + " (revision " + file.revision + ")",
                   run.tool + " (revision " + run.revision + ")");
  if (file.a != run.a)
    return differs("for", "--base " + std::to_string(file.a), "--base " + std::to_string(run.a));
  if (file.blocks != run.blocks)
    return differs("for", std::to_string(file.blocks) + " blocks",
                   std::to_string(run.blocks) + " blocks");
  // Compared exactly: the file keeps the tolerance bit for bit, and fDecimal prints enough digits
  // to show two different values as different texts.
  if (file.tolerance != run.tolerance)
    return differs("for", "--tolerance " + fDecimal(file.tolerance),
                   "--tolerance " + fDecimal(run.tolerance));
  if (file.relativeTolerance != run.relativeTolerance)
    return differs("for", "--relative-tolerance " + fDecimal(file.relativeTolerance),
                   "--relative-tolerance " + fDecimal(run.relativeTolerance));
  if (file.residues != run.residues)
    return differs("for", "the residues " + fResidueList(file.residues),
                   "the residues " + fResidueList(run.residues));
  if (file.keepProof != run.keepProof)
    return file.keepProof ? "it was written by a run with --certificate (its cells keep their "
                            "boxes), and this run has none"
                          : "it was written by a run without --certificate (its cells kept no "
                            "boxes for one), and this run has --certificate";
  return "";
}

std::string fWriteCheckpointFile(const std::string& path, const std::string& bytes) {
  // Beside path, because rename cannot cross file systems; the process id keeps two processes on
  // one machine from writing the same temporary file.
  const std::string temporary = path + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create " + temporary + ": " + fReason();
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop advances by what it took; an interrupted
    // call is repeated.
    const ssize_t written = write(fd, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the message.
      if (written == 0) errno = EIO;
      // Kept before close and unlink, which may overwrite errno.
      const std::string reason = fReason();
      close(fd);
      unlink(temporary.c_str());
      return reason;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  // On the disk before the rename makes it the checkpoint; the directory's entry after it.
  if (fsync(fd) != 0 || close(fd) != 0) {
    const std::string reason = fReason();
    unlink(temporary.c_str());
    return reason;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = fReason();
    unlink(temporary.c_str());
    return "cannot rename " + temporary + " to it: " + reason;
  }
  // Errors of this flush are not reported: path already names the complete new file.
  const int directory = open(fDirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return "";
}

// The bytes are not judged here; that is left to fDecodeCheckpoint. On an error, bytes may hold
// part of the file.
std::string fReadCheckpointFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open it: " + fReason();
  struct stat info {};
  // For a directory, pipe or device st_size is no length to read, so these are refused.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return "it is not a regular file";
  }
  if (static_cast<std::uint64_t>(info.st_size) > checkpointMaxBytes) {
    close(fd);
    return "it is larger than a checkpoint can be (" + std::to_string(checkpointMaxBytes) +
           " bytes)";
  }
  // The size is taken once: a file that grows meanwhile is read to its old length, one that
  // shrinks is refused in the loop.
  bytes.assign(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(fd, &bytes[done], bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const std::string reason = got == 0 ? "it became shorter while read" : fReason();
      close(fd);
      return reason;
    }
    done += static_cast<std::size_t>(got);
  }
  close(fd);
  return "";
}

}  // namespace quorvex
