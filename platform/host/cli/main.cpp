// radkym-host: loads radKym.so the way the server process does and drives
// it: starts the components of a host configuration once and runs the
// requests of the command line or of a request file in order through the
// resource server. Each verb is one row of kVerbs and one function; each
// option one row of kOptions.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "classes.h"
#include "cliHost.h"
#include "cliOutput.h"
#include "cliParse.h"
#include "cliRequest.h"
#include "content/IZepMediaContent.h"
#include "welt/weltPtr.h"

namespace {

cliResult RunGet(cliHost& host, const cliRequest& request) { return host.Get(request.arguments[0]); }

// The body file of a request (its second argument) into body; false with
// the failed result when it cannot be read.
bool ReadBody(const cliRequest& request, std::string* body, cliResult* failure) {
  std::string reason;
  const std::string& file = request.arguments[1];
  if (cliReadFile(request.Path(file), body, &reason)) return true;
  failure->failed = true;
  failure->outcome.hr = E_FAIL;
  failure->error = "cannot read the body file " + file + ": " + reason;
  return false;
}

// Without a body file the request carries no body at all. A body file
// stays in its file, read when the provider asks for it; standard input is
// read once.
cliResult RunPut(cliHost& host, const cliRequest& request) {
  if (request.arguments.size() < 2) return host.Put(request.arguments[0], nullptr);
  weltPtr<IZepMediaContent> body;
  cliResult failure;
  if (request.arguments[1] == "-") {
    std::string bytes;
    if (!ReadBody(request, &bytes, &failure)) return failure;
    body.Attach(jixhostBytesBody(std::move(bytes)));
  } else {
    std::string reason;
    body.Attach(jixhostFileBody(request.Path(request.arguments[1]), &reason));
    if (!body) {
      failure.failed = true;
      failure.outcome.hr = E_FAIL;
      failure.error = "cannot read the body file " + request.arguments[1] + ": " + reason;
      return failure;
    }
  }
  return host.Put(request.arguments[0], body);
}

// Without a body file the posted body is empty.
cliResult RunPost(cliHost& host, const cliRequest& request) {
  std::string body;
  cliResult failure;
  if (request.arguments.size() >= 2 && !ReadBody(request, &body, &failure)) return failure;
  return host.Post(request.arguments[0], body);
}

const cliVerb kVerbs[] = {
    {"classes", 0, 0, false, "", "each ProgID, its class identifier and dependencies", cliListClasses},
    {"get", 1, 0, true, "URL", "a read request", RunGet},
    {"put", 1, 1, true, "URL [BODYFILE|-]", "an update request; the body from a file or stdin (-)", RunPut},
    {"post", 1, 1, true, "URL [BODYFILE|-]",
     "a posted request: URL is read, its answer takes the body\n(in pieces, or whole with --post-whole)", RunPost},
};

const cliOption kOptions[] = {
    {"--config", "HOST.xml", "the host configuration\n(default: platform/host/data/host.xml)",
     [](cliOptions& o, const std::string& v) { o.configPath = cliAbsolutePath(v); }},
    {"--db", "FILE", "the configuration database, an SQLite file\n(default: in memory, seeded with\n"
                     "platform/host/data/example-kym.txt)",
     [](cliOptions& o, const std::string& v) { o.databasePath = cliAbsolutePath(v); }},
    {"--seed", "FILE", "records to add to the database first\n(format: platform/host/data/example-kym.txt)",
     [](cliOptions& o, const std::string& v) { o.seedPath = cliAbsolutePath(v); }},
    {"--state", "FILE", "the running server's state\n(format: platform/host/data/example-state.txt)",
     [](cliOptions& o, const std::string& v) { o.statePath = cliAbsolutePath(v); }},
    {"--module", "FILE", "the library to load (default: radKym.so of this build)",
     [](cliOptions& o, const std::string& v) { o.modulePath = cliAbsolutePath(v); }},
    {"--requests", "FILE", "then the requests of FILE (- for stdin), one a line",
     [](cliOptions& o, const std::string& v) { o.requestsPath = v; }},
    {"--deny", "RIGHT:PREFIX",
     "refuse the caller RIGHT (read, write) on every URL that the\n"
     "server sends to the provider of PREFIX (such as /users/), or to\n"
     "the host configuration for /radkymHost/; any other PREFIX is an\n"
     "error (repeatable; every right is granted otherwise)",
     [](cliOptions& o, const std::string& v) { cliAddDenied(v, &o.caller, &o.invalid); }},
    {"--post-whole", nullptr, "deliver a posted body as one media content",
     [](cliOptions& o, const std::string&) { o.caller.wholeBody = true; }},
    {"--json", nullptr, "print one JSON object a line for each request",
     [](cliOptions& o, const std::string&) { o.json = true; }},
    {"--help", nullptr, "print this text", [](cliOptions& o, const std::string&) { o.help = true; }},
    {"-h", nullptr, "the same", [](cliOptions& o, const std::string&) { o.help = true; }},
};

const cliTables kTables{kOptions, sizeof kOptions / sizeof kOptions[0], kVerbs, sizeof kVerbs / sizeof kVerbs[0]};

int UsageError(const std::string& error) {
  std::fprintf(stderr, "radkym-host: %s\nTry 'radkym-host --help'.\n", error.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cliOptions options;
  std::vector<cliRequest> requests;
  std::string error;
  if (!cliParseCommandLine(argc, argv, kTables, &options, &requests, &error)) return UsageError(error);
  std::string reason;
  if (options.help) {
    const std::string usage = cliUsage(kTables);
    if (cliWriteOut(usage.data(), usage.size(), &reason) && cliFlushOut(&reason)) return 0;
    std::fprintf(stderr, "radkym-host: the help could not be written to standard output: %s\n", reason.c_str());
    return 1;
  }
  if (!options.requestsPath.empty() && !cliReadRequests(options.requestsPath, kTables, &requests, &error)) {
    return UsageError(error);
  }
  if (requests.empty()) return UsageError("no request given");

  bool components = false;
  for (const cliRequest& request : requests) components = components || kTables.FindVerb(request.verb)->startsComponents;

  cliHost host(options);
  if (components && !host.PrepareServer()) return 1;
  if (!host.LoadModule()) return 1;
  if (components && !host.StartComponents()) return 1;
  // A refused right that cannot be decided is an error of the command line:
  // no request runs.
  if (components && !host.TakeRights()) return 2;

  const bool terminal = isatty(STDOUT_FILENO) != 0;
  int status = 0;
  for (const cliRequest& request : requests) {
    cliResult result = kTables.FindVerb(request.verb)->run(host, request);
    cliPrintResult(request, result, options.json, terminal);
    if (result.failed) status = 1;
  }
  // Every answer was handed to the system; one that the closing of standard
  // output loses is lost all the same.
  errno = 0;
  if (std::fclose(stdout) != 0) {
    std::fprintf(stderr, "radkym-host: standard output could not be closed: %s\n",
                 errno != 0 ? std::strerror(errno) : "unknown error");
    status = 1;
  }
  return status;
}
