/*
 * Prepares a temporary working directory, runs the service binary in it and follows the child
 * through its files and wait status. The constructor writes the configuration, start forks and
 * executes, and the waiting methods poll the log, the output or the process. pid_ is above 0 only
 * while there is a child not yet reaped; alive and wait_exit hand its status to reaped, which
 * keeps the exit code for later calls.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvanel::testing {
namespace fs = std::filesystem;

// The zeroed address asks for port 0, so the system picks a free one and getsockname tells which.
// The socket is closed before returning so that the service can bind the port.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// An unknown section is created empty by operator[], so a misspelt section name ends in the same
// logic_error as a missing line.
void replace_setting(std::map<std::string, std::string>& config, const std::string& section,
                     const std::string& from, const std::string& to) {
  std::string& body = config[section];
  const std::size_t at = body.find(from);
  if (at == std::string::npos)
    throw std::logic_error("no \"" + from + "\" in [" + section + "] of the test configuration");
  body.replace(at, from.size(), to);
}

// Relative paths here are resolved in the child's working directory, because start changes to it
// before exec. The logs_path must stay logs/server.log for log() and wait_listening to find the
// file.
std::map<std::string, std::string> base_config(int port) {
  return {
      {"args", "port = " + std::to_string(port) +
                   "\nintent_model =\nconf = cpu\nssl = false\nofc = false\nsave_data = false\n"
                   "authentification = false\nclasses = intents\n"},
      {"params",
       "encoder_model_path = models/encoder\ncsv_data_output_path = data/predictions.csv\n"
       "gpt_api_key = sk-test\ntokinizer_model_path = " CORVANEL_TEST_DATA "/models/vocab_fr\n"
       "jwt_secret_key = 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"},
      {"ssl", "ssl_certfile = certs/cert.pem\nssl_keyfile = certs/key.pem\n"},
      {"logging", "logs_path = logs/server.log\nlogs_level = info\n"},
      {"ofc", "ofc_threshold = 0.6\n"},
      {"Classes", "extra_intents = ambig,ofc\n"},
  };
}

ServiceProcess::ServiceProcess(const std::map<std::string, std::string>& sections) {
  // The process id keeps test programs running side by side apart, and the counter keeps objects
  // within one program apart: process 4711 gets corvanel-proc-4711-0, then corvanel-proc-4711-1.
  dir_ = fs::temp_directory_path() /
         ("corvanel-proc-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
  // Process ids are reused, so an earlier run may have left a directory of this name.
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "conf");
  fs::create_directories(dir_ / "data");
  // A pipeline list without pipelines: start-up needs the file and its section.
  std::ofstream(dir_ / "conf/ner_models.ini") << "[ner_models]\n";
  std::ofstream config(dir_ / "conf/config.ini");
  for (const auto& [name, body] : sections) config << "[" << name << "]\n" << body << "\n";
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Waiting before remove_all ensures that the child no longer writes into the directory being
    // deleted.
    waitpid(pid_, nullptr, 0);
  }
  fs::remove_all(dir_);
}

void ServiceProcess::write(const std::string& relative, const std::string& content) {
  std::ofstream(dir_ / relative) << content;
}

void ServiceProcess::start(const SpawnOptions& options) {
  const std::string binary = std::string(CORVANEL_BINARY_DIR) + "/corvanel";
  const std::string out_path = (dir_ / "stderr.txt").string();
  const std::string work = dir_.string();
  // O_CLOEXEC closes this descriptor at exec, while the copies dup2 makes as 1 and 2 stay open.
  // O_TRUNC gives each start an empty stderr.txt.
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + out_path);
  const int child_stdout = options.stdout_fd >= 0 ? options.stdout_fd : out;
  const int child_stderr = options.stderr_fd >= 0 ? options.stderr_fd : out;
  // Built before the fork because allocating memory is not async-signal-safe. The pointers refer
  // to `binary` and `options.args`, which must stay unchanged until exec.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (dup2(child_stdout, 1) < 0 || dup2(child_stderr, 2) < 0 || chdir(work.c_str()) != 0)
      _exit(127);
    if (options.descriptor_limit) {
      const rlimit limit{static_cast<rlim_t>(*options.descriptor_limit),
                         static_cast<rlim_t>(*options.descriptor_limit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    execve(binary.c_str(), argv.data(), environ);
    // _exit skips the exit handlers and stream buffers copied from the test program. The parent
    // sees a failed set-up or exec as exit code 127.
    _exit(127);
  }
  close(out);
  if (pid < 0) throw std::runtime_error("fork failed");
  pid_ = pid;
}

// A child ended by SIGKILL (9) gives 128 + 9 = 137. Resetting pid_ keeps later signals and waits
// away from a number the system may have given to another process.
void ServiceProcess::reaped(int status) {
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
}

bool ServiceProcess::alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, waitpid returns 0 at once while the child runs, and its pid only when it has
  // ended.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped(status);
    return false;
  }
  return true;
}

bool ServiceProcess::wait_listening() {
  // Start-up loads libtorch and the models: seconds in a normal build, far
  // longer in a sanitized build on a busy machine. The limit only bounds a
  // service that hangs; a working one is seen as soon as it listens.
  for (int i = 0; i < 2400; ++i) {
    // The log is read before the process is checked, so a service that listened and then ended
    // still counts as having listened. 2400 rounds of 50 ms make the two minutes.
    if (log().find("listening on") != std::string::npos) return true;
    if (!alive()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Returns the kept code when alive has already reaped the child, and -1 when none was started.
int ServiceProcess::wait_exit() {
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped(status);
  }
  return exit_code_;
}

// Only sends the request to stop; pid_ stays set until alive or wait_exit reaps the child.
void ServiceProcess::terminate() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

std::string ServiceProcess::output() const { return read_text_file(dir_ / "stderr.txt"); }
// A time-out is not reported separately: the output so far is returned, and the caller must look
// for `text` in it.
std::string ServiceProcess::output_with(const std::string& text) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string out = output();
  while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out = output();
  }
  return out;
}

std::string ServiceProcess::log() const { return read_text_file(dir_ / "logs/server.log"); }

}  // namespace corvanel::testing
