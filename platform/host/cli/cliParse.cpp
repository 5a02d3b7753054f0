// The command line and request files of radkym-host.
#include "cliParse.h"

#include <cstring>
#include <sstream>

namespace {

// Exact, case-sensitive match against each row's name, so a joined form such as
// "--config=HOST.xml" matches no row and is reported as an unknown option.
const cliOption* FindOption(const cliTables& tables, const std::string& name) {
  for (size_t i = 0; i < tables.optionCount; ++i) {
    if (name == tables.options[i].name) return &tables.options[i];
  }
  return nullptr;
}

// A lone "-" is not an option, so it stays a word and can name standard input as a body; any
// longer word starting with "-" is taken as an option.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// Groups the words of a command line into requests.
bool GroupRequests(const std::vector<std::string>& words, const cliTables& tables, const std::string& folder,
                   std::vector<cliRequest>* requests, std::string* error) {
  // Each pass takes one verb and its arguments; `i` moves forward inside the inner loops. No words
  // give no requests and true.
  for (size_t i = 0; i < words.size();) {
    const cliVerb* verb = tables.FindVerb(words[i]);
    if (verb == nullptr) {
      *error = "unknown verb '" + words[i] + "'";
      return false;
    }
    cliRequest request;
    request.verb = words[i++];
    request.folder = folder;
    // Required arguments are taken whatever they are, even a verb's name: with one required
    // argument, "get put" makes "put" the URL of the get.
    for (size_t n = 0; n < verb->required; ++n, ++i) {
      if (i == words.size()) {
        *error = "'" + request.verb + "' needs " + verb->arguments;
        return false;
      }
      request.arguments.push_back(words[i]);
    }
    // Optional arguments stop at the first word that names a verb. With one required and one
    // optional argument, "put /a b.xml get /b" gives put its two arguments and starts a get, while
    // in "put /a get /b" the get is not taken as a body.
    for (size_t n = 0; n < verb->optional && i < words.size() && tables.FindVerb(words[i]) == nullptr; ++n, ++i) {
      request.arguments.push_back(words[i]);
    }
    requests->push_back(request);
  }
  return true;
}

// The tokens of one request line.
bool Tokenize(const std::string& line, std::vector<std::string>* tokens, std::string* error) {
  // Quotes may open anywhere in a token and the token goes on after they close: ab"c d"e gives the
  // one token "abc de". Outside quotes a backslash is an ordinary character.
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return true;
    std::string token;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] != '"') {
        token += line[i++];
        continue;
      }
      for (++i;; ++i) {
        if (i == line.size()) {
          *error = "unterminated quoted token";
          return false;
        }
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        token += line[i];
      }
      // Steps over the closing quote; the token goes on if a non-blank follows it.
      ++i;
    }
    tokens->push_back(token);
  }
}

}  // namespace

// Linear, exact and case-sensitive; null for an unknown name.
const cliVerb* cliTables::FindVerb(const std::string& name) const {
  for (size_t i = 0; i < verbCount; ++i) {
    if (name == verbs[i].name) return &verbs[i];
  }
  return nullptr;
}

// Words are gathered apart from options, so an option may stand between a verb and its arguments
// without breaking the grouping.
bool cliParseCommandLine(int argc, char** argv, const cliTables& tables, cliOptions* options,
                         std::vector<cliRequest>* requests, std::string* error) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!IsOption(argument)) {
      words.push_back(argument);
      continue;
    }
    const cliOption* option = FindOption(tables, argument);
    if (option == nullptr) {
      *error = "unknown option '" + argument + "'";
      return false;
    }
    std::string value;
    if (option->value != nullptr) {
      if (i + 1 >= argc) {
        *error = argument + " needs " + option->value;
        return false;
      }
      // The next argument is the value even when it starts with "-".
      value = argv[++i];
    }
    option->apply(*options, value);
    // An option reports a malformed value through `invalid`, and the first such report ends
    // parsing before later options apply.
    if (!options->invalid.empty()) {
      *error = options->invalid;
      return false;
    }
  }
  // Command-line requests keep an empty `where` and take relative files from the working
  // directory.
  return GroupRequests(words, tables, cliFolderOf("."), requests, error);
}

bool cliReadRequests(const std::string& path, const cliTables& tables, std::vector<cliRequest>* requests,
                     std::string* error) {
  std::string bytes;
  std::string reason;
  if (!cliReadFile(path, &bytes, &reason)) {
    *error = "cannot read the requests " + path + ": " + reason;
    return false;
  }
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  const std::string folder = cliFolderOf(standardInput ? "." : path);
  std::istringstream lines(bytes);
  std::string line;
  // Line numbers start at 1 and count skipped lines too, so `where` points at the line as it
  // stands in the file.
  for (int number = 1; std::getline(lines, line); ++number) {
    // Drops the carriage return of a CRLF file, so the last token does not end with it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = name + ":" + std::to_string(number);
    std::vector<std::string> tokens;
    if (!Tokenize(line, &tokens, error)) {
      *error = where + ": " + *error;
      return false;
    }
    // Only the first token decides: "# x" and a quoted "#x" are skipped, while a "#" after a verb
    // is an argument. A first token of "" is an empty string whose [0] is the terminating null, so
    // it reaches the unknown-verb error.
    if (tokens.empty() || tokens[0][0] == '#') continue;
    const cliVerb* verb = tables.FindVerb(tokens[0]);
    const size_t count = tokens.size() - 1;
    if (verb == nullptr) {
      *error = where + ": unknown verb '" + tokens[0] + "'";
      return false;
    }
    // Unlike the command line, one line is one request, so a verb's name may be an argument here
    // and the count is checked against both bounds.
    if (count < verb->required || count > verb->required + verb->optional) {
      *error = where + ": '" + tokens[0] + "' takes " + verb->arguments;
      return false;
    }
    cliRequest request;
    request.verb = tokens[0];
    request.arguments.assign(tokens.begin() + 1, tokens.end());
    request.where = where;
    request.folder = folder;
    // Standard input carries the requests; it cannot carry a body as well.
    for (const std::string& argument : request.arguments) {
      // Refuses "-" as any argument here, since standard input is already spent on the requests.
      if (standardInput && argument == "-") {
        *error = where + ": the requests come from standard input, so a body cannot";
        return false;
      }
    }
    requests->push_back(request);
  }
  return true;
}

std::string cliUsage(const cliTables& tables) {
  std::string text =
      "usage: radkym-host [OPTION...] REQUEST...\n"
      "       radkym-host [OPTION...] --requests FILE\n"
      "Loads radKym.so as the server process does, starts the components of the\n"
      "host configuration once and runs the requests in order. A request is a verb\n"
      "and its arguments; an optional argument is taken unless it is a verb.\n"
      "\nRequests:\n";
  // The help texts start in one column; a line break inside one continues
  // there.
  constexpr size_t kColumn = 24;
  auto row = [&](const std::string& left, const char* help) {
    std::string line = "  " + left;
    // A left part shorter than the column is padded to it; a longer one puts the help on the next
    // line, indented to column 24.
    line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
    // Each line break in a help text is followed by the indentation, so the continuation lines
    // stay in the help column.
    for (const char* c = help; *c != '\0'; ++c) line += *c == '\n' ? "\n" + std::string(kColumn, ' ') : std::string(1, *c);
    text += line + "\n";
  };
  for (size_t i = 0; i < tables.verbCount; ++i) {
    const cliVerb& verb = tables.verbs[i];
    // A verb without arguments gets no trailing blank.
    row(std::string(verb.name) + (*verb.arguments != '\0' ? " " : "") + verb.arguments, verb.help);
  }
  text += "\nOptions:\n";
  for (size_t i = 0; i < tables.optionCount; ++i) {
    const cliOption& option = tables.options[i];
    row(std::string(option.name) + (option.value != nullptr ? std::string(" ") + option.value : ""), option.help);
  }
  return text;
}
