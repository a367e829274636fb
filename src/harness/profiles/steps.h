#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "harness/api/host.h"
#include "harness/api/provider.h"
#include "harness/api/status.h"
#include "harness/flags/settings.h"
#include "harness/profiles/output_dir.h"
#include "platform/files.h"

namespace harness::profiles {

// The preparation steps before the run and the closing steps after it, for the profile,
// trace and test log settings. One object serves the whole process: keep it alive until
// the process ends, since the timeout alarm may enter Close at any time and the CPU profile
// and trace files stay open until then.
//
// Messages go to the host's error stream, each line in one write. With -test.cpuprofile=cpu.prof
// and -test.outputdir=out where out does not exist, Prepare writes "testing: open out/cpu.prof: No
// such file or directory\n" and goes on; with -test.coverprofile=c.out it writes the refusal and
// returns 2.
class ProfileSteps {
 public:
  // `separator` joins -test.outputdir and a file name: the system's own.
  ProfileSteps(const flags::Settings& settings, Provider& provider, Host& host, char separator);

  // Runs once, before anything of the registry runs. A failure to create or start the CPU
  // profile or the trace stops the preparation early and goes on with the run; a coverage
  // flag or a test log file that cannot be created ends the process.
  EarlyEnd Prepare();

  // Runs when the run returns and when the timeout alarm expires, from any thread. The
  // first entry ends the test log, the CPU profile and the trace and writes the named
  // profiles; a later entry waits until that has finished and skips it. Every entry that
  // gets past the profile part switches the exit-zero guard off when -test.paniconexit0 is
  // set.
  EarlyEnd Close();

 private:
  // Creates the file of `setting` in the output directory and starts `begin` writing to it:
  // the CPU profile and the trace. The open file, or null when either failed, with the
  // message written ("can't start WHAT: reason" after a failed start, whose file is closed).
  std::unique_ptr<platform::File> StartOutput(
      const std::string& setting, std::string_view what,
      const std::function<base::Error(base::Writer&)>& begin);
  EarlyEnd CloseProfiles();
  EarlyEnd WriteProfileFile(const std::string& setting, const char* profile,
                            bool free_memory_first);
  void Print(std::string_view line);
  std::string PathOf(const std::string& name) const;

  const flags::Settings& settings_;
  Provider& provider_;
  Host& host_;
  char separator_;

  // Open from their preparation step until the process ends; the harness never closes them.
  std::unique_ptr<platform::File> cpu_profile_file_;
  std::unique_ptr<platform::File> trace_file_;
  // Open from the preparation's last file step, which begins the log, until the closing
  // steps end the log first of all; null when the log never began.
  std::unique_ptr<platform::File> test_log_file_;

  // The closing marker: held while the profile part runs, so a second entry waits for it.
  std::mutex closing_mu_;
  bool closed_ = false;
};

}  // namespace harness::profiles
