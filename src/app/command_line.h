#pragma once
// The command line of the corvanel binary. Without arguments the service
// starts; one of these answers instead and exits:
//   --version  version, git description and build type (baked in when the
//              build was configured), exit 0
//   --help     usage on standard output, exit 0
//   --check    reads and checks the whole configuration under conf/ of the
//              working directory (every file, the paths it names, the time
//              zone) without loading a model; every fault on standard
//              output, exit 0 when there is none, 1 otherwise
// Anything else: usage on standard error, exit 2.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvanel::app {

enum class Command { kServe, kVersion, kHelp, kCheck, kUnknown };

// The command that `args` (the arguments after the program name) ask for.
Command parse_command_line(const std::vector<std::string>& args);

// "corvanel 0.1.0 (v0.1.0-12-gabc1234, RelWithDebInfo)".
std::string version_text();
std::string usage_text();

// Checks the configuration as start-up would read it from conf/ (see
// above); writes one line per fault, or per warning (what start-up only
// warns about), then a summary line. Returns the number of faults.
int check_configuration(std::ostream& out);

// Runs the command of argv; nothing when the service should start.
std::optional<int> run_command_line(int argc, char** argv);

}  // namespace corvanel::app
