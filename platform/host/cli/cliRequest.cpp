// Paths and files of radkym-host's requests.
#include "cliRequest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Joined with single blanks and no quoting, so an argument holding blanks cannot be told apart
// from two arguments.
std::string cliRequest::Text() const {
  std::string text = verb;
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

std::string cliRequest::Path(const std::string& argument) const {
  // `folder` ends in "/", so a relative "body.xml" becomes "/dir/body.xml"; an empty argument
  // gives the folder itself.
  if (argument == "-" || (!argument.empty() && argument[0] == '/')) return argument;
  return folder + argument;
}

std::string cliAbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string here(4096, '\0');
  // If the working directory cannot be read (or is longer than the buffer), the path comes back
  // relative.
  if (getcwd(&here[0], here.size()) == nullptr) return path;
  here.resize(std::strlen(here.c_str()));
  return here + "/" + path;
}

std::string cliFolderOf(const std::string& path) {
  const std::string absolute = cliAbsolutePath(path);
  // Keeps the last "/": "/a/b/req.txt" gives "/a/b/", and "." gives "/cwd/." and so "/cwd/".
  return absolute.substr(0, absolute.rfind('/') + 1);
}

bool cliReadFile(const std::string& path, std::string* bytes, std::string* reason) {
  const bool standardInput = path == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    return false;
  }
  bytes->clear();
  char chunk[65536];
  size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, count);
  // fread of a folder fails with EISDIR: worth telling as it is.
  const bool failed = std::ferror(file) != 0;
  // errno is kept before fclose, which may change it.
  const int error = errno;
  // Standard input is left open.
  if (!standardInput) std::fclose(file);
  if (failed) {
    *reason = std::strerror(error);
    return false;
  }
  return true;
}
