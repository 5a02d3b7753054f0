// radkym-host's command line and request files, read against two tables:
// the options and the verbs. A new option or verb is one row of its table
// (see main.cpp).
#ifndef RADKYM_HOST_CLI_CLIPARSE_H
#define RADKYM_HOST_CLI_CLIPARSE_H

#include <cstddef>
#include <string>
#include <vector>

#include "cliRequest.h"

class cliHost;

struct cliOption {
  const char* name;   // "--config"
  const char* value;  // the value's name in the usage ("HOST.xml"); null for a switch
  const char* help;
  void (*apply)(cliOptions& options, const std::string& value);
};

struct cliVerb {
  const char* name;
  size_t required;  // arguments that must follow the verb
  size_t optional;  // arguments that may follow those
  // False for a verb that needs only the library loaded (no database, no
  // components).
  bool startsComponents;
  const char* arguments;  // for the usage: "URL [BODYFILE|-]"
  const char* help;
  cliResult (*run)(cliHost& host, const cliRequest& request);
};

struct cliTables {
  const cliOption* options;
  size_t optionCount;
  const cliVerb* verbs;
  size_t verbCount;

  const cliVerb* FindVerb(const std::string& name) const;
};

// Options may stand anywhere; every other argument starts a request (a
// verb) or is one of the arguments of the request before it. An optional
// argument is taken unless it is a verb's name. False with the reason.
bool cliParseCommandLine(int argc, char** argv, const cliTables& tables, cliOptions* options,
                         std::vector<cliRequest>* requests, std::string* error);

// A request file, or standard input for "-": one request a line, tokens
// separated by blanks, a token in double quotes may hold blanks and the
// escapes \\ and \"; blank lines and lines starting with "#" are skipped.
// Relative file arguments are taken from the file's folder (from the
// working directory for standard input). False with the reason.
bool cliReadRequests(const std::string& path, const cliTables& tables, std::vector<cliRequest>* requests,
                     std::string* error);

// The usage text, from the tables.
std::string cliUsage(const cliTables& tables);

#endif
