// Start-up of IRAF's run time for a host program, with the onentry
// procedure as a seam, and the start-up's argument-list scanner and command
// reader (IRAF's process
// main syntax: "name+", "name-", "name = value", "@file", "[n]>file",
// "[n]>>file", "[n]<file", "[n]>$"). Private to lib/brask; the start-up
// scans an empty list.
//
// Errors are raised in IRAF's error state (error 1 "IRAF Main: command
// syntax error", error 2 "IRAF Main: illegal redirection"); a caller that
// wants to survive them calls inside an error-handler level.
#ifndef KELM_LIB_BRASK_STARTUP_H_
#define KELM_LIB_BRASK_STARTUP_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "iraf_abi.h"

namespace brask::startup {

// Called once during start-up with the process type, background file and
// command; returning 1 stops the start-up there.
using OnEntry = XINT (*)(XINT *prtype, XCHAR *bkgfile, XCHAR *command);

// Starts the run time (what c_irafinit does, without its once-only guard)
// and returns the command buffer. A fatal error before the run time is up
// ends the process with status 255.
char *start(OnEntry onentry);

constexpr std::size_t kMaxLine = 3071;
constexpr std::size_t kMaxFileName = 255;
constexpr std::size_t kMaxParamName = 255;
constexpr std::size_t kMaxParamValue = 2047;
constexpr std::size_t kMaxTaskName = 32;

// Scans an argument list; a trailing backslash continues it from fd.
void syssct_(XINT fd, std::string_view args);
// One parameter assignment at args[ip], entered into the parameter cache.
void syspat_(std::string_view args, std::size_t &ip);
// Parameter assignments, one per line, from a file.
void sysges_(std::string_view file);
// One stream redirection at args[ip].
void sysret_(std::string_view args, std::size_t &ip);
// One string argument at args[ip], quoted or bare, cut to maxch characters.
std::string sysgsg_(std::string_view args, std::size_t &ip, std::size_t maxch);

// A command read by sysged_.
struct Command {
  std::string taskname;  // "!" or "?" alone, or the task's name (<= 32)
  std::string args;      // the rest of the line, cut at its newline
  bool timeit = false;   // the line began with "$"
};
// Reads the next command from fd; returns 0, or IRAF's EOF (-2).
XINT sysged_(XINT fd, Command &command, XINT prtype);

}  // namespace brask::startup

#endif  // KELM_LIB_BRASK_STARTUP_H_
