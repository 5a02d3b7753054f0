// The certificate tests' shared fixture: both certificate collections and
// the import started on one host over a private folder of the test's own,
// the examples stored, a request run in a process that dies before the host
// keeps it, and what the read-back compares of a file.
#ifndef RADKYM_TESTS_KYM_CERTIFICATEFILESFIXTURE_H
#define RADKYM_TESTS_KYM_CERTIFICATEFILESFIXTURE_H

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "common/radHexText.h"
#include "host/jixhostPostResponse.h"
#include "importexport/CRadImportExportHandler.h"
#include "kym/CRadKymCertificateProvider.h"
#include "kymItemFixture.h"
#include "serializer/radKymFileJournal.h"
#include "testSupport/testShell.h"
#include "zep/zepException.h"

// What a shell command prints.
inline std::string ShellOutput(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(cannot run " + command + ")";
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  ::pclose(pipe);
  return text;
}

// The way out that a write's refusal tells after what is wrong with a
// folder while items name files: the checks first, a link never followed,
// and the declaration offered only for a folder whose files may be lost.
inline std::string WayOutOf(const std::string& what) {
  std::string way =
      "; check it is mounted, was not moved and is the configured one";
  if (what == "is a link") return way + "; a link is not followed: put the real folder in its place";
  if (what != "is not a folder") way += "; if its files are lost for good, declare it with an empty ROOT/FILES-LOST";
  return way;
}

// Whether a refused write names a folder that is gone as a write names it:
// what is wrong (ROOT/ or the private folder) and the way out whole, then
// `more` (what a journal waits for), then the folder's path. An answer
// carried by an exception keeps 319 characters of each record: a deep
// folder's path is cut first, to its start followed by "...", or left out.
inline ::testing::AssertionResult NamesGoneFolder(const std::string& message, bool root, const std::string& what,
                                                  const std::string& path, const std::string& more = "") {
  const std::string told = (root ? "ROOT " : "the private folder ") + what + WayOutOf(what) + more;
  const size_t at = message.find(told);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "no \"" << told << "\" in: " << message;
  const size_t from = at + told.size();
  // What a journal waits for, or why ROOT/ is not made again, may come
  // between the way out and the path.
  const size_t named = message.find(" ('" + path + "')", from);
  if (named != std::string::npos) return ::testing::AssertionSuccess();
  // Cut: the path's start then "...", or no path and the rest cut so.
  // The answer's record begins with its road's own words.
  size_t record = std::string::npos;
  for (const char* lead : {"the certificate file cannot be ", "no certificate file can be removed"}) {
    const size_t found = message.rfind(lead, at);
    if (found != std::string::npos && (record == std::string::npos || found > record)) record = found;
  }
  const size_t cut = message.find("...", from);
  const size_t start = message.rfind(" ('", cut);
  const bool pathStart = start == std::string::npos || start < from ||
                         path.compare(0, cut - start - 3, message, start + 3, cut - start - 3) == 0;
  if (record != std::string::npos && cut != std::string::npos && pathStart &&
      cut + 3 - record <= static_cast<size_t>(zepException::kMessageSize - 1))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "neither the path '" << path
                                       << "' nor its start cut to the answer's record after it in: " << message;
}

// The cause of an item left out, as a read's failure record carries it.
inline std::string LeftOut(const std::string& id, const std::string& cause) {
  std::string text = "id='" + id + "' Comment='Item could not be read whole: ";
  for (const char c : cause) text += c == '\'' ? std::string("&apos;") : std::string(1, c);
  return text + "'";
}

// What a refused write tells after the way out, taken apart: what a
// journal waits for, then why ROOT/ is not made again, then the folder's
// path (whole, or its start followed by "..."), each only if told; then
// the answer's record ends, or the words of the road that carries the
// cause go on.
struct ToldAfterWayOut {
  std::string journal;
  std::string path;
};

// Whether every record of `message` that names the folder's cause (the
// first of `ways` up to its first ";") tells it with one of `ways` whole,
// then only what ToldAfterWayOut takes apart: nothing cut, the cause
// within the room that WriteCause has (`room`), and a record carried by an
// exception, which begins with its road's words, within 319 characters.
// `told` gets what each record told after its way out.
inline ::testing::AssertionResult TellsWayOutWhole(const std::string& message, const std::vector<std::string>& ways,
                                                   const std::string& folder, size_t room,
                                                   std::vector<ToldAfterWayOut>* told = nullptr) {
  static const std::regex after(
      "(; \\.ROOT-journal/[0-9]+-[0-9]+ (?:keeps files taken from ROOT(?:: if from this one, the declaration lets it "
      "put them back| and puts them back once it is in place again)?|waits))?"
      "(?: \\(ROOT is not made again while [^\\n]*? names a file in it\\))?"
      "(?: \\('([^'\\n]*)'\\))?"
      "(?=\\n|$|\\): nothing was changed|; merge_(?:all|nooverwrite) into)");
  const std::string cause = ways.front().substr(0, ways.front().find(';'));
  size_t records = 0;
  for (size_t at = message.find(cause); at != std::string::npos; at = message.find(cause, at + 1)) {
    ++records;
    size_t end = std::string::npos;
    for (const std::string& way : ways) {
      std::smatch rest;
      if (message.compare(at, way.size(), way) != 0 ||
          !std::regex_search(message.begin() + static_cast<std::ptrdiff_t>(at + way.size()), message.end(), rest, after,
                             std::regex_constants::match_continuous))
        continue;
      end = at + way.size() + static_cast<size_t>(rest.length(0));
      const std::string path = rest[2].str();
      const bool cut = path.size() > 3 && path.compare(path.size() - 3, 3, "...") == 0;
      const bool start = cut && folder.compare(0, path.size() - 3, path, 0, path.size() - 3) == 0;
      if (rest[2].matched && path != folder && !start)
        return ::testing::AssertionFailure() << "the path '" << path << "' is not '" << folder << "' nor its start in: "
                                             << message;
      if (told != nullptr) told->push_back(ToldAfterWayOut{rest[1].str(), path});
      break;
    }
    if (end == std::string::npos)
      return ::testing::AssertionFailure() << "no way out told whole, then only a journal, a cause and a path, in: "
                                           << message;
    if (end - at > room)
      return ::testing::AssertionFailure() << "a cause of " << end - at << " characters in: " << message;
    const size_t line = message.rfind('\n', at) == std::string::npos ? 0 : message.rfind('\n', at) + 1;
    for (const char* lead : {"the certificate file cannot be ", "no certificate file can be removed"}) {
      const size_t record = message.rfind(lead, at);
      if (record != std::string::npos && record >= line && end - record > zepException::kMessageSize - 1u)
        return ::testing::AssertionFailure() << "a record of " << end - record << " characters in: " << message;
    }
  }
  if (records == 0) return ::testing::AssertionFailure() << "no \"" << cause << "\" in: " << message;
  return ::testing::AssertionSuccess();
}

// A journal written as a version writes one, each line with its checksum,
// under the name `name` of the journals' folder `area` of the private
// folder; no process holds it. `entry` is the text of its one change.
inline void WriteDeadJournal(const TestPrivateDir& dir, const std::string& area, const std::string& header,
                             const std::string& entry, const std::string& name = "1-1") {
  const auto line = [](const std::string& text) {
    const std::string witness = radKymFileJournal::WitnessOf(std::vector<uint8_t>(text.begin(), text.end()));
    return text + " " + witness.substr(witness.find(':') + 1, 16) + "\n";
  };
  const std::string journal = area + "/" + name;
  ASSERT_TRUE(testSupport::Shell("mkdir -p '" + dir.Path(journal) + "' && : > '" + dir.Path(journal + "/lock") + "'"));
  std::ofstream(dir.Path(journal + "/record"), std::ios::binary) << line(header) << line(entry);
}

inline std::string Hex(const std::string& text) { return radHexText::Encode(text); }

inline constexpr char kMappings[] =
    "<config>"
    "<server xml_name_inner='serverCertificate' xml_name_outer='serverCertificates'>"
    "<selectors><s kym_name='++Server-Certificates'/></selectors>"
    "<property_map kym_name='--Password' kym_type='to_be_encrypted' xml_name='cleartextPassword' "
    "is_attribute='false'/>"
    "<property_map kym_name='--Password' kym_type='encrypted' xml_name='encryptedPassword'/>"
    "<property_map kym_name='' kym_type='' xml_name='data'/>"
    "</server>"
    "<root xml_name_inner='rootCertificate' xml_name_outer='rootCertificates'>"
    "<selectors><s kym_name='Root-Certificates'/></selectors>"
    "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
    "<property_map kym_name='' kym_type='' xml_name='data'/>"
    "</root>"
    "</config>";

inline constexpr char kServers[] = "++Server-Certificates";
// The import's replace_all deletes the collection, then writes the body.
inline constexpr char kImportReplaceAll[] = "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all";
inline constexpr char kRoots[] = "Root-Certificates";

// What the read-back compares of a file, and whether it is the same file.
struct FileState {
  bool present = false;
  std::string bytes;
  mode_t mode = 0;
  ino_t inode = 0;
  bool operator==(const FileState& other) const {
    return present == other.present && bytes == other.bytes && mode == other.mode && inode == other.inode;
  }
};

inline std::ostream& operator<<(std::ostream& out, const FileState& state) {
  if (!state.present) return out << "(absent)";
  return out << state.bytes.size() << " bytes, mode " << std::oct << state.mode << std::dec << ", inode "
             << state.inode;
}

class CertificateFilesTest : public KymItemProviderTest<CRadKymCertificateProvider> {
 protected:
  void SetUp() override {
    KymItemProviderTest::SetUp();
    dir.Apply();
    // A case of a table starts again from an empty private folder.
    ASSERT_TRUE(testSupport::Shell("cd '" + dir.Path("") + "' && rm -rf ./* ./.[!.]*"));
    ASSERT_EQ(0, ::mkdir(dir.Path("ROOT").c_str(), 0700));
  }
  void TearDown() override {
    host.StopAll();
    roots.Release();
    handler.Release();
    KymItemProviderTest::TearDown();
  }

  // Both collections and the import started on one host, as a server runs
  // them.
  void StartBoth() {
    host.Server()->SetConfigurationTree(StartedHostParse(kMappings));
    provider.Release();
    roots.Release();
    handler.Release();
    zepCreateInstance(&provider);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(provider),
                               "<component><init resource_provider_uri='/serverCertificates/' "
                               "database_path='/config/server'/></component>"));
    zepCreateInstance(&roots);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(roots),
                               "<component><init resource_provider_uri='/rootCertificates/' "
                               "database_path='/config/root'/></component>"));
    zepCreateInstance(&handler);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(handler),
                               "<component><init resource_provider_uri='/importExport/'/></component>"));
  }

  // A case of a table: an empty private folder and database, then both
  // collections started with the examples stored.
  void StartAfresh() {
    TearDown();
    SetUp();
    StartBoth();
    StoreExamples();
  }

  // A server certificate "srv" and a root certificate "ca", stored with
  // their files, and an operator's file "notes" that no item names.
  void StoreExamples() {
    ASSERT_EQ(200, host.Put("/serverCertificates/?mode=add", Server("srv")).status);
    ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("ca", "the root")).status);
    std::ofstream(dir.Path("ROOT/notes"), std::ios::binary) << "the operator's notes";
    ASSERT_EQ(0, ::chmod(dir.Path("ROOT/notes").c_str(), 0640));
    ASSERT_EQ(0, ::chmod(dir.Path("ROOT/ca").c_str(), 0644));
  }

  std::string Server(const std::string& id) const {
    return "<serverCertificate id='" + id + "' data='" + HexOf(modern) + "' cleartextPassword='secret'/>";
  }
  std::string Root(const std::string& id, const std::string& description = "") const {
    return "<rootCertificate id='" + id + "' description='" + description + "' data='" + HexOf(root) + "'/>";
  }
  // A root certificate under `id` with other bytes than Root's.
  std::string Other(const std::string& id) const {
    return "<rootCertificate id='" + id + "' data='" + HexOf(TestData("crafted-names.der")) + "'/>";
  }
  static std::string Refused(const std::string& id) { return "<rootCertificate id='" + id + "' data='zz'/>"; }
  static std::string Roots(const std::string& records) { return "<rootCertificates>" + records + "</rootCertificates>"; }

  // A write of the examples' collections: its URL and its body (none: a
  // request without one).
  struct WriteRoad {
    std::string name;
    std::string url;
    std::string body;
  };
  // Every road that writes or removes a certificate file while "ca" and
  // "srv" are stored, on a provider's own URL and through the import;
  // `backup` is the roots' export, which the import's replace_all sends.
  std::vector<WriteRoad> EveryWriteRoad(const std::string& backup) const {
    static const std::string kImport = "/importExport/?import_uri=/rootCertificates/&import_mode=";
    return {
        {"an add", "/rootCertificates/?mode=add", Root("fresh")},
        {"a replace", "/rootCertificates/mode=replace&child=[@id='ca']", Root("ca")},
        {"a rename", "/rootCertificates/mode=replace&child=[@id='ca']", Root("renamed")},
        {"a deletion", "/rootCertificates/[@id='ca']", ""},
        {"delete_all", "/rootCertificates/?mode=delete_all", ""},
        {"replace_all", "/rootCertificates/?mode=replace_all", Roots(Root("ca") + Root("fresh"))},
        {"replace_all with the empty wrapper", "/rootCertificates/?mode=replace_all", "<rootCertificates/>"},
        {"merge_all", "/rootCertificates/?mode=merge_all", Roots(Root("fresh"))},
        {"merge_nooverwrite", "/rootCertificates/?mode=merge_nooverwrite", Roots(Root("fresh") + Root("more"))},
        {"the import's replace_all", kImport + "replace_all", backup},
        {"the import's merge_all", kImport + "merge_all", Roots(Root("fresh"))},
        {"the import's merge_nooverwrite", kImport + "merge_nooverwrite", Roots(Root("fresh"))},
        {"a server certificate's add", "/serverCertificates/?mode=add", Server("fresh")},
    };
  }
  // Every road that would store an item under `id` while "ca" and "srv"
  // are stored: an add of either collection, a rename of "ca" to it, both
  // merges, replace_all and the import's modes.
  std::vector<WriteRoad> EveryRoadStoringUnder(const std::string& id) const {
    static const std::string kImport = "/importExport/?import_uri=/rootCertificates/&import_mode=";
    const std::string named = Root(id);
    return {
        {"an add", "/rootCertificates/?mode=add", named},
        {"a server certificate's add", "/serverCertificates/?mode=add", Server(id)},
        {"a rename to it", "/rootCertificates/mode=replace&child=[@id='ca']", named},
        {"merge_all", "/rootCertificates/?mode=merge_all", Roots(named)},
        {"merge_nooverwrite", "/rootCertificates/?mode=merge_nooverwrite", Roots(named)},
        {"replace_all", "/rootCertificates/?mode=replace_all", Roots(Root("ca") + named)},
        {"the import's replace_all", kImport + "replace_all", Roots(Root("ca") + named)},
        {"the import's merge_all", kImport + "merge_all", Roots(named)},
    };
  }
  jixhostOutcome SendRoad(const WriteRoad& road) {
    return road.body.empty() ? host.PutWithoutBody(road.url) : host.Put(road.url, road.body);
  }

  // The test's private folder, without its closing "/".
  std::string PrivateFolder() const { return dir.Path("").substr(0, dir.Path("").size() - 1); }
  // A private folder of `depth` characters with its closing "/", within
  // the test's own; empty where the test's own is deeper than that.
  std::string DeepFolder(size_t depth) const {
    const std::string base = PrivateFolder();
    if (base.size() + 2 > depth) return std::string();
    return base + "/" + std::string(depth - base.size() - 2, 'd');
  }

  FileState File(const std::string& name) const {
    FileState state;
    struct stat info {};
    if (::lstat(dir.Path("ROOT/" + name).c_str(), &info) != 0) return state;
    state.present = true;
    state.bytes = dir.Read("ROOT/" + name);
    state.mode = info.st_mode;
    state.inode = info.st_ino;
    return state;
  }
  // Whether a journal is left in the certificate folder `root` (ROOT/ of
  // the private folder when none is given), or an earlier version's in it
  // or beside it. An earlier item's file under ".journals" holds none.
  bool JournalsLeft(const std::string& root = std::string()) const {
    const std::string folder = root.empty() ? dir.Path("ROOT") : root;
    return !testSupport::Shell("test -z \"$(find '" + folder + "/..journals' '" + folder + "/.journals' '" +
                               dir.Path(".ROOT-journal") + "' -mindepth 1 -maxdepth 1 2>/dev/null)\"");
  }
  // Runs `request` in a process of its own that then dies as a kill would
  // end it, after the library's request and before the host kept it: its
  // files and its journal stay, but nothing of what it stored in the
  // database reaches this process.
  void DiesBeforeItsRequestIsKept(const std::function<void()>& request) {
    host.StopAll();
    ASSERT_FALSE(JournalsLeft());
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_LE(0, child);
    if (child == 0) {
      StartBoth();
      request();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
  }
  // Runs `request` in a process of its own, started afresh, whose files
  // may grow to `room` bytes (a full disk, as a file size limit); its exit
  // code, -1 when it did not exit.
  int WithRoom(rlim_t room, const std::function<int()>& request) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      StartBoth();
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {room, room};
      ::_exit(::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? request() : 99);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  static std::string Witness(const char* database, const char* key) {
    char value[128];
    uint16_t length = sizeof value;
    if (jixlib_kymGetPropertyRaw(database, key, radKymFileJournal::kWitnessProperty, value, &length) != JIXLIB_KYM_OK)
      return std::string();
    return std::string(value, length);
  }
  // What another writer leaves: an item under `key` whose file holds `bytes`.
  void WriteAsAnotherWriter(const char* database, const char* key, const std::string& bytes) {
    ::unlink(dir.Path(std::string("ROOT/") + key).c_str());
    std::ofstream(dir.Path(std::string("ROOT/") + key), std::ios::binary) << bytes;
    const std::string witness = radKymFileJournal::WitnessOf(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    jixlib_kymAdd(database, key, nullptr, nullptr);
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(database, key, radKymFileJournal::kWitnessProperty,
                                                      witness.data(), static_cast<uint16_t>(witness.size())));
  }

  TestPrivateDir dir;
  weltPtr<weltObject<CRadKymCertificateProvider>> roots;
  weltPtr<weltObject<CRadImportExportHandler>> handler;
  const std::string modern = TestData("server-modern.p12");
  const std::string root = TestData("root-ca.der");
};

#endif
