// The executable with a terminal as its standard streams: what a person at a console reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/runner.h"

extern char** environ;

namespace e2e {
namespace {

// The controlling side of a new pseudo-terminal, or -1 with the reason in `why`: a system
// without them (a root with no /dev/pts mounted, say) cannot run these cases at all.
int OpenTerminal(std::string& why) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    why = std::string("posix_openpt: ") + std::strerror(errno);
  } else if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr ||
             access(ptsname(master), R_OK | W_OK) != 0) {
    why = std::string("its terminal side: ") + std::strerror(errno);
    close(master);
    master = -1;
  }
  return master;
}

// What the terminal `master` received from a run of the executable under test (through
// $TARN_TESTS_PREFIX) whose standard input, output and error are its pseudo-terminal; the
// terminal's line ends are "\r\n". Closes `master`.
std::string RunOnTerminal(int master, const std::vector<std::string>& args) {
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 200;
  ioctl(master, TIOCSWINSZ, &size);
  std::string terminal = ptsname(master);

  std::vector<std::string> argv;
  std::istringstream prefix(std::getenv("TARN_TESTS_PREFIX") ? std::getenv("TARN_TESTS_PREFIX")
                                                             : "");
  for (std::string word; prefix >> word;) argv.push_back(word);
  argv.push_back(std::getenv("TARN_TESTS_EXE"));
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "TEST_MAXPROCS=8"};
  for (char** p = environ; *p != nullptr; ++p) {
    std::string entry = *p;
    if (!entry.starts_with("LC_ALL=") && !entry.starts_with("TEST_MAXPROCS=")) {
      env.push_back(entry);
    }
  }
  auto pointers = [](std::vector<std::string>& words) {
    std::vector<char*> p;
    for (auto& w : words) p.push_back(w.data());
    p.push_back(nullptr);
    return p;
  };
  auto argv_pointers = pointers(argv);
  auto env_pointers = pointers(env);

  // A session of its own, whose controlling terminal is the pseudo-terminal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argv_pointers.data(),
                        env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    close(master);
    ADD_FAILURE() << "cannot start " << argv[0];
    return "";
  }

  // Read until the program has ended and the terminal has been quiet a while: a program
  // that the run started (under wine, its server) may hold the terminal open after it.
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool ended = false;
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    int ready = poll(&fd, 1, ended ? 300 : 50);
    if (ready > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof(buffer));
      if (n <= 0) break;  // EIO: every holder of the terminal has closed it
      received.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (ended) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the run did not end";
      break;
    }
  }
  if (!ended) waitpid(pid, nullptr, 0);
  close(master);
  return received;
}

// The text without the terminal's control sequences (CSI and OSC), which a console that
// draws on it sends, and without carriage returns.
std::string ShownText(const std::string& received) {
  std::string text;
  for (size_t i = 0; i < received.size(); ++i) {
    char c = received[i];
    if (c == '\x1b' && i + 1 < received.size() && received[i + 1] == '[') {
      i += 2;
      while (i < received.size() && !(received[i] >= 0x40 && received[i] <= 0x7e)) ++i;
    } else if (c == '\x1b' && i + 1 < received.size() && received[i + 1] == ']') {
      while (i < received.size() && received[i] != '\a') ++i;
    } else if (c != '\r') {
      text += c;
    }
  }
  return text;
}

// A quoted value that holds accented letters, CJK characters and an emoji reads on a
// terminal as it was typed: a POSIX terminal takes the UTF-8 bytes as they are, and a
// Windows console is handed the text as UTF-16, whatever its code page.
TEST(Terminal, AQuotedValueReadsAsTyped) {
  std::string why;
  int master = OpenTerminal(why);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal on this system (" << why << ")";
  const std::string value = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  std::string shown = ShownText(RunOnTerminal(master, {"-test.count=" + value}));
  std::string want = "invalid value \"" + value + "\" for flag -test.count: parse error\n";
  if (TargetIsWindows() && shown.find(want) == std::string::npos) {
    // wine's console keeps one UTF-16 unit per cell: it shows a character past U+FFFF,
    // handed to it whole, as two replacement characters.
    want =
        "invalid value \"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC "
        "\xEF\xBF\xBD\xEF\xBF\xBD\" for flag -test.count: parse error\n";
  }
  EXPECT_NE(shown.find(want), std::string::npos) << shown.substr(0, 300);
  // The usage listing follows on the same stream.
  EXPECT_NE(shown.find("\n  -test.bench regexp\n"), std::string::npos) << shown.substr(0, 300);
}

// The timeout alarm's fatal report reads on a terminal as it was written: below a
// millisecond its duration is in "µs", which a Windows console shown the UTF-8 bytes would
// take in its output code page and garble.
TEST(Terminal, TheFatalReportReadsAsWritten) {
  std::string why;
  int master = OpenTerminal(why);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal on this system (" << why << ")";
  std::vector<std::string> args = BusyCycleArgs();
  args.push_back("-test.timeout=900us");
  std::string shown = ShownText(RunOnTerminal(master, args));
  EXPECT_NE(shown.find("panic: test timed out after 900\xC2\xB5s\n"), std::string::npos)
      << shown.substr(0, 300);
}

}  // namespace
}  // namespace e2e
