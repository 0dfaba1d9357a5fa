// SPDX-License-Identifier: MIT
// Runs the built program and compares its whole output and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "spawn_program.h"

namespace {

// The report as the program must print it, byte for byte (LF line ends);
// the CTest run of the program on every platform compares against it too.
std::string expectedReport() {
  std::ifstream file(ROUNDTRIP_EXPECTED_REPORT, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Where the program's standard output goes.
enum class Output {
  kPipe,               // read back by the test
  kFullDevice,         // /dev/full: every write fails with ENOSPC
  kClosed,             // no descriptor 1 at all
  kPipeWithoutReader,  // the read end closed before the program starts
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// Runs the program with exactly these arguments and environment, feeding it
// `input` on standard input, with SIGPIPE at its default as from a shell.
ProgramRun runRoundtrip(const std::vector<std::string> &args, std::vector<std::string> env, const std::string &input,
                        Output output = Output::kPipe) {
  int inPipe[2];
  int outPipe[2];
  int errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  switch (output) {
    case Output::kPipe:
    case Output::kPipeWithoutReader: posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1); break;
    case Output::kFullDevice: posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0); break;
    case Output::kClosed: posix_spawn_file_actions_addclose(&actions, 1); break;
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (output == Output::kPipeWithoutReader) {
    close(outPipe[0]);
  }
  for (const int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    if (fd != outPipe[0] || output != Output::kPipeWithoutReader) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
  }
  // This process ignores SIGPIPE (below), and spawned programs inherit that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // The program's path, then the arguments (built so, not inserted at the
  // front: GCC 12 with LTO reads that insert as an overread).
  std::vector<std::string> command{ROUNDTRIP_PATH};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char *> envp;
  for (auto &entry : env) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = spawnProgram(&pid, command, &actions, &attributes, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << ROUNDTRIP_PATH;
    close(inPipe[1]);
    if (output != Output::kPipeWithoutReader) {
      close(outPipe[0]);
    }
    close(errPipe[0]);
    return {};
  }
  // The program never reads its input, so a write may meet a closed pipe.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    [[maybe_unused]] const ssize_t written = write(inPipe[1], input.data(), input.size());
  }
  close(inPipe[1]);
  ProgramRun run;
  if (output != Output::kPipeWithoutReader) {
    run.out = readAll(outPipe[0]);
  }
  run.err = readAll(errPipe[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

struct Invocation {
  const char *why;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string input;
};

TEST(Roundtrip, PrintsTheReportWhateverItIsGiven) {
  const Invocation invocations[] = {
      {"no arguments, empty environment", {}, {}, ""},
      {"arguments", {"--help", "-v", "42", "", "%s%n"}, {}, ""},
      {"German locale and odd variables",
       {},
       {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "LC_NUMERIC=fr_FR.UTF-8", "POSIXLY_CORRECT=1", "TERM=dumb"},
       ""},
      {"input on stdin", {"-"}, {"PATH=/usr/bin:/bin"}, "1.5\n2.5\n\x00\xff garbage\n"},
  };
  const std::string expected = expectedReport();
  ASSERT_FALSE(expected.empty()) << "no report in " << ROUNDTRIP_EXPECTED_REPORT;
  for (const auto &invocation : invocations) {
    const ProgramRun run = runRoundtrip(invocation.args, invocation.env, invocation.input);
    EXPECT_EQ(run.out, expected) << invocation.why;
    EXPECT_EQ(run.err, "") << invocation.why;
    ASSERT_TRUE(WIFEXITED(run.status)) << invocation.why;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << invocation.why;
  }
}

struct FailedOutput {
  const char *why;
  Output output;
  int error;
};

TEST(Roundtrip, SaysWhyAndExits1WhenTheReportCannotBeWritten) {
  const FailedOutput failures[] = {
      {"standard output is /dev/full", Output::kFullDevice, ENOSPC},
      {"standard output is closed", Output::kClosed, EBADF},
  };
  for (const auto &failure : failures) {
    const ProgramRun run = runRoundtrip({}, {}, "", failure.output);
    EXPECT_EQ(run.err, std::string("roundtrip: cannot write the report: ") + std::strerror(failure.error) + "\n")
        << failure.why;
    ASSERT_TRUE(WIFEXITED(run.status)) << failure.why;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << failure.why;
  }
}

TEST(Roundtrip, ClosedPipeEndsItBySigpipe) {
  const ProgramRun run = runRoundtrip({}, {}, "", Output::kPipeWithoutReader);
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGPIPE);
}

}  // namespace
