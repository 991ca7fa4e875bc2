// A private print server for the printing tests: its own cupsd with every
// folder in a temporary folder, a socket the client library is pointed at
// (CUPS_SERVER), and queues whose backend appends each job's bytes,
// unchanged, to a file.
//
// Start() answers why the server cannot run here (not root, no cupsd, the
// configuration refused, no answer within 10 seconds) with a non-empty
// text, which the tests turn into a skip. The daemon dies with the test
// process even when that crashes.
#pragma once

#include <sys/types.h>

#include <string>

namespace qtest {

class PrivateCups {
 public:
  PrivateCups() = default;
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;
  ~PrivateCups() { Stop(); }

  // Starts the server; "" on success, else why it cannot run.
  std::string Start();
  // Adds a raw queue delivering to `file` (a path in Folder()); with
  // make_default it becomes the default destination. False on failure.
  bool AddQueue(const std::string& name, const std::string& file, bool make_default);
  // Waits up to 10 seconds for `file` to hold at least `bytes` bytes; its
  // content then (whatever arrived).
  std::string WaitForOutput(const std::string& file, size_t bytes) const;
  // Stops the daemon, removes the folder and the CUPS_SERVER setting.
  void Stop();

  const std::string& Folder() const { return dir_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace qtest
