// The tool on several MPI ranks, and killed: three ranks print the intervals and write the
// certificate bytes of one process; a run killed with SIGKILL (the process, or one rank of
// three) leaves a whole checkpoint, from which a resumed run ends as one never stopped; a rank
// that stops answering ends the run with its message and exit code 4; a checkpoint of another
// run is refused, naming the difference. The kills wait for events (a checkpoint on disk), not
// for a time: whenever they land, the resumed run must end as the one never stopped.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace {

const std::string quorvex = QUORVEX_BINARY;
const std::string mpirun = QUORVEX_MPIEXEC;  // empty in a build without MPI

// The launcher's options for tests: as root (CI), several ranks on few cores, and its traffic
// on this machine alone (shared memory between the ranks, the loopback for the runtime).
std::vector<std::string> fOnRanks(int ranks) {
  return {mpirun, "--allow-run-as-root", "--oversubscribe", "--mca", "btl", "self,vader",
          "--mca", "oob_tcp_if_include", "lo", "-n", std::to_string(ranks)};
}

std::string fDirectory() {
  char pattern[] = "/tmp/quorvex-ranks-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made == nullptr ? "" : made;
}

std::string fText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// A child with its output in files of the directory; standard input holds the entry that
// closes the run.
struct Child {
  pid_t pid = -1;
  std::string out, err;
  int status = 0;
};

Child fStart(const std::vector<std::string>& argv, const std::string& directory,
             const std::string& name, const std::vector<std::string>& env = {}) {
  Child child;
  child.out = directory + "/" + name + ".out";
  child.err = directory + "/" + name + ".err";
  const std::string input = directory + "/" + name + ".in";
  std::ofstream(input) << "1\n";
  child.pid = fork();
  if (child.pid == 0) {
    setpgid(0, 0);  // its own group, so that a test's kill reaches what it started
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

// Waits for the child, at most `seconds`, then kills its group. Its exit code, or 128 + the
// signal that ended it.
int fWait(Child& child, int seconds = 600) {
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    const pid_t done = waitpid(child.pid, &child.status, WNOHANG);
    if (done == child.pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) {
      kill(-child.pid, SIGKILL);
      waitpid(child.pid, &child.status, 0);
      ADD_FAILURE() << "still running after " << seconds << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(child.status) ? WEXITSTATUS(child.status) : 128 + WTERMSIG(child.status);
}

// Waits until path exists or the child has ended; true when it exists while the child runs.
bool fAwaitFile(const Child& child, const std::string& path) {
  for (int i = 0; i < 60000; ++i) {
    if (fExists(path)) return true;
    siginfo_t info {};
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child.pid)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The process of the given rank among the descendants of the launcher (its environment names
// the rank), or -1.
pid_t fRankProcess(pid_t launcher, int rank) {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  DIR* proc = opendir("/proc");
  pid_t found = -1;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::istringstream stat(fText("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    for (int i = 0; i < 4 && stat >> field;) ++i;  // pid, comm, state, ppid
    if (std::atoi(field.c_str()) != launcher) continue;
    const std::string environment = fText("/proc/" + std::to_string(pid) + "/environ");
    std::size_t at = 0;
    while (at < environment.size()) {
      const std::size_t end = environment.find('\0', at);
      if (environment.compare(at, end - at, wanted) == 0) found = pid;
      at = end == std::string::npos ? environment.size() : end + 1;
    }
  }
  closedir(proc);
  return found;
}

// The lines of a report that a run's result is: the two intervals with their witnesses and the
// certificate's hash.
std::string fResult(const std::string& out) {
  std::istringstream lines(out);
  std::string line, result;
  while (std::getline(lines, line))
    if (line.rfind("Q_D in", 0) == 0 || line.rfind("Q_E in", 0) == 0 ||
        line.rfind("sha256 =", 0) == 0)
      result += line + "\n";
  return result;
}

std::vector<std::string> fEnclose(unsigned a, const std::string& tolerance,
                                  std::vector<std::string> more) {
  std::vector<std::string> args = {quorvex, "--enclose", "--base", std::to_string(a),
                                   "--tolerance", tolerance};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<std::string> fJoin(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

TEST(Ranks, ThreeRanksPrintTheIntervalsAndWriteTheCertificateOfOneProcess) {
  if (mpirun.empty()) GTEST_SKIP() << "a build without MPI";
  const std::string directory = fDirectory();
  for (unsigned a : {3u, 5u, 7u}) {
    SCOPED_TRACE(testing::Message() << "a = " << a);
    const std::string tolerance = "1e-9";
    Child one = fStart(fEnclose(a, tolerance, {"--threads", "2", "--certificate",
                                               directory + "/one.cbor"}),
                       directory, "one");
    ASSERT_EQ(fWait(one), 0) << fText(one.err);
    Child three = fStart(fJoin(fOnRanks(3), fEnclose(a, tolerance, {"--threads", "1",
                                                                   "--certificate",
                                                                   directory + "/three.cbor"})),
                         directory, "three");
    ASSERT_EQ(fWait(three), 0) << fText(three.err);
    const std::string result = fResult(fText(one.out));
    EXPECT_NE(result.find("sha256 = "), std::string::npos) << fText(one.out);
    EXPECT_EQ(fResult(fText(three.out)), result);
    EXPECT_EQ(fText(directory + "/three.cbor"), fText(directory + "/one.cbor"));
  }
}

// The run never stopped, and the one to kill: a search of some seconds on two threads,
// checkpointed after every round of a fifth of a second.
struct KillCase {
  const char* what;
  int ranks;        // 0: one process without the launcher
  int rankToKill;   // with ranks: the rank that receives the signal
  int signal;
  int exitCode;     // of the run killed: 128 + signal for the process itself
  const char* message;
};

TEST(Ranks, AKilledRunLeavesAWholeCheckpointAndResumesToTheSameResult) {
  const std::string directory = fDirectory();
  const std::vector<std::string> search = {"--threads", "2", "--certificate"};
  const unsigned a = 9;
  const std::string tolerance = "1e-9";
  Child whole = fStart(fEnclose(a, tolerance, fJoin(search, {directory + "/whole.cbor"})),
                       directory, "whole");
  ASSERT_EQ(fWait(whole), 0) << fText(whole.err);
  const std::string expected = fResult(fText(whole.out));
  std::vector<KillCase> cases = {
      {"the process, kill -9", 0, 0, SIGKILL, 128 + SIGKILL, ""},
  };
  if (!mpirun.empty()) {
    // The launcher notices the rank's end first and ends the others; its status is the rank's.
    cases.push_back({"rank 1 of 3, kill -9", 3, 1, SIGKILL, 128 + SIGKILL, "signal 9"});
    // A rank stopped: no launcher notices; rank 0 ends the run when its heartbeats stop.
    cases.push_back({"rank 2 of 3, stopped", 3, 2, SIGSTOP, 4,
                     "Rank 2 of 3 (on "});
  }
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string checkpoint = directory + "/search.ckpt";
    std::remove(checkpoint.c_str());
    std::vector<std::string> args = fEnclose(
        a, tolerance,
        fJoin({"--threads", c.ranks > 0 ? "1" : "2", "--checkpoint", checkpoint,
               "--checkpoint-seconds", "0.2", "--certificate"},
              {directory + "/killed.cbor"}));
    if (c.ranks > 0) args = fJoin(fOnRanks(c.ranks), args);
    // A short silence ends the run only where a rank is stopped: elsewhere the default, so that
    // a loaded machine cannot end a run by itself.
    std::vector<std::string> env;
    if (c.signal == SIGSTOP) env.push_back("QUORVEX_RANK_TIMEOUT=3");
    Child killed = fStart(args, directory, "killed", env);
    const bool running = fAwaitFile(killed, checkpoint);
    if (running) {
      const pid_t target = c.ranks > 0 ? fRankProcess(killed.pid, c.rankToKill) : killed.pid;
      ASSERT_GT(target, 0);
      kill(target, c.signal);
      const int code = fWait(killed, 120);
      const std::string err = fText(killed.err);
      EXPECT_EQ(code, c.exitCode) << err;
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      if (c.signal == SIGSTOP) {
        EXPECT_NE(err.find("has sent nothing for"), std::string::npos);
      }
      kill(-killed.pid, SIGKILL);  // what the launcher may have left stopped
    } else {
      // The search ended before the kill: the checkpoint is its end.
      fWait(killed);
      ADD_FAILURE() << "the run ended before a checkpoint was seen: " << fText(killed.err);
    }
    // The checkpoint is whole, and the search goes on from it to the end of one never stopped.
    Child resumed = fStart(fEnclose(a, tolerance, fJoin({"--threads", "2", "--resume", checkpoint,
                                                         "--certificate"},
                                                        {directory + "/resumed.cbor"})),
                           directory, "resumed");
    ASSERT_EQ(fWait(resumed), 0) << fText(resumed.err);
    EXPECT_EQ(fResult(fText(resumed.out)), expected);
    EXPECT_EQ(fText(directory + "/resumed.cbor"), fText(directory + "/whole.cbor"));
  }
}

TEST(Ranks, ACheckpointOfAnotherRunIsRefusedNamingTheDifference) {
  const std::string directory = fDirectory();
  const std::string checkpoint = directory + "/a3.ckpt";
  Child write = fStart(fEnclose(3, "1e-6", {"--threads", "2", "--checkpoint", checkpoint}),
                       directory, "write");
  ASSERT_EQ(fWait(write), 0) << fText(write.err);
  const std::string text = fText(checkpoint);
  std::ofstream(directory + "/cut.ckpt", std::ios::binary) << text.substr(0, text.size() / 2);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string resume = "--resume";
  const std::vector<Case> cases = {
      {fEnclose(5, "1e-6", {resume, checkpoint}),
       "it was written for --base 3, and this run has --base 5"},
      {fEnclose(3, "1e-9", {resume, checkpoint}),
       "it was written for --tolerance 1e-06, and this run has --tolerance 1e-09"},
      {fEnclose(3, "1e-6", {resume, checkpoint, "--relative-tolerance", "1e-8"}),
       "it was written for --relative-tolerance 0, and this run has --relative-tolerance 1e-08"},
      {fEnclose(3, "1e-6", {resume, checkpoint, "--certificate", directory + "/c.cbor"}),
       "it was written by a run without --certificate"},
      {fEnclose(3, "1e-6", {resume, directory + "/cut.ckpt"}), "it is damaged"},
      {fEnclose(3, "1e-6", {resume, directory + "/none.ckpt"}),
       "cannot open it: No such file or directory"},
  };
  for (const Case& c : cases) {
    Child run = fStart(c.args, directory, "refused");
    EXPECT_EQ(fWait(run), 2) << fText(run.err);
    EXPECT_NE(fText(run.err).find(c.message), std::string::npos) << fText(run.err);
    EXPECT_EQ(fResult(fText(run.out)), "");
  }
  if (mpirun.empty()) return;
  // On three ranks the same refusal, and every rank ends.
  Child run = fStart(fJoin(fOnRanks(3), fEnclose(5, "1e-6", {"--threads", "1", resume, checkpoint})),
                     directory, "refused");
  EXPECT_EQ(fWait(run, 120), 2);
  EXPECT_NE(fText(run.err).find("it was written for --base 3"), std::string::npos);
  // The grid modes run in one process only.
  Child grid = fStart(fJoin(fOnRanks(2), {quorvex, "--backend", "cpu", "--base", "3"}),
                      directory, "grid");
  EXPECT_EQ(fWait(grid, 120), 2);
  EXPECT_NE(fText(grid.err).find("Only --enclose runs on several ranks"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
