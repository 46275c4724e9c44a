#pragma once
// What tests that run the service binary share beyond ServiceProcess: one
// setting changed in a configuration, the fixture intent model, a client
// with a known password, a throw-away certificate, a readiness check that
// does not need the log file, and the process's resident memory.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace corvanel::testing {

// Sets `key` of `section` to `value` in a configuration made by
// base_config: the line "key = ..." is replaced, or added when absent.
void set_setting(std::map<std::string, std::string>& sections, const std::string& section,
                 const std::string& key, const std::string& value);

// conf/intent_models.ini with one active model "banque" (the keyword
// fixture: classes salutation, paiement, autre).
std::string fixture_intent_models();

// One client section of conf/clients.ini; the password is hashed here
// (low bcrypt cost: tests only).
std::string client_section(const std::string& section, const std::string& username,
                           const std::string& password, const std::string& token_duration);

// Writes certs/cert.pem and certs/key.pem (self-signed, localhost) under
// `dir` with the openssl command; false when it fails.
bool make_certificate(const std::filesystem::path& dir);

// "http://127.0.0.1:<port><path>" (https when asked).
std::string local_url(int port, const std::string& path, bool https = false);

class ServiceProcess;

// ServiceProcess::wait_listening, kept for its callers: waits up to two
// minutes for the "listening on" line (loading the fixture models alone can
// take 15 s when the cores are shared, several times that in a sanitized
// build); false when the process ends first or the time passes.
bool wait_started(ServiceProcess& service);

// Polls GET /infos until it answers 200 (true), or the process ends or
// about a minute passes (false). For services whose log file cannot be
// read.
bool wait_answering(ServiceProcess& service, int port, bool https = false);

// Sets the soft file-size limit (RLIMIT_FSIZE) of a running process;
// RLIM_INFINITY gives it its hard limit back. The hard limit is left alone,
// so that a service not run as root can have its limit back. Throws
// std::runtime_error when the limit cannot be read or set.
void set_file_size_limit(pid_t pid, unsigned long long soft);

// VmRSS of the process in KiB (/proc/<pid>/status); -1 when unreadable.
long resident_kib(pid_t pid);

}  // namespace corvanel::testing
