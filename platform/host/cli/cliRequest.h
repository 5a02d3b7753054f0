// What radkym-host was asked to do: its options, the requests in the order
// given, and what one request gave back for the user.
#ifndef RADKYM_HOST_CLI_CLIREQUEST_H
#define RADKYM_HOST_CLI_CLIREQUEST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/jixhostRequest.h"
#include "post.h"

// Paths are absolute once parsed: the host moves to the server's working
// directory before it starts the components.
struct cliOptions {
  std::string modulePath = RADKYM_DEFAULT_MODULE;
  std::string configPath = RADKYM_DEFAULT_CONFIG;
  std::string databasePath;  // empty: in memory
  std::string seedPath;
  std::string statePath;
  std::string requestsPath;  // "-": standard input
  bool json = false;
  bool help = false;
  // The caller's rights and how a posted body is delivered.
  cliCallerOptions caller;
  // Set by an option whose value is malformed: the reason.
  std::string invalid;
};

// One request: its verb and the arguments that follow it, as written.
struct cliRequest {
  std::string verb;
  std::vector<std::string> arguments;
  // Where it was written ("requests.txt:4", or empty for the command line),
  // for messages.
  std::string where;
  // The folder that relative file arguments are taken from, ending in "/".
  std::string folder;
  // Its text for messages and the JSON form: the verb and its arguments.
  std::string Text() const;
  // A file argument as a path to open: "-" stays "-" (standard input).
  std::string Path(const std::string& argument) const;
};

// What one request gave back.
struct cliResult {
  jixhostOutcome outcome;
  // A read answer that went to standard output as it came (the outcome's
  // body then stays empty): how many bytes, and the last of them.
  uint64_t written = 0;
  char lastWritten = 0;
  bool failed = false;
  // Why it failed, or what the user should know of a success; empty when
  // there is nothing to say.
  std::string error;
  // The exception texts that the runtime received while a failed request
  // ran, in order.
  std::vector<std::string> exceptions;
  // What the library logged at the level "Error" while a failed request ran
  // (the reason of many a refusal that answers a bare HRESULT), in order.
  std::vector<std::string> logged;
};

// `path` made absolute against the working directory.
std::string cliAbsolutePath(const std::string& path);

// The folder of `path` (absolute, ending in "/").
std::string cliFolderOf(const std::string& path);

// A file's bytes, or standard input for "-"; false with the system's reason.
bool cliReadFile(const std::string& path, std::string* bytes, std::string* reason);

#endif
