// corvanel-passwd: prints a bcrypt hash of a password, for the `password` key
// of a client section in conf/clients.ini.
//
//   corvanel-passwd [--cost N]
//
// On a terminal the password is asked twice, without echo; otherwise one line
// is read from standard input. The hash goes to standard output, prompts and
// errors to standard error.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "services/authentification.h"

namespace {

termios saved_terminal;
volatile std::sig_atomic_t echo_off = 0;

void restore_terminal() {
  if (echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  echo_off = 0;
}

// Puts echo back before an interrupted prompt ends the process.
extern "C" void on_signal(int signal) {
  restore_terminal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// One line from standard input without its line end; false at end of input
// with nothing read.
bool read_line(std::string& line) {
  if (!std::getline(std::cin, line)) return !line.empty();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Turns echo off, then prompts on standard error and reads a line (what was
// typed before the prompt is dropped, as getpass does).
bool ask(const char* prompt, std::string& line) {
  termios quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  echo_off = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::cerr << prompt << std::flush;
  const bool ok = read_line(line);
  restore_terminal();
  return ok;
}

int usage(int status) {
  (status == 0 ? std::cout : std::cerr)
      << "usage: corvanel-passwd [--cost N]\n"
         "Reads a password (twice, without echo, on a terminal; one line from standard\n"
         "input otherwise) and prints its bcrypt hash for conf/clients.ini.\n"
         "--cost N  bcrypt cost, 4 to 31 (default "
      << corvanel::kDefaultBcryptCost << ")\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int cost = corvanel::kDefaultBcryptCost;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") return usage(0);
    if (arg == "--cost" && i + 1 < argc) {
      try {
        std::size_t used = 0;
        cost = std::stoi(argv[++i], &used);
        if (used != std::strlen(argv[i])) throw std::invalid_argument("trailing text");
      } catch (const std::exception&) {
        std::cerr << "corvanel-passwd: --cost needs a whole number, not \"" << argv[i] << "\"\n";
        return 2;
      }
      continue;
    }
    std::cerr << "corvanel-passwd: unknown argument \"" << arg << "\"\n";
    return usage(2);
  }
  if (cost < 4 || cost > 31) {
    std::cerr << "corvanel-passwd: --cost must lie between 4 and 31\n";
    return 2;
  }

  std::string password;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) std::signal(sig, on_signal);
    std::string again;
    if (!ask("Password: ", password) || !ask("Password again: ", again)) {
      std::cerr << "corvanel-passwd: no password read\n";
      return 1;
    }
    if (password != again) {
      std::cerr << "corvanel-passwd: the two passwords differ\n";
      return 1;
    }
  } else if (!read_line(password)) {
    std::cerr << "corvanel-passwd: no password on standard input\n";
    return 1;
  }

  if (password.empty()) {
    std::cerr << "corvanel-passwd: an empty password cannot be used to log in\n";
    return 1;
  }
  if (password.find('\0') != std::string::npos) {
    std::cerr << "corvanel-passwd: the password holds a NUL byte\n";
    return 1;
  }
  if (password.size() > 72) {
    std::cerr << "corvanel-passwd: warning: bcrypt uses only the first 72 bytes of the password\n";
  }
  try {
    std::cout << corvanel::get_password_hash(password, cost) << '\n';
  } catch (const std::exception& e) {
    std::cerr << "corvanel-passwd: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
