// The EAP options file "eap.ini" in the server's private directory: its two
// readers, which go through the host's INI functions, and the text of a
// rewrite with its banner, the method sections and the copied other
// sections.
#ifndef JIX_RADJIXEAPOPTIONSFILE_H
#define JIX_RADJIXEAPOPTIONSFILE_H

#include <cstddef>
#include <string>
#include <vector>

// The options of one authentication method, as its section holds them.
struct EapMethodSettings {
  std::string eapOnly;                 // EAP-Only
  std::string firstHandleViaAutoEap;   // First-Handle-Via-Auto-EAP
  std::string eapType;                 // EAP-Type
  std::string availableEapOnlyValues;  // Available-EAP-Only-Values
  std::string availableAutoEapValues;  // Available-Auto-EAP-Values
  std::string availableEapTypes;       // Available-EAP-Types
};

// The choices that a method section without its own takes, from the
// section "defaultMethods".
struct EapDefaultMethods {
  std::string availableEapOnlyValues;
  std::string availableAutoEapValues;
  std::string availableEapTypes;
};

namespace radJixEapOptions {

// The keys of a method section, in the order in which a rewrite puts them.
inline constexpr char kEapOnly[] = "EAP-Only";
inline constexpr char kFirstHandleViaAutoEap[] = "First-Handle-Via-Auto-EAP";
inline constexpr char kEapType[] = "EAP-Type";
inline constexpr char kAvailableEapOnlyValues[] = "Available-EAP-Only-Values";
inline constexpr char kAvailableAutoEapValues[] = "Available-Auto-EAP-Values";
inline constexpr char kAvailableEapTypes[] = "Available-EAP-Types";

inline constexpr char kDefaultMethodsSection[] = "defaultMethods";
inline constexpr char kFileName[] = "eap.ini";

// The longest value a reader takes whole: the host reads an entry into
// buffers of 256 bytes and cuts a longer one without a word, so a value
// that fills one (255 characters) cannot be told from a longer one.
inline constexpr size_t kLongestValue = 254;

// The file's path: the host's private directory, which ends with its
// separator, and the file name. Nothing a request carries takes part in it.
// A host without a private directory gives the bare file name.
std::string EapIniFile();

// Fills the fields whose keys the method's section holds (keys compared
// without regard to case; a key met twice keeps the later value) and leaves
// the others as they were; a missing file or section changes nothing.
// A value that a read cannot tell whole (longer than kLongestValue)
// throws zepRangeException naming the key and the section. Returns true.
bool ReadEapMethodSection(const std::string& method, EapMethodSettings& settings);

// The same for the section "defaultMethods", with the keys compared
// exactly.
bool ReadEapDefaultMethods(EapDefaultMethods& defaults);

}  // namespace radJixEapOptions

// The new text of the file, built line by line, every line ended by a
// single LF.
class EapIniText {
 public:
  EapIniText() = default;

  // The four banner lines and an empty line.
  void AppendBanner();
  // "[" + name + "]"
  void AppendSection(const std::string& name);
  // key + "=" + value, also for an empty value.
  void AppendKey(const char* key, const std::string& value);
  void AppendEmptyLine();
  // Every section of the current file that none of the written methods
  // names (compared without regard to case), in the host's order: its
  // section line, its entries as the host gives them, an empty line. A file
  // that exists but cannot be read throws zepRunTimeException, since its
  // sections would be lost; a missing file adds nothing.
  void AppendOtherSections(const std::vector<std::string>& writtenMethods);

  // Replaces the file with the text. The text goes to a new file of a
  // unique name beside it, reaches the disk, and then takes the file's name,
  // so the server, which may read the file at any moment, a crash and a
  // failure half-way never meet a short file. False when the file could not
  // be replaced; the old file then stays whole.
  bool Write() const;

  const std::string& Text() const { return text; }

 private:
  void AppendLine(const std::string& line);

  std::string text;
};

#endif
