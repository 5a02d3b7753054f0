// Shared inside the host stand-in: the statements of a host state file that
// describe the running server's live data (statistics, MIB snapshots,
// address pools, sessions, catalogues, report switches, start time and
// dictionary mask version), read in full before any of it reaches the host.
#ifndef RADKYM_PLATFORM_HOST_HOSTSTATERECORDS_H
#define RADKYM_PLATFORM_HOST_HOSTSTATERECORDS_H

#include <memory>
#include <string>

class hostStateRecords {
 public:
  hostStateRecords();
  ~hostStateRecords();
  hostStateRecords(const hostStateRecords&) = delete;
  hostStateRecords& operator=(const hostStateRecords&) = delete;

  // True when a statement starting with `keyword` is one of these.
  static bool Knows(const std::string& keyword);

  // Reads one statement: `keyword` and the rest of its line. False, with the
  // problem, when the statement is not well formed; nothing is kept of it.
  bool Read(const std::string& keyword, const std::string& rest, std::string* problem);

  // Hands what was read to the host. Each kind of data that the file names
  // replaces that kind as a whole; kinds it does not name stay as they are.
  void Apply() const;

  // What has been read so far; known only to the statement readers.
  struct Pending;

 private:
  std::unique_ptr<Pending> m_pending;
};

#endif
