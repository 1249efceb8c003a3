// Runs tarnwick-play as a separate process and collects what it reports, for end-to-end tests of
// the player through its command-line front end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

struct TPlayerRun {
  int ExitCode = -1;
  std::vector<std::string> Events;   // "state psPlay", "position 123", in order
  std::vector<std::string> Errors;   // standard error, line by line
  double Seconds = 0;                // wall time of the run

  std::vector<std::string> States() const;
  // Positions in µs; with AAfterState only those after the first occurrence of that state line.
  std::vector<int64_t> Positions(const std::string& AAfterState = "") const;
  // The positions reported between the first AFrom and the first AUntil state after it.
  std::vector<int64_t> PositionsBetween(const std::string& AFrom, const std::string& AUntil) const;
  std::string Dump() const;
};

// Runs build/bin/tarnwick-play with AArgs (each one argument) and the environment additions
// AEnv ("NAME=VALUE"); the run is killed after ATimeoutSec.
TPlayerRun RunPlayer(const std::vector<std::string>& AArgs, const std::vector<std::string>& AEnv = {},
                     int ATimeoutSec = 30);

}  // namespace tw::test
