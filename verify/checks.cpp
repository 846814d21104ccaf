/*
 * Checks a certificate of version 2 in one streaming pass and gives the verdict. Checker::run
 * walks the top-level map in file order, and its handlers test the layout as items arrive and
 * batch tree boxes and leaves for parallel work. A layout fault throws FormatError and a bad
 * header throws a Verdict, but a failure of checks 2 to 6 is recorded, so a later layout fault
 * still wins over it. The order counts: header_check sizes the tables that the proofs index, and
 * the D classes fill the cell stores that check_leaf searches. The witnesses are kept and tested
 * last.
 */
#include "checks.h"


#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>

#include "decimal.h"
#include "limits.h"
#include "trees.h"

namespace verify {
namespace {

static_assert(std::numeric_limits<double>::is_iec559, "the file's doubles are IEEE 754 binary64");

// Runs vsnprintf twice: the first call, on a copy of the arguments because a va_list can be walked
// once, measures the text, and the second writes it. The size + 1 lets the terminator fall on the
// string's own final null.
std::string format(const char* pattern, ...) {
  va_list args, copy;
  va_start(args, pattern);
  va_copy(copy, args);
  std::string text(static_cast<std::size_t>(std::vsnprintf(nullptr, 0, pattern, copy)), '\0');
  va_end(copy);
  std::vsnprintf(text.data(), text.size() + 1, pattern, args);
  va_end(args);
  return text;
}

// A ball for messages: its midpoint to 45 digits (far below its radius, so that the decimal
// printed lies inside the ball) and its radius.
std::string ball_text(const arb_t x) {
  char* raw = arb_get_str(x, 45, ARB_STR_MORE);
  std::string text = raw;
  flint_free(raw);
  return text;
}

// Sets x to the exact value of a decimal -?[0-9]+(.[0-9]+)? (decimal_fault has checked it).
void set_decimal(fmpq_t x, const std::string& written) {
  std::string digits = written;
  const std::size_t point = digits.find('.');
  ulong places = 0;
  if (point != std::string::npos) {
    // The point is dropped and its place moves into the denominator: "-12.50" becomes -1250 over
    // 10^2, which fmpq_set_fmpz_frac reduces to -25/2. No rounding happens, so the header ends can
    // be compared exactly.
    places = digits.size() - point - 1;
    digits.erase(point, 1);
  }
  fmpz_t numerator, denominator;
  fmpz_init(numerator);
  fmpz_init(denominator);
  fmpz_set_str(numerator, digits.c_str(), 10);
  fmpz_ui_pow_ui(denominator, 10, places);
  fmpq_set_fmpz_frac(x, numerator, denominator);
  fmpz_clear(numerator);
  fmpz_clear(denominator);
}

// Sets k to x 10^-e rounded down, or up when `up`.
void scaled(fmpz_t k, const fmpq_t x, slong e, bool up) {
  fmpz_t numerator, denominator, power;
  fmpz_init_set(numerator, fmpq_numref(x));
  fmpz_init_set(denominator, fmpq_denref(x));
  fmpz_init(power);
  // The power goes to whichever side keeps it an integer, so the one rounding is the final
  // division. For x = 1/3 and e = -2 that is 100/3, giving 33 down and 34 up. Down means towards
  // minus infinity: -1/3 gives -34 down and -33 up.
  fmpz_ui_pow_ui(power, 10, static_cast<ulong>(e < 0 ? -e : e));
  fmpz_mul(e < 0 ? numerator : denominator, e < 0 ? numerator : denominator, power);
  (up ? fmpz_cdiv_q : fmpz_fdiv_q)(k, numerator, denominator);
  fmpz_clear(numerator);
  fmpz_clear(denominator);
  fmpz_clear(power);
}

// Returns x to 12 significant digits in fixed notation, rounded down, or up when `up`.
std::string twelve_digits(const fmpq_t x, bool up) {
  // Zero must leave here: no exponent brings it up to 10^11, so the loop below would lower e for
  // ever.
  if (fmpq_is_zero(x)) return "0";
  fmpq_t magnitude;
  fmpq_init(magnitude);
  fmpq_abs(magnitude, x);
  fmpz_t k, low, high;
  fmpz_init(k);
  fmpz_init(low);
  fmpz_init(high);
  fmpz_ui_pow_ui(low, 10, 11);
  fmpz_ui_pow_ui(high, 10, 12);
  // e such that 10^11 <= |x| 10^-e < 10^12, from the digit counts (each off by at most one).
  slong e = static_cast<slong>(fmpz_sizeinbase(fmpq_numref(x), 10)) -
            static_cast<slong>(fmpz_sizeinbase(fmpq_denref(x), 10)) - 12;
  // Corrects the estimate of e until the truncated magnitude has twelve digits. For 1/3 the
  // estimate is 1 - 1 - 12 = -12 and k = 333333333333 fits at once. The sign is left out here so
  // that both bounds can be compared with positive numbers.
  for (;;) {
    scaled(k, magnitude, e, false);
    if (fmpz_cmp(k, high) >= 0) ++e;
    else if (fmpz_cmp(k, low) < 0) --e;
    else break;
  }
  // Scales again from the signed x, so that a lower end moves down and an upper end moves up for
  // negative values too. Rounding up can carry k to 10^12; the code below takes its length from
  // the digits and so still prints the right value.
  scaled(k, x, e, up);
  char* raw = fmpz_get_str(nullptr, 10, k);
  std::string digits = raw[0] == '-' ? raw + 1 : raw;
  const std::string sign = raw[0] == '-' ? "-" : "";
  flint_free(raw);
  fmpq_clear(magnitude);
  fmpz_clear(k);
  fmpz_clear(low);
  fmpz_clear(high);
  if (e >= 0) return sign + digits + std::string(static_cast<std::size_t>(e), '0');
  const std::size_t places = static_cast<std::size_t>(-e);
  // Pads with zeros until one digit stands before the point. For 1/20, e is -13 and k is
  // 500000000000: twelve digits for thirteen places, so two zeros are put in front and the result
  // reads 0.0500000000000.
  if (digits.size() <= places) digits = std::string(places + 1 - digits.size(), '0') + digits;
  return sign + digits.insert(digits.size() - places, ".");
}

// The bytes are well-formed CBOR within the limits but not a certificate of version 2.
[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  throw FormatError(where + ": " + why);
}

std::string at(const std::string& where, std::size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

// Whether text key x comes before y in the deterministic order: the shorter first, then
// bytewise.
bool key_before(const std::string& x, const std::string& y) {
  // std::string compares its characters as unsigned bytes, as the encoding's order needs. Length
  // comes first, so "tool" precedes "format" although t sorts after f.
  return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// A file of another version of the format: the reading stops there.
struct OtherVersion {
  // Carried out of Checker::run by the exception; check_certificate turns it into exit code 2.
  std::uint64_t version;
};

// The checks numbered 2 to 6 keep their first failure in file order; the verdict is the
// failure of the smallest number.
constexpr int kChecks = 7;

// Holds the state of one pass over one source. The handlers share it through the members, and
// run() is meant for a single call, since the reader and the recorded failures are not reset.
class Checker {
 public:
  explicit Checker(ByteSource& source) : reader_(source, Mode::kStrict) {}

  Verdict run();

 private:
  // The layout, item by item.
  const Item& next(const std::string& where);
  template <class Value>
  void record(const Item& head, const std::string& where, std::initializer_list<const char*> keys, Value value);
  std::string text(const std::string& where);
  std::uint64_t integer(const std::string& where);
  double real(const std::string& where);
  std::string decimal(const std::string& where);
  std::uint64_t array(const std::string& where);
  std::uint64_t bytes(const std::string& where);
  void witness(const std::string& where, bool d);

  void header_check();
  void d_classes(const std::string& where);
  void sigma_tree(slong m, BitString& bits);
  void flush_cells();
  void residues(const std::string& where);
  void flush_leaves();
  void e_classes(const std::string& where);
  void witness_checks();

  // Whether this check or one of a smaller number has failed. If so, nothing this check finds can
  // change the verdict, and its callers skip the arithmetic while still reading the bytes. A
  // failure of check 4, for example, does not stop check 2, whose failure would replace it in the
  // verdict.
  bool failed_before(int check) const {
    for (int k = 2; k <= check; ++k)
      if (!failure_[k].empty()) return true;
    return false;
  }
  // The first text wins, so callers must report in file order, also after a parallel loop.
  void fail(int check, std::string text) {
    if (failure_[check].empty()) failure_[check] = std::move(text);
  }

  Reader reader_;
  Base base_;
  slong a_ = 0;
  std::uint64_t file_base_ = 0, d_blocks_ = 0, e_blocks_ = 0, version_ = 0;
  std::string ends_[4];  // Q_D lower, upper, Q_E lower, upper, as written
  // The exact values of ends_, in the same order; header_check sets them, so they mean nothing
  // before the header is complete.
  Rational end_values_[4];
  // Indexed by the check's number. Slots 0 and 1 stay empty, because a layout fault and a failure
  // of check 1 are thrown instead of recorded.
  std::array<std::string, kChecks> failure_;
  std::uint64_t boxes_ = 0, cells_total_ = 0;

  // Check 3: the cells read but not yet checked, their boxes, and the chord ends kept.
  struct Pending {
    // A cell's boxes are the range first to first + count of boxes_of_, and slot is its entry in
    // the class's CellStore, where its chord ends go once the bounds are known.
    Cell cell;
    std::size_t first = 0, count = 0, slot = 0;
  };
  // The class of all the cells in pending_. A batch carries no class of its own, so it must be
  // flushed before this changes.
  slong class_ = 0;
  std::vector<Pending> pending_;
  // Parallel to live_ and owner_: entry b of the three describes one box, and owner_[b] is the
  // index in pending_ of the cell it belongs to.
  std::vector<Box> boxes_of_;
  std::vector<char> live_;
  std::vector<std::uint32_t> owner_;
  std::vector<CellStore> stores_;

  // Check 2 and 4.
  std::vector<char> listed_;
  // The last residue accepted; -1 lets q = 0 come first.
  long last_q_ = -1;
  slong q_ = 0;
  std::vector<Box> leaves_;
  // The leaves' numbers within their residue, kept apart because leaves_ is emptied at each flush
  // and its indices start again at 0.
  std::vector<std::uint64_t> leaf_numbers_;
  std::uint64_t leaf_count_ = 0;
  // A ball around Q_D.upper. Arb's comparisons are true only when they hold for the whole balls,
  // so its rounding can cause a refusal but not a wrong acceptance.
  Real upper_d_;

  // Check 5.
  std::vector<double> class_bound_;

  // Check 6.
  std::uint64_t witness_q_[2] = {0, 0};
  double witness_s_ = 0;
  std::vector<double> witness_y_[2];
};

// Adds the place to a fault met by the reader. The reference leads to the reader's current item,
// which the next call replaces, so callers copy what they need before reading on.
const Item& Checker::next(const std::string& where) {
  try {
    return reader_.next();
  } catch (const FormatError& error) {
    throw FormatError(std::string(error.what()) + ", in " + where);
  }
}

// A map with exactly the given text keys, listed in the deterministic order: `value(k, place)`
// reads the value of keys[k]. The strict reader has refused keys out of order or repeated, so
// a key that comes before the next expected one is unknown, and one after it means that the
// expected one is missing.
template <class Value>
void Checker::record(const Item& head, const std::string& where, std::initializer_list<const char*> keys,
                     Value value) {
  if (head.kind != Kind::kMap) refuse(where, "not a map");
  // Copied now, because reading the first key overwrites the item that head refers to.
  const std::uint64_t entries = head.argument;
  const std::string prefix = where == "the file" ? "" : where + ".";
  std::size_t expected = 0;
  for (std::uint64_t e = 0; e < entries; ++e) {
    const Item& key = next(where);
    if (key.kind != Kind::kText) refuse(where, "a key that is not a text string");
    // With "s" expected, "r" is unknown, while "y" means that "s" is missing. The size test must
    // stand first: once all the keys have been read, there is no expected key to compare with.
    if (expected == keys.size() || key_before(key.text, keys.begin()[expected]))
      refuse(where, "unknown key " + quoted(key.text));
    if (key.text != keys.begin()[expected])
      refuse(where, std::string("the key \"") + keys.begin()[expected] + "\" is missing");
    value(expected, prefix + keys.begin()[expected]);
    ++expected;
  }
  // The map ended early; surplus entries have already been refused in the loop.
  if (expected < keys.size())
    refuse(where, std::string("the key \"") + keys.begin()[expected] + "\" is missing");
}

std::string Checker::text(const std::string& where) {
  const Item& item = next(where);
  if (item.kind != Kind::kText) refuse(where, "not a text string");
  return item.text;
}

std::uint64_t Checker::integer(const std::string& where) {
  const Item& item = next(where);
  if (item.kind != Kind::kUnsigned) refuse(where, "not an unsigned integer");
  return item.argument;
}

double Checker::real(const std::string& where) {
  const Item& item = next(where);
  if (item.kind != Kind::kFloat) refuse(where, "not a floating-point number");
  return item.number;  // the strict reader refuses a float that is not finite
}

std::string Checker::decimal(const std::string& where) {
  std::string value = text(where);
  if (std::string fault = decimal_fault(value); !fault.empty()) refuse(where, fault);
  return value;
}

// Reserves nothing for the count, which is just the file's claim. Callers compare it with the size
// that the base demands before they allocate, or read the items one by one.
std::uint64_t Checker::array(const std::string& where) {
  const Item& item = next(where);
  if (item.kind != Kind::kArray) refuse(where, "not an array");
  return item.argument;
}

// Reads the head alone and returns the length. The content is still to come, and the caller's
// BitString draws it from the reader before another item is read.
std::uint64_t Checker::bytes(const std::string& where) {
  const Item& item = next(where);
  if (item.kind != Kind::kBytes) refuse(where, "not a byte string (a tree)");
  return item.argument;
}

Verdict Checker::run() {
  record(next("the file"), "the file",
         {"Q_D", "Q_E", "base", "tool", "format", "version", "d_blocks", "e_blocks", "tolerance",
          "proof_of_Q_D", "proof_of_Q_E"},
         [&](std::size_t key, const std::string& where) {
           switch (key) {
             case 0:
             case 1:
               record(next(where), where, {"lower", "upper"}, [&](std::size_t end, const std::string& field) {
                 // Maps the two keys and their ends to the order of ends_: Q_E.lower is key 1, end
                 // 0, and goes to index 2.
                 ends_[2 * key + end] = decimal(field);
               });
               break;
             case 2: file_base_ = integer(where); break;
             case 3:
               record(next(where), where, {"name", "version", "revision"},
                      [&](std::size_t, const std::string& field) { text(field); });
               break;
             case 4:
               if (text(where) != "quorvex enclosure certificate")
                 refuse(where, "not \"quorvex enclosure certificate\"");
               break;
             case 5:
               version_ = integer(where);
               // Thrown as soon as the number is known, since the keys that follow may be laid out
               // differently in another version.
               if (version_ != 2) throw OtherVersion{version_};
               break;
             case 6: d_blocks_ = integer(where); break;
             case 7: e_blocks_ = integer(where); break;
             case 8:
               decimal(where);
               // The tolerance is the last header key in the deterministic order, so the base, the
               // block counts and the four ends have all been read, and neither proof has begun.
               // Its own value is checked for form and not kept.
               header_check();
               break;
             case 9:
               record(next(where), where, {"classes", "witness", "residues"},
                      [&](std::size_t part, const std::string& field) {
                        // The classes sort before the residues, so the cell stores are complete
                        // when the first leaf looks for its cells.
                        if (part == 0) d_classes(field);
                        else if (part == 1) witness(field, true);
                        else residues(field);
                      });
               break;
             case 10:
               record(next(where), where, {"classes", "witness"}, [&](std::size_t part, const std::string& field) {
                 if (part == 0) e_classes(field);
                 else witness(field, false);
               });
               break;
           }
         });
  // Must precede the verdict: a fault at the very end of the file has to be thrown before a
  // recorded failure is reported.
  reader_.finish();
  witness_checks();

  Verdict verdict;
  verdict.base = a_;
  verdict.boxes = boxes_;
  for (int k = 2; k < kChecks; ++k)
    if (!failure_[k].empty()) {
      verdict.exit_code = 1;
      verdict.text = failure_[k];
      return verdict;
    }
  // Lower ends are rounded down and upper ends up, so the printed intervals contain those that
  // were checked.
  verdict.text = "Q_D in [" + twelve_digits(end_values_[0], false) + ", " + twelve_digits(end_values_[1], true) +
                 "], Q_E in [" + twelve_digits(end_values_[2], false) + ", " +
                 twelve_digits(end_values_[3], true) + "]";
  return verdict;
}

// The refusal of check 1 ends the reading: it is thrown as a Verdict.
void Checker::header_check() {
  auto refused = [](std::string text) {
    Verdict v;
    v.exit_code = 1;
    v.text = std::move(text);
    throw v;
  };
  // The range is tested on the unsigned value, before the cast to slong and before a_ sizes the
  // tables below.
  if (file_base_ < 1 || file_base_ > static_cast<std::uint64_t>(kMaxBase))
    refused(format("header: base a = %llu is not in 1..%ld", static_cast<unsigned long long>(file_base_), kMaxBase));
  a_ = static_cast<slong>(file_base_);
  set_base(base_, a_);
  if (d_blocks_ != static_cast<std::uint64_t>(base_.d_blocks) ||
      e_blocks_ != static_cast<std::uint64_t>(base_.e_blocks))
    refused(format("header: d_blocks = %llu and e_blocks = %llu, but at a = %ld N_D = %ld and N_E = %ld",
                   static_cast<unsigned long long>(d_blocks_), static_cast<unsigned long long>(e_blocks_), a_,
                   base_.d_blocks, base_.e_blocks));
  for (int k = 0; k < 4; ++k) set_decimal(end_values_[k], ends_[k]);
  // Compared as exact rationals, not as text: 1.5 and 1.50 are equal, and equal ends are accepted.
  if (fmpq_cmp(end_values_[0], end_values_[1]) > 0)
    refused("header: Q_D.lower = " + ends_[0] + " exceeds Q_D.upper = " + ends_[1]);
  if (fmpq_cmp(end_values_[2], end_values_[3]) > 0)
    refused("header: Q_E.lower = " + ends_[2] + " exceeds Q_E.upper = " + ends_[3]);
  arb_set_fmpq(upper_d_, end_values_[1], kPrecision);
  stores_.resize(static_cast<std::size_t>(a_));
  listed_.assign(static_cast<std::size_t>(a_), 0);
  class_bound_.assign(static_cast<std::size_t>(a_), 0);
}

// Check 3, streaming: the cells of class m in preorder, with a stack of the live boxes of the
// cells on the path from the root; each cell's boxes join a batch whose bounds are computed in
// parallel, and the cells of a batch are then checked in order.
void Checker::d_classes(const std::string& where) {
  const std::uint64_t count = array(where);
  if (count != static_cast<std::uint64_t>(a_))
    refuse(where, format("%llu trees, not a = %ld", static_cast<unsigned long long>(count), a_));
  for (slong m = 0; m < a_; ++m) {
    const std::string place = at(where, static_cast<std::size_t>(m));
    BitString bits(reader_, bytes(place), place);
    class_ = m;
    sigma_tree(m, bits);
    bits.finish();
    // The rest of the batch belongs to class m and has to be checked before class_ moves on.
    flush_cells();
  }
}

// Reads one class without recursion. For each cell the bits hold the trees of its boxes, then two
// bits telling whether the lower and the upper child follow; the lower child's whole subtree comes
// first. The children of index i have indices 2i and 2i + 1, so the upper child of the root has
// index 1 and its own children 2 and 3. A cell may have one child or none.
void Checker::sigma_tree(slong m, BitString& bits) {
  struct Frame {
    Cell cell;
    std::vector<Box> live;
    bool upper = false;  // the upper child is present and not read yet
  };
  std::vector<Frame> path;
  // The sum of live.size() over the frames of path, kept as frames come and go. It is what bounds
  // the memory of the stack.
  std::uint64_t path_live = 0;
  Cell cell{0, 0};
  for (;;) {
    if (++cells_total_ > limits::kMaxCells)
      bits.refuse("more than " + std::to_string(limits::kMaxCells) + " cells");
    Pending pending;
    pending.cell = cell;
    pending.first = boxes_of_.size();
    pending.slot = stores_[static_cast<std::size_t>(m)].add(cell);
    Frame frame;
    frame.cell = cell;
    std::uint64_t in_cell = 0;
    // Takes a finished box of the cell being read. The cell joins pending_ after its boxes, so the
    // present size of pending_ is the index it will have.
    const auto final = [&](Box box, bool live) {
      boxes_of_.push_back(box);
      live_.push_back(live);
      owner_.push_back(static_cast<std::uint32_t>(pending_.size()));
      if (live) frame.live.push_back(box);
    };
    // The root starts from the whole range of u; a child starts from the boxes its parent kept
    // live and splits them further. Boxes that the parent dropped are not read again below it.
    if (path.empty()) {
      in_cell = read_tree(bits, Box{0, 0}, true, limits::kMaxBoxDepth, limits::kMaxCellBoxes, "u-tree", final);
    } else {
      // The trees of one cell share one allowance, so each is given what the earlier ones left of
      // kMaxCellBoxes.
      for (const Box& parent : path.back().live)
        in_cell += read_tree(bits, parent, true, limits::kMaxBoxDepth, limits::kMaxCellBoxes - in_cell, "u-tree",
                             final);
    }
    pending.count = boxes_of_.size() - pending.first;
    boxes_ += in_cell;
    pending_.push_back(pending);
    path_live += frame.live.size();
    if (path_live > limits::kMaxPathLiveBoxes)
      bits.refuse("more than " + std::to_string(limits::kMaxPathLiveBoxes) + " live boxes on one path of cells");
    // Both child bits are read before going down, because the lower subtree stands between them
    // and the upper child. The upper bit waits in the frame until then.
    const bool lower = bits.next();
    frame.upper = bits.next();
    if ((lower || frame.upper) && cell.depth == limits::kMaxCellDepth)
      bits.refuse("a cell of depth " + std::to_string(limits::kMaxCellDepth) + " with a child");
    path.push_back(std::move(frame));
    // A batch of 2^14 boxes, or of 2^14 cells: cells without boxes cost their entry alone.
    if (boxes_of_.size() >= (std::size_t{1} << 14) || pending_.size() >= (std::size_t{1} << 14))
      flush_cells();
    if (lower) {
      cell = Cell{path.back().cell.depth + 1, path.back().cell.index << 1};
      continue;
    }
    // Up to the nearest cell whose upper child is still to come.
    for (;;) {
      // Clearing the flag before going down means that the next return to this frame removes it.
      // For a root with two childless children, the lower one is popped, the upper one is read,
      // then both it and the root are popped and the walk ends.
      if (path.back().upper) {
        path.back().upper = false;
        cell = Cell{path.back().cell.depth + 1, path.back().cell.index << 1 | 1};
        break;
      }
      path_live -= path.back().live.size();
      path.pop_back();
      if (path.empty()) return;
    }
  }
}

// Computes the batch's bounds in parallel, then checks its cells in reading order and stores their
// chord ends for check 4. When check 2 or 3 has already failed, nothing is computed, but the batch
// is still emptied.
void Checker::flush_cells() {
  const std::size_t n = boxes_of_.size();
  std::vector<DBoxBound> bounds(failed_before(3) ? 0 : n);
  if (!bounds.empty()) {
#pragma omp parallel for schedule(dynamic, 16)
    // An iteration writes bounds[b] and nothing else that is shared, so no lock is needed and the
    // result does not depend on the number of threads.
    for (std::size_t b = 0; b < n; ++b)
      bounds[b] = d_box_bound(base_, class_, pending_[owner_[b]].cell, boxes_of_[b]);
    CellStore& store = stores_[static_cast<std::size_t>(class_)];
    for (const Pending& p : pending_) {
      double floor = 0, v0 = 0, v1 = 0;
      const std::size_t bad = check_cell(&bounds[p.first], &live_[p.first], p.count, floor, v0, v1);
      store[p.slot].v0 = v0;
      store[p.slot].v1 = v1;
      if (bad > p.count) continue;
      std::string text = format("D class m = %ld, cell of depth %u, index %llu, sigma %s: ", class_,
                                p.cell.depth, static_cast<unsigned long long>(p.cell.index),
                                interval_text(p.cell.depth, p.cell.index).c_str());
      if (bad == p.count) {
        text += format("no live box among its %zu boxes", p.count);
      } else {
        // The index returned by check_cell counts within the cell; first turns it into an index of
        // the batch.
        const Box& box = boxes_of_[p.first + bad];
        const DBoxBound& bound = bounds[p.first + bad];
        text += format("box %zu, u %s (depth %u), is dropped, but its bound max(l(-R), l(R)) = %.17g "
                       "(l(-R) <= %.17g, l(R) <= %.17g) is not below the cell's floor F = %.17g",
                       bad, interval_text(box.depth, box.index).c_str(), box.depth,
                       std::max(bound.minus, bound.plus), bound.minus, bound.plus, floor);
      }
      fail(3, std::move(text));
      // The rest of the batch keeps the infinite values set by CellStore::add. They are not used,
      // since check 4 does no work once check 3 has failed.
      break;
    }
  }
  // first and owner_ count from the start of the batch, so the four lists must be emptied
  // together.
  pending_.clear();
  boxes_of_.clear();
  live_.clear();
  owner_.clear();
}

void Checker::witness(const std::string& where, bool d) {
  const int w = d ? 0 : 1;
  const auto values = [&](const std::string& field) {
    const std::uint64_t count = array(field);
    const std::uint64_t blocks = static_cast<std::uint64_t>(d ? base_.d_blocks : base_.e_blocks);
    // Comes before the resize, so that memory is taken for the number of blocks and not for
    // whatever count the file states.
    if (count != blocks)
      refuse(field, format("%llu values, not %s = %llu", static_cast<unsigned long long>(count),
                           d ? "N_D" : "N_E", static_cast<unsigned long long>(blocks)));
    witness_y_[w].resize(static_cast<std::size_t>(count));
    for (std::uint64_t n = 0; n < count; ++n) witness_y_[w][n] = real(at(field, static_cast<std::size_t>(n)));
  };
  if (d) {
    record(next(where), where, {"q", "s", "y"}, [&](std::size_t key, const std::string& field) {
      if (key == 0) witness_q_[0] = integer(field);
      else if (key == 1) witness_s_ = real(field);
      else values(field);
    });
  } else {
    record(next(where), where, {"q", "y"}, [&](std::size_t key, const std::string& field) {
      if (key == 0) witness_q_[1] = integer(field);
      else values(field);
    });
  }
}

// Check 2 as the residues come, and check 4 on each leaf of their s-trees, in batches whose
// leaves are checked in parallel.
void Checker::residues(const std::string& where) {
  const std::uint64_t count = array(where);
  for (std::uint64_t r = 0; r < count; ++r) {
    const std::string place = at(where, static_cast<std::size_t>(r));
    record(next(place), place, {"q", "tree"}, [&](std::size_t key, const std::string& field) {
      if (key == 0) {
        const std::uint64_t q = integer(field);
        // These failures are recorded and the residue's tree is still read, so that its layout is
        // checked. last_q_ moves for accepted residues alone: after 3, both a 1 and a 2 are
        // reported against 3.
        if (q >= static_cast<std::uint64_t>(a_)) {
          fail(2, format("residues: q = %llu is not below a = %ld", static_cast<unsigned long long>(q), a_));
        } else if (static_cast<long>(q) == last_q_) {
          fail(2, format("residues: q = %llu is listed twice", static_cast<unsigned long long>(q)));
        } else if (static_cast<long>(q) < last_q_) {
          fail(2, format("residues: q = %llu comes after q = %ld (the residues are listed in increasing q)",
                         static_cast<unsigned long long>(q), last_q_));
        } else {
          listed_[static_cast<std::size_t>(q)] = 1;
          last_q_ = static_cast<long>(q);
        }
        // Keeps q_ below a even for a q refused above, whose tree is read all the same.
        q_ = static_cast<slong>(q % static_cast<std::uint64_t>(a_));
        return;
      }
      BitString bits(reader_, bytes(field), field);
      leaf_count_ = 0;
      // No limit on the number of leaves is needed here: they are flushed in batches of 4096, so
      // memory does not grow with the tree.
      read_tree(bits, Box{0, 0}, false, limits::kMaxLeafDepth, std::numeric_limits<std::uint64_t>::max(), "s-tree",
                [&](Box leaf, bool) {
                  // A leaf is checked against cells one level less deep than itself, so a leaf of
                  // depth 0 would have no cells to use.
                  if (leaf.depth < 2)
                    bits.refuse("a leaf of depth " + std::to_string(leaf.depth) + " (every leaf has depth at least 2)");
                  leaves_.push_back(leaf);
                  leaf_numbers_.push_back(leaf_count_++);
                  if (leaves_.size() >= 4096) flush_leaves();
                });
      bits.finish();
      // check_leaf takes q_ for the whole batch, so no leaf may be carried over to the next
      // residue.
      flush_leaves();
    });
  }
  // A residue is covered when it or its mirror is listed. This can be decided only after the last
  // residue has been read; an empty list fails at q = 0.
  for (slong p = 0; p < a_; ++p)
    if (!listed_[static_cast<std::size_t>(p)] && !listed_[static_cast<std::size_t>(mirror_residue(base_, p))]) {
      fail(2, format("residues: neither q = %ld nor its mirror mu(q) = %ld is listed", p, mirror_residue(base_, p)));
      break;
    }
}

void Checker::flush_leaves() {
  const std::size_t n = leaves_.size();
  if (n > 0 && !failed_before(4)) {
    std::vector<std::string> why(n);
#pragma omp parallel for schedule(dynamic, 4)
    for (std::size_t l = 0; l < n; ++l) why[l] = check_leaf(base_, stores_, upper_d_, ends_[1], q_, leaves_[l]);
    // The texts are gathered per leaf and searched in order, so the leaf reported is the first one
    // of the batch, whichever thread finished first.
    for (std::size_t l = 0; l < n; ++l)
      if (!why[l].empty()) {
        fail(4, format("D residue q = %ld, leaf %llu, s %s (depth %u): ", q_,
                       static_cast<unsigned long long>(leaf_numbers_[l]),
                       interval_text(leaves_[l].depth, leaves_[l].index).c_str(), leaves_[l].depth) +
                    why[l]);
        break;
      }
  }
  leaves_.clear();
  leaf_numbers_.clear();
}

// Check 5: the bound of every box of each class, C_m the largest, then the sums.
void Checker::e_classes(const std::string& where) {
  const std::uint64_t count = array(where);
  if (count != static_cast<std::uint64_t>(a_))
    refuse(where, format("%llu trees, not a = %ld", static_cast<unsigned long long>(count), a_));
  std::vector<Box> boxes;
  for (slong m = 0; m < a_; ++m) {
    const std::string place = at(where, static_cast<std::size_t>(m));
    BitString bits(reader_, bytes(place), place);
    boxes.clear();
    boxes_ += read_tree(bits, Box{0, 0}, false, limits::kMaxBoxDepth, limits::kMaxCellBoxes, "u-tree",
                        [&](Box box, bool) { boxes.push_back(box); });
    bits.finish();
    // The tree has been read and its boxes counted; once an earlier check has failed, just the
    // bounds are left out.
    if (failed_before(5)) continue;
    const std::size_t n = boxes.size();
    std::vector<double> kappa(n);
#pragma omp parallel for schedule(dynamic, 16)
    for (std::size_t b = 0; b < n; ++b) kappa[b] = e_box_bound(base_, m, boxes[b]);
    class_bound_[static_cast<std::size_t>(m)] = *std::max_element(kappa.begin(), kappa.end());
  }
  if (failed_before(5)) return;
  Real upper, sum, term;
  arb_set_fmpq(upper, end_values_[3], kPrecision);
  for (slong q = 0; q < a_; ++q) {
    arb_zero(sum);
    for (slong n = 0; n < base_.e_blocks; ++n) {
      // Block n of residue q belongs to class (n + q) mod a. With a = 3 and q = 2, blocks 0, 1, 2,
      // 3 take classes 2, 0, 1, 2, so a class counts once for each block that falls to it.
      arb_set_d(term, class_bound_[static_cast<std::size_t>((n + q) % a_)]);
      arb_add(sum, sum, term, kPrecision);
    }
    // Negated so that a sum whose ball overlaps the upper end counts as a failure: the claim must
    // be certain.
    if (!arb_le(sum, upper)) {
      fail(5, format("E sum for q = %ld: the sum over the blocks of the bound C_m of each block's class is ", q) +
                  ball_text(sum) + ", above Q_E.upper = " + ends_[3]);
      return;
    }
  }
}

// Check 6: where the witnesses lie, exactly, and their sums, in balls.
void Checker::witness_checks() {
  if (failed_before(6)) return;
  Dyadic scaled;
  for (const bool d : {true, false}) {
    const int w = d ? 0 : 1;
    const char* name = d ? "D witness" : "E witness";
    const std::uint64_t q = witness_q_[w];
    if (q >= static_cast<std::uint64_t>(base_.a))
      return fail(6, format("%s: q = %llu is not below a = %ld", name, static_cast<unsigned long long>(q), a_));
    if (d && !(witness_s_ >= 0 && witness_s_ <= 1))
      return fail(6, format("D witness: s = %.17g is not in [0, 1]", witness_s_));
    const std::vector<double>& y = witness_y_[w];
    for (std::size_t n = 0; n < y.size(); ++n) {
      // The product is exact, so a point on a block's edge is judged rightly. With a = 3, the
      // double nearest to 1/3 lies just below it, and for block 1 it is refused; multiplied in
      // doubles, it would round to 1 and pass.
      arf_set_d(scaled, y[n]);
      arf_mul_si(scaled, scaled, a_, ARF_PREC_EXACT, ARF_RND_DOWN);  // exact
      if (arf_cmp_si(scaled, static_cast<slong>(n)) < 0 || arf_cmp_si(scaled, static_cast<slong>(n) + 1) > 0)
        return fail(6, format("%s: y_%zu = %.17g is not in block %zu (n <= a y_n <= n + 1)", name, n, y[n], n));
    }
    Real sum, lower;
    const slong wq = static_cast<slong>(q);
    for (std::size_t n = 0; n < y.size(); ++n) {
      if (d) add_d_value(sum, base_, wq, witness_s_, y[n]);
      else add_e_value(sum, base_, wq, y[n]);
    }
    arb_set_fmpq(lower, end_values_[d ? 0 : 2], kPrecision);
    // The direction is opposite to checks 4 and 5: a witness must certainly reach the lower end,
    // so here too an overlap is a failure.
    if (!arb_ge(sum, lower))
      return fail(6, std::string(name) + ": the sum of " + (d ? "|D~(s, y_n; q)|" : "|P(y_n + q/a)|") +
                         format(" at q = %ld", wq) + (d ? format(", s = %.17g", witness_s_) : "") + " is " +
                         ball_text(sum) + ", which does not reach " + (d ? "Q_D" : "Q_E") +
                         ".lower = " + ends_[d ? 0 : 2]);
  }
}

}  // namespace

// Cells must be added in ascending order of cell_key, because find halves the range. Entries live
// in chunks of fixed size, so a new chunk leaves the old entries where they are.
std::size_t CellStore::add(Cell cell) {
  if ((size_ & kMask) == 0) chunks_.emplace_back(new Entry[kMask + 1]);
  Entry& entry = (*this)[size_];
  entry.key = cell_key(cell);
  // Stands until flush_cells stores the real ends. A cell that was never evaluated therefore
  // cannot bring a sum below Q_D.upper.
  entry.v0 = entry.v1 = INFINITY;
  return size_++;
}

const CellStore::Entry* CellStore::find(Cell cell) const {
  const std::uint64_t key = cell_key(cell);
  std::size_t low = 0, high = size_;  // the first entry with a key >= key lies in [low, high]
  // With keys 2, 5, 9 and key 5, the range [0, 3] shrinks to [0, 1] and then to [1, 1], which is
  // the entry. With key 10 it ends at 3, the size, and nothing is found.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (chunks_[middle >> kShift][middle & kMask].key < key) low = middle + 1;
    else high = middle;
  }
  if (low == size_) return nullptr;
  const Entry& entry = chunks_[low >> kShift][low & kMask];
  // The search stops at the first key not below the wanted one, which may be a greater key when
  // the cell is absent.
  return entry.key == key ? &entry : nullptr;
}

// Returns count + 1 when the cell passes, count when no box is live, and otherwise the index of
// the first dropped box that should have been kept. For three boxes, 4 is a pass, 3 means none
// live, and 0 to 2 name a box. On a refusal v0 and v1 may cover just the boxes before it.
std::size_t check_cell(const DBoxBound* bounds, const char* live, std::size_t count, double& floor, double& v0,
                       double& v1) {
  floor = 0;
  // Needs a loop of its own: a later box can raise the floor that an earlier dropped box is
  // measured against. Dropped boxes contribute to it as well.
  for (std::size_t b = 0; b < count; ++b) floor = std::max(floor, bounds[b].floor);
  v0 = v1 = 0;
  bool any_live = false;
  for (std::size_t b = 0; b < count; ++b) {
    if (live[b]) {
      any_live = true;
      // The chord ends cover the live boxes alone; a dropped box must lie strictly below the
      // floor. With a floor of 0.8, bounds of 0.6 and 0.7 may be dropped, but 0.6 and 0.8 may not.
      v0 = std::max(v0, bounds[b].minus);
      v1 = std::max(v1, bounds[b].plus);
    } else if (!(std::max(bounds[b].minus, bounds[b].plus) < floor)) {
      return b;
    }
  }
  return any_live ? count + 1 : count;
}

// Bounds the sum over the blocks on one leaf, returning an empty string on success. For each block
// it finds the class's cell around the leaf's middle and evaluates the cell's chord at both ends
// of the leaf. A chord is a straight line, so the sums at the two ends bound those in between. The
// function changes no shared state, which lets flush_leaves run it in parallel.
std::string check_leaf(const Base& base, const std::vector<CellStore>& classes, const arb_t upper,
                       const std::string& upper_text, slong q, Box leaf) {
  const slong a = base.a;
  const unsigned j = leaf.depth - 1;  // the cells' depth
  const std::uint64_t cells = std::uint64_t{1} << j;
  Real sum[2], t, value[2], best[2], fraction, slope, start, quarter;
  Dyadic end;
  for (slong n = 0; n < base.d_blocks; ++n) {
    const slong m = (n + q) % a;
    // t = (s_mid + phi_n) 2^j, with s_mid = (2i + 1) 2^-(j + 2): the cell of index g mod 2^j
    // contains s_mid + phi_n when g <= t < g + 1.
    arb_mul_2exp_si(t, base.phase + n, static_cast<slong>(j));
    arb_set_ui(value[0], 2 * leaf.index + 1);
    arb_mul_2exp_si(value[0], value[0], -2);
    arb_add(t, t, value[0], kPrecision);
    // The ball around t may straddle a whole number, so both of its ends are rounded down. A ball
    // from 2.9999 to 3.0001 gives the candidates 2 and 3; one inside a cell gives the same number
    // twice.
    arb_get_lbound_arf(end, t, kPrecision);
    arf_floor(end, end);
    const std::uint64_t low = static_cast<std::uint64_t>(arf_get_si(end, ARF_RND_FLOOR));
    arb_get_ubound_arf(end, t, kPrecision);
    arf_floor(end, end);
    const std::uint64_t high = static_cast<std::uint64_t>(arf_get_si(end, ARF_RND_FLOOR));
    if (high > low + 1)
      return format("block %ld: the cell that s_mid + phi_n lies in is not decided", n);
    bool found = false;
    for (std::uint64_t g = low; g <= high; ++g) {
      // The remainder wraps past the end of the unit interval: at j = 2, g = 5 means the cell of
      // index 1. When two candidates exist, one present cell is enough, because the chord spans
      // twice the cell's width and still covers the leaf.
      const CellStore::Entry* entry = classes[static_cast<std::size_t>(m)].find(Cell{j, g % cells});
      if (!entry) continue;
      // The chord v0 + (v1 - v0)(sigma_e - c + R)/(2R) at sigma_e = s_e + phi_n - g div 2^j,
      // where (sigma_e - c + R)/(2R) = (t -+ 1/4 - g + 1/2)/2.
      arb_set_d(start, entry->v0);
      arb_set_d(slope, entry->v1);
      arb_sub(slope, slope, start, kPrecision);  // exact: two doubles
      // End 0 of the leaf is a quarter of a cell below the middle and end 1 a quarter above. For a
      // leaf of depth 3 and index 5 with phase 0, t = 11/4 and g = 2, so the fractions are (0.75 +
      // 0.25)/2 = 0.5 and (0.75 + 0.75)/2 = 0.75.
      for (int e = 0; e < 2; ++e) {
        arb_sub_ui(fraction, t, g, kPrecision);
        arb_set_d(quarter, e == 0 ? 0.25 : 0.75);
        arb_add(fraction, fraction, quarter, kPrecision);
        arb_mul_2exp_si(fraction, fraction, -1);
        arb_mul(value[e], slope, fraction, kPrecision);
        arb_add(value[e], value[e], start, kPrecision);
        // With two candidate cells present, the larger value is taken at each end, whichever of
        // them really holds the middle.
        if (found) arb_max(best[e], best[e], value[e], kPrecision);
        else arb_set(best[e], value[e]);
      }
      found = true;
    }
    if (!found)
      return format("block %ld (class m = %ld) needs the cell of depth %u, index %llu, sigma %s, which is not present",
                    n, m, j, static_cast<unsigned long long>(low % cells), interval_text(j, low % cells).c_str());
    arb_add(sum[0], sum[0], best[0], kPrecision);
    arb_add(sum[1], sum[1], best[1], kPrecision);
  }
  for (int end = 0; end < 2; ++end)
    if (!arb_le(sum[end], upper))
      return format("the sum over the blocks of the cells' values at s%d is ", end) + ball_text(sum[end]) +
             ", above Q_D.upper = " + upper_text;
  return "";
}

// Turns the two early stops of run() into verdicts. A FormatError is not caught here and reaches
// the caller.
Verdict check_certificate(ByteSource& source) {
  Checker checker(source);
  try {
    return checker.run();
  } catch (const Verdict& stopped) {
    return stopped;
  } catch (const OtherVersion& other) {
    Verdict v;
    v.exit_code = 2;
    // The cap of 2^30 makes the number fit a long of 32 bits as well.
    v.version = static_cast<long>(std::min<std::uint64_t>(other.version, 1L << 30));
    return v;
  }
}

// Finds the version without checking the rest of the layout. It reads the top-level entries until
// the key "version" and returns its value, or -1 when the root is not a map, the key is absent,
// its value is not an unsigned integer, or the bytes fail before it is reached.
long stated_version(ByteSource& source) {
  try {
    Reader reader(source, Mode::kLax);
    const Item& root = reader.next();
    if (root.kind != Kind::kMap) return -1;
    const std::uint64_t entries = root.argument;  // the reader's next item replaces root's fields
    for (std::uint64_t e = 0; e < entries; ++e) {
      const Item& key = reader.next();
      // Decided before the value is read, since that read replaces the key's text.
      const bool version = key.kind == Kind::kText && key.text == "version";
      const Item& value = reader.next();
      if (version) return value.kind == Kind::kUnsigned ? static_cast<long>(std::min<std::uint64_t>(value.argument, 1L << 30)) : -1;
      // Passes over whatever the value still holds, such as the content of a nested map, so that
      // the next item is again a key of the root.
      reader.skip();
    }
  } catch (const FormatError&) {
  }
  return -1;
}

}  // namespace verify
