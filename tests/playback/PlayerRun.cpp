/*
 * Runs tarnwick-play once through the shell with std::system, with its standard output and error
 * redirected into two files in a new temporary directory, and reads both back line by line into a
 * TPlayerRun. The TPlayerRun methods then sift those output lines: States keeps the "state "
 * lines, Positions and PositionsBetween parse the "position " lines (optionally bounded by state
 * lines), and Dump formats the whole run for a failure message.
 */
#include "PlayerRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tw::test {

namespace {

// Wraps text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string Quote(const std::string& AText) {
  std::string q = "'";
  for (char c : AText) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::vector<std::string> ReadLines(const std::string& APath) {
  std::vector<std::string> lines;
  std::ifstream in(APath);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> TPlayerRun::States() const {
  std::vector<std::string> states;
  for (const auto& e : Events)
    if (e.rfind("state ", 0) == 0) states.push_back(e.substr(6));
  return states;
}

std::vector<int64_t> TPlayerRun::Positions(const std::string& AAfterState) const {
  std::vector<int64_t> positions;
  // With no state named, every position counts from the start; otherwise counting starts at the
  // first matching state line and never stops again.
  bool on = AAfterState.empty();
  for (const auto& e : Events) {
    if (!on && e == "state " + AAfterState) on = true;
    // The offset 9 skips "position "; strtoll gives 0 for a number it cannot read.
    if (on && e.rfind("position ", 0) == 0) positions.push_back(std::strtoll(e.c_str() + 9, nullptr, 10));
  }
  return positions;
}

std::vector<int64_t> TPlayerRun::PositionsBetween(const std::string& AFrom, const std::string& AUntil) const {
  std::vector<int64_t> positions;
  bool on = false;
  for (const auto& e : Events) {
    if (!on && e == "state " + AFrom) {
      on = true;
      continue;
    }
    // The continue above keeps AFrom's own line from ending the range, so with AFrom equal to
    // AUntil the range runs to the next line of that state; without an AUntil after AFrom it runs
    // to the last event.
    if (on && e == "state " + AUntil) break;
    if (on && e.rfind("position ", 0) == 0) positions.push_back(std::strtoll(e.c_str() + 9, nullptr, 10));
  }
  return positions;
}

std::string TPlayerRun::Dump() const {
  std::ostringstream out;
  out << "exit " << ExitCode << " after " << Seconds << " s\n";
  for (const auto& e : Events) out << "  " << e << "\n";
  for (const auto& e : Errors) out << "  stderr: " << e << "\n";
  return out.str();
}

TPlayerRun RunPlayer(const std::vector<std::string>& AArgs, const std::vector<std::string>& AEnv, int ATimeoutSec) {
  char dir[] = "/tmp/tw-run-XXXXXX";
  TPlayerRun run;
  // Without a temporary directory the run comes back untouched: exit code -1, no events.
  if (!mkdtemp(dir)) return run;
  const std::string out = std::string(dir) + "/out";
  const std::string err = std::string(dir) + "/err";
  std::string cmd = "env";
  // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string&& for an overlapping copy
  // (a false -Wrestrict).
  for (const auto& e : AEnv) cmd.append(" ").append(Quote(e));
  cmd.append(" timeout -s KILL ").append(std::to_string(ATimeoutSec));
  cmd.append(" ").append(Quote(std::string(TW_BIN_DIR) + "/tarnwick-play"));
  for (const auto& a : AArgs) cmd.append(" ").append(Quote(a));
  cmd.append(" >").append(Quote(out)).append(" 2>").append(Quote(err));
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(cmd.c_str());
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // std::system returns a wait status of the shell; -1 when that shell did not exit normally.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Events = ReadLines(out);
  run.Errors = ReadLines(err);
  // Both files go before the directory, since rmdir only removes an empty one.
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir);
  return run;
}

}  // namespace tw::test
