// SPDX-License-Identifier: MIT
// Starts a program of this build from a test: directly, or in a cross build
// through the emulator that runs the tests (HALF_TEST_EMULATOR, its command
// line with words separated by spaces), since a process under qemu-user
// cannot start a program of its target by itself.
#ifndef HALF_TESTS_SPAWN_PROGRAM_H
#define HALF_TESTS_SPAWN_PROGRAM_H

#include <spawn.h>
#include <sys/types.h>

#include <sstream>
#include <string>
#include <vector>

// posix_spawn of command[0] with command as its arguments; returns its result.
inline int spawnProgram(pid_t *pid, std::vector<std::string> command, const posix_spawn_file_actions_t *actions,
                        const posix_spawnattr_t *attributes, char *const environment[]) {
#ifdef HALF_TEST_EMULATOR
  std::istringstream emulator(HALF_TEST_EMULATOR);
  std::vector<std::string> words;
  for (std::string word; emulator >> word;) {
    words.push_back(word);
  }
  command.insert(command.begin(), words.begin(), words.end());
#endif
  std::vector<char *> argv;
  for (std::string &word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return posix_spawn(pid, argv[0], actions, attributes, argv.data(), environment);
}

#endif  // HALF_TESTS_SPAWN_PROGRAM_H
