// The ranks of a run on MPI (docs/distributed.md). Rank 0 keeps one thread for all its MPI
// calls, the dispatcher, which deals cell tasks to the other ranks on demand, receives their
// cells and exchanges heartbeats with them for the whole run; its other threads run the search
// and build their own share of each depth's cells. Every other rank likewise keeps one thread
// for MPI and builds with the rest. MPI is started at MPI_THREAD_SERIALIZED: in each process
// one thread at a time calls it (the main thread before and after the dispatcher lives).
#include <mpi.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "certified/proof_environment.h"
#include "base/digit_base.h"
#include "dist/byte_stream.h"
#include "dist/cell_wire.h"
#include "dist/ranks.h"

namespace quorvex {

namespace {

using Clock = std::chrono::steady_clock;

// The kinds of message, as MPI tags. Rank 0 sends tasks, heartbeats and the end; the others
// send their start, cells and heartbeats.
enum Tag : int { tagHello = 1, tagTask = 2, tagCell = 3, tagBeat = 4, tagQuit = 5 };

// Heartbeats go out every second; a rank silent for longer than the timeout is taken for lost.
constexpr double beatSeconds = 1.0;
constexpr double defaultTimeoutSeconds = 60.0;

struct World {
  int rank = 0, size = 1, localSize = 1;
  bool mpi = false;
  double timeout = defaultTimeoutSeconds;
} world;

double fSecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string fHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

// Ends every rank of the run: the message on standard error, then MPI_Abort with the code.
[[noreturn]] void fAbortRun(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, rankLostExitCode);
  std::_Exit(rankLostExitCode);
}

std::string fLostText(const std::string& who, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", seconds);
  return who + " has sent nothing for " + text +
         " s: it died, or its machine or the network stopped. The run ends here (exit code " +
         std::to_string(rankLostExitCode) +
         "); the last checkpoint written is whole, and --resume goes on from it.";
}

// Non-blocking sends whose bytes are kept until MPI has sent them.
class Outbox {
 public:
  void send(int to, int tag, std::string bytes) {
    sends_.emplace_back();
    Pending& pending = sends_.back();
    pending.bytes = std::move(bytes);
    MPI_Isend(pending.bytes.data(), static_cast<int>(pending.bytes.size()), MPI_BYTE, to, tag,
              MPI_COMM_WORLD, &pending.request);
  }
  // Forgets the sends that have completed; true when any had.
  bool progress() {
    bool any = false;
    for (auto it = sends_.begin(); it != sends_.end();) {
      int done = 0;
      MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
      if (done != 0) {
        it = sends_.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    return any;
  }
  // Waits for the sends to complete, at most `seconds`.
  void drain(double seconds) {
    const auto start = Clock::now();
    while (!sends_.empty() && fSecondsSince(start) < seconds) {
      if (!progress()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  struct Pending {
    MPI_Request request;
    std::string bytes;
  };
  std::list<Pending> sends_;
};

// A message received: its sender, its kind and its bytes.
struct Message {
  int from = 0, tag = 0;
  std::string bytes;
};

bool fReceive(int from, Message& message) {
  int flag = 0;
  MPI_Message handle;
  MPI_Status status;
  MPI_Improbe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &handle, &status);
  if (flag == 0) return false;
  int count = 0;
  MPI_Get_count(&status, MPI_BYTE, &count);
  message.from = status.MPI_SOURCE;
  message.tag = status.MPI_TAG;
  message.bytes.assign(static_cast<std::size_t>(count), '\0');
  MPI_Mrecv(message.bytes.data(), count, MPI_BYTE, &handle, MPI_STATUS_IGNORE);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rank 0.

// The cells of one depth being built: the tasks in the order they are dealt (the most boxes
// first, so that no long task starts last), how many are dealt and how many are back.
struct Batch {
  std::uint64_t serial = 0;
  unsigned a = 0;
  double yFloor = 0.0;
  bool keepBoxes = false;
  const std::vector<CellTask>* tasks = nullptr;
  std::vector<ClassCell>* cells = nullptr;
  std::vector<std::size_t> order;
  std::size_t next = 0, done = 0;
};

struct Worker {
  bool started = false;
  unsigned threads = 0;
  std::string host, problem;
  std::size_t outstanding = 0;
  Clock::time_point heard = Clock::now();
};

class Dispatcher {
 public:
  Dispatcher() : workers_(static_cast<std::size_t>(world.size)) {
    traffic_.cellsByRank.assign(static_cast<std::size_t>(world.size), 0);
    thread_ = std::thread([this] { run(); });
  }

  // Every other rank has said that it serves, or why it cannot.
  std::string problem() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] {
      return std::all_of(workers_.begin() + 1, workers_.end(),
                         [](const Worker& w) { return w.started; });
    });
    for (int r = 1; r < world.size; ++r) {
      const Worker& w = workers_[static_cast<std::size_t>(r)];
      if (!w.problem.empty())
        return "Rank " + std::to_string(r) + " (on " + w.host + ") cannot build cells: " +
               w.problem;
    }
    return "";
  }

  void build(unsigned a, const std::vector<CellTask>& tasks, double yFloor, bool keepBoxes,
             std::vector<ClassCell>& cells, unsigned threads) {
    Batch batch;
    batch.a = a;
    batch.yFloor = yFloor;
    batch.keepBoxes = keepBoxes;
    batch.tasks = &tasks;
    batch.cells = &cells;
    batch.order.resize(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) batch.order[i] = i;
    std::stable_sort(batch.order.begin(), batch.order.end(), [&](std::size_t x, std::size_t y) {
      return tasks[x].start.size() > tasks[y].start.size();
    });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.serial = ++serial_;
      batch_ = &batch;
      localThreads_ = threads;
    }
    // This rank's share: its threads take the next task as the dispatcher does for the others.
#pragma omp parallel num_threads(threads)
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (batch.next == batch.order.size()) break;
        i = batch.order[batch.next++];
      }
      fBuildCell(a, cells[i], tasks[i].start, yFloor, keepBoxes);
      fKeepOnlyProofBits(cells[i]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++batch.done;
        ++traffic_.cellsByRank[0];
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return batch.done == batch.order.size(); });
    batch_ = nullptr;
  }

  RankTraffic traffic() {
    std::lock_guard<std::mutex> lock(mutex_);
    return traffic_;
  }

  // Tells every other rank to end, and stops the dispatcher.
  void end() {
    ending_ = true;
    thread_.join();
  }

 private:
  void run() {
    Outbox outbox;
    auto lastBeat = Clock::now(), lastTurn = Clock::now();
    while (!ending_) {
      // A pause of this thread itself (the process stopped, the machine suspended) is no
      // silence of the others: their clocks start again.
      if (fSecondsSince(lastTurn) > beatSeconds) forgive();
      lastTurn = Clock::now();
      bool busy = outbox.progress();
      Message message;
      while (fReceive(MPI_ANY_SOURCE, message)) {
        busy = true;
        take(message);
      }
      deal(outbox);
      if (fSecondsSince(lastBeat) >= beatSeconds) {
        for (int r = 1; r < world.size; ++r) outbox.send(r, tagBeat, "");
        lastBeat = Clock::now();
        checkSilence();
      }
      if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int r = 1; r < world.size; ++r) outbox.send(r, tagQuit, "");
    outbox.drain(10.0);
  }

  void take(const Message& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    Worker& worker = workers_[static_cast<std::size_t>(message.from)];
    worker.heard = Clock::now();
    ++traffic_.messages;
    ByteReader in(message.bytes.data(), message.bytes.size());
    if (message.tag == tagHello) {
      worker.threads = in.u32();
      worker.host = in.text(256);
      worker.problem = in.text(4096);
      if (in.failed()) fAbortRun("Rank " + std::to_string(message.from) + " sent a damaged start.");
      worker.started = true;
      changed_.notify_all();
    } else if (message.tag == tagCell) {
      traffic_.bytesReceived += message.bytes.size();
      const std::uint64_t serial = in.u64();
      const std::uint32_t position = in.u32();
      Batch* batch = batch_;
      if (batch == nullptr || serial != batch->serial || position >= batch->tasks->size())
        fAbortRun("Rank " + std::to_string(message.from) + " sent a cell of no task dealt.");
      ClassCell& cell = (*batch->cells)[position];
      const CellTask& task = (*batch->tasks)[position];
      if (!fReadCell(in, batch->a, cell) || in.left() != 0 || cell.m != task.m ||
          cell.depth != task.depth || cell.index != task.index)
        fAbortRun("Rank " + std::to_string(message.from) + " sent a damaged cell.");
      --worker.outstanding;
      ++batch->done;
      ++traffic_.cellsByRank[static_cast<std::size_t>(message.from)];
      changed_.notify_all();
    }
  }

  // Hands each rank tasks while it holds fewer than twice its threads: one to build in each
  // thread and one waiting, so that no thread waits for the next task to arrive. Near the end of
  // a depth, when fewer tasks are left than twice the threads of all ranks, only one per
  // thread: a task waiting on one rank would leave the threads of another idle.
  void deal(Outbox& outbox) {
    std::lock_guard<std::mutex> lock(mutex_);
    Batch* batch = batch_;
    if (batch == nullptr) return;
    std::size_t allThreads = localThreads_;
    for (int r = 1; r < world.size; ++r) allThreads += workers_[static_cast<std::size_t>(r)].threads;
    for (int r = 1; r < world.size; ++r) {
      Worker& worker = workers_[static_cast<std::size_t>(r)];
      if (!worker.started || !worker.problem.empty()) continue;
      const std::size_t threads = std::max(1u, worker.threads);
      const std::size_t left = batch->order.size() - batch->next;
      const std::size_t window = left >= 2 * allThreads ? 2 * threads : threads;
      while (worker.outstanding < window && batch->next < batch->order.size()) {
        const std::size_t i = batch->order[batch->next++];
        ByteWriter out;
        out.u64(batch->serial);
        out.u32(static_cast<std::uint32_t>(i));
        out.u32(batch->a);
        out.f64(batch->yFloor);
        out.u8(batch->keepBoxes ? 1 : 0);
        fWriteTask(out, (*batch->tasks)[i]);
        traffic_.bytesSent += out.bytes().size();
        ++traffic_.tasksSent;
        ++traffic_.messages;
        outbox.send(r, tagTask, std::move(out.bytes()));
        ++worker.outstanding;
      }
    }
  }

  void forgive() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Worker& worker : workers_) worker.heard = Clock::now();
  }

  void checkSilence() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r = 1; r < world.size; ++r) {
      const Worker& worker = workers_[static_cast<std::size_t>(r)];
      const double silent = fSecondsSince(worker.heard);
      if (silent > world.timeout)
        fAbortRun(fLostText("Rank " + std::to_string(r) + " of " + std::to_string(world.size) +
                                (worker.started ? " (on " + worker.host + ")" : " (never started)"),
                            silent));
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Worker> workers_;
  Batch* batch_ = nullptr;
  std::size_t localThreads_ = 1;
  std::uint64_t serial_ = 0;
  RankTraffic traffic_;
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

std::unique_ptr<Dispatcher> dispatcher;

// ---------------------------------------------------------------------------------------------
// The other ranks.

struct Job {
  std::uint64_t serial = 0;
  std::uint32_t position = 0;
  unsigned a = 0;
  double yFloor = 0.0;
  bool keepBoxes = false;
  CellTask task;
};

class Server {
 public:
  explicit Server(unsigned threads) : threads_(threads) {}

  int serve() {
    const std::string environment = fProofEnvironmentProblem(threads_, false);
    ByteWriter hello;
    hello.u32(threads_);
    hello.text(fHostName());
    hello.text(environment);
    std::thread communicator([this, &hello] { communicate(std::move(hello.bytes())); });
    // The builders: an OpenMP team of the threads whose environment was checked.
#pragma omp parallel num_threads(threads_)
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      ClassCell cell;
      cell.m = job.task.m;
      cell.depth = job.task.depth;
      cell.index = job.task.index;
      fBuildCell(job.a, cell, job.task.start, job.yFloor, job.keepBoxes);
      fKeepOnlyProofBits(cell);  // the bits travel, not the places
      ByteWriter out;
      out.u64(job.serial);
      out.u32(job.position);
      fWriteCell(out, cell);
      std::lock_guard<std::mutex> lock(mutex_);
      results_.push_back(std::move(out.bytes()));
    }
    communicator.join();
    return 0;
  }

 private:
  void communicate(std::string hello) {
    Outbox outbox;
    outbox.send(0, tagHello, std::move(hello));
    auto heard = Clock::now(), lastSent = Clock::now(), lastTurn = Clock::now();
    bool quit = false;
    while (!quit) {
      // A pause of this process itself is no silence of rank 0.
      if (fSecondsSince(lastTurn) > beatSeconds) heard = Clock::now();
      lastTurn = Clock::now();
      bool busy = outbox.progress();
      Message message;
      while (!quit && fReceive(0, message)) {
        busy = true;
        heard = Clock::now();
        if (message.tag == tagQuit) quit = true;
        if (message.tag != tagTask) continue;
        ByteReader in(message.bytes.data(), message.bytes.size());
        Job job;
        job.serial = in.u64();
        job.position = in.u32();
        job.a = in.u32();
        job.yFloor = in.f64();
        job.keepBoxes = in.u8() == 1;
        if (job.a == 0 || job.a > maxEncloseBase || !fReadTask(in, job.a, job.task) ||
            in.left() != 0)
          fAbortRun("Rank " + std::to_string(world.rank) + ": rank 0 sent a damaged task.");
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        changed_.notify_one();
      }
      std::deque<std::string> results;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        results.swap(results_);
      }
      for (std::string& bytes : results) {
        outbox.send(0, tagCell, std::move(bytes));
        busy = true;
        lastSent = Clock::now();
      }
      if (fSecondsSince(lastSent) >= beatSeconds) {
        outbox.send(0, tagBeat, "");
        lastSent = Clock::now();
      }
      if (!quit && fSecondsSince(heard) > world.timeout)
        fAbortRun(fLostText("Rank " + std::to_string(world.rank) + ": rank 0",
                            fSecondsSince(heard)));
      if (!busy && !quit) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      jobs_.clear();
      changed_.notify_all();
    }
    outbox.drain(10.0);
  }

  unsigned threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::deque<std::string> results_;
  bool quit_ = false;
};

bool fLaunchedByMpi() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
    if (std::getenv(name) != nullptr) return true;
  return false;
}

}  // namespace

Ranks fStartRanks(int& argc, char**& argv) {
  if (!fLaunchedByMpi()) return {};
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  if (provided < MPI_THREAD_SERIALIZED) {
    std::fprintf(stderr, "This MPI library does not let threads take turns calling it "
                         "(MPI_THREAD_SERIALIZED), which the ranks need.\n");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  world.mpi = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &world.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &world.size);
  MPI_Comm local;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &local);
  MPI_Comm_size(local, &world.localSize);
  MPI_Comm_free(&local);
  if (const char* timeout = std::getenv("QUORVEX_RANK_TIMEOUT")) {
    const double seconds = std::atof(timeout);
    if (seconds > 0) world.timeout = seconds;
  }
  return {world.rank, world.size, true};
}

unsigned fRankDefaultThreads() {
  const unsigned cores = static_cast<unsigned>(std::max(omp_get_num_procs(), 1));
  return std::max(1u, cores / static_cast<unsigned>(std::max(1, world.localSize)));
}

int fShareVerdict(int verdict, unsigned& threads) {
  if (!world.mpi) return verdict;
  int shared[2] = {verdict, static_cast<int>(threads)};
  MPI_Bcast(shared, 2, MPI_INT, 0, MPI_COMM_WORLD);
  threads = static_cast<unsigned>(shared[1]);
  if (world.rank == 0 && shared[0] < 0 && world.size > 1)
    dispatcher = std::make_unique<Dispatcher>();
  return shared[0];
}

int fServeCells(unsigned threads) { return Server(threads).serve(); }

std::string fRanksProblem() { return dispatcher ? dispatcher->problem() : ""; }

CellBuilder fRanksCellBuilder(unsigned threads) {
  if (!dispatcher) return {};
  return [threads](unsigned a, const std::vector<CellTask>& tasks, double yFloor, bool keepBoxes,
                   std::vector<ClassCell>& cells) {
    dispatcher->build(a, tasks, yFloor, keepBoxes, cells, threads);
  };
}

RankTraffic fRankTraffic() { return dispatcher ? dispatcher->traffic() : RankTraffic{}; }

int fEndRanks(int code) {
  if (!world.mpi) return code;
  if (dispatcher) {
    dispatcher->end();
    dispatcher.reset();
  }
  MPI_Finalize();
  return code;
}

}  // namespace quorvex
