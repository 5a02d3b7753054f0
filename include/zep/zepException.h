// The library's one error-carrying type: a fixed-size exception with a type
// name, an HRESULT and the history of the places that threw and handled it.
#ifndef ZEP_ZEPEXCEPTION_H
#define ZEP_ZEPEXCEPTION_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "welt/weltTypes.h"

// A throw copies the whole object and it owns no heap memory, so raising one
// cannot fail for want of memory.
class zepException {
 public:
  static constexpr int kTypeNameSize = 80;
  static constexpr int kFileSize = 80;
  static constexpr int kMessageSize = 320;
  static constexpr int kMaxLevel = 4;
  static constexpr int kRecordCount = kMaxLevel + 1;
  // Index that names the record of the current level.
  static constexpr int kCurrentLevel = -1;

  struct Record {
    char file[kFileSize];
    int32_t line;  // 0: the record holds no location
    char message[kMessageSize];
  };

  explicit zepException(const char* message) : zepException("zepException", message) {}
  virtual ~zepException() = default;

  virtual HRESULT GetDefaultResult() const { return E_FAIL; }

  // Writes the line and file of the current record and throws a copy.
  [[noreturn]] void Throw(int line, const char* file) {
    Locate(line, file);
    throw *this;
  }

  void SetMessage(int record, const char* text) { CopyText(Slot(record).message, kMessageSize, text); }
  void SetFile(const char* text, int index = kCurrentLevel) { CopyText(Slot(index).file, kFileSize, text); }
  void SetLine(int32_t line, int index = kCurrentLevel) { Slot(index).line = line; }

  // A throw site with a result code of its own (usually a failed callee's)
  // stores it here before throwing.
  void SetResult(HRESULT hr) { m_hr = hr; }
  HRESULT GetResult() const { return m_hr; }

  const char* GetTypeName() const { return m_typeName; }
  int32_t GetLevel() const { return m_level; }
  // Raises the level by one; stays at the last record once it is reached.
  // Returns false when the levels were already used up.
  bool RaiseLevel() {
    if (m_level >= kMaxLevel) return false;
    ++m_level;
    return true;
  }
  const Record& GetRecord(int index) const { return m_records[index]; }
  const char* GetFile(int index = kCurrentLevel) const { return Slot(index).file; }
  int32_t GetLine(int index = kCurrentLevel) const { return Slot(index).line; }
  const char* GetMessage(int index = kCurrentLevel) const { return Slot(index).message; }

 protected:
  // Subclasses pass their own class name; every class keeps it in full.
  zepException(const char* typeName, const char* message) : m_hr(E_FAIL), m_level(0) {
    CopyText(m_typeName, kTypeNameSize, typeName);
    for (Record& record : m_records) {
      record.file[0] = '\0';
      record.line = 0;
      record.message[0] = '\0';
    }
    SetFile("<exception was never thrown>", 0);
    SetMessage(0, message);
  }

  void Locate(int line, const char* file) {
    SetLine(line);
    SetFile(file);
  }

 private:
  static void CopyText(char* target, int size, const char* text) {
    if (text == nullptr) text = "";
    int i = 0;
    for (; i < size - 1 && text[i] != '\0'; ++i) target[i] = text[i];
    target[i] = '\0';
  }
  Record& Slot(int index) { return m_records[index == kCurrentLevel ? m_level : index]; }
  const Record& Slot(int index) const { return m_records[index == kCurrentLevel ? m_level : index]; }

  char m_typeName[kTypeNameSize];
  HRESULT m_hr;
  int32_t m_level;
  Record m_records[kRecordCount];
};

#if defined(__i386__)
static_assert(sizeof(zepException) == 4 + 80 + 4 + 4 + 5 * (80 + 4 + 320),
              "zepException keeps its fixed 32-bit layout");
#endif

// One class of the family: its name, its base and its default result. The
// subclasses add no fields.
#define ZEP_DECLARE_EXCEPTION(Name, Base, DefaultResult)                         \
  class Name : public Base {                                                     \
   public:                                                                       \
    explicit Name(const char* message) : Base(#Name, message) {}                 \
    HRESULT GetDefaultResult() const override { return DefaultResult; }          \
    [[noreturn]] void Throw(int line, const char* file) {                        \
      Locate(line, file);                                                        \
      throw *this;                                                               \
    }                                                                            \
                                                                                 \
   protected:                                                                    \
    Name(const char* typeName, const char* message) : Base(typeName, message) {} \
  }

ZEP_DECLARE_EXCEPTION(zepRunTimeException, zepException, E_FAIL);
ZEP_DECLARE_EXCEPTION(zepSystemException, zepRunTimeException, E_FAIL);
ZEP_DECLARE_EXCEPTION(zepResourceException, zepSystemException, E_FAIL);
ZEP_DECLARE_EXCEPTION(zepOutOfMemoryException, zepResourceException, E_OUTOFMEMORY);
ZEP_DECLARE_EXCEPTION(zepUnavailableResourceException, zepResourceException, E_FAIL);
ZEP_DECLARE_EXCEPTION(zepRangeException, zepRunTimeException, E_INVALIDARG);
ZEP_DECLARE_EXCEPTION(zepObjectModelException, zepRunTimeException, E_FAIL);
ZEP_DECLARE_EXCEPTION(zepNoSuchClassException, zepObjectModelException, REGDB_E_CLASSNOTREG);
ZEP_DECLARE_EXCEPTION(zepLogicalException, zepException, E_FAIL);
ZEP_DECLARE_EXCEPTION(zepSequenceException, zepLogicalException, E_FAIL);
ZEP_DECLARE_EXCEPTION(zepUnexpectedCallException, zepSequenceException, E_ACCESSDENIED);
ZEP_DECLARE_EXCEPTION(zepTargetDoesNotExistException, zepSequenceException, E_POINTER);
ZEP_DECLARE_EXCEPTION(zepUnimplementedException, zepLogicalException, CO_E_NOT_SUPPORTED);
ZEP_DECLARE_EXCEPTION(zepUnsupportedPlatformException, zepLogicalException, CO_E_NOT_SUPPORTED);

#undef ZEP_DECLARE_EXCEPTION

// Throws a new exception of the class with the message, recording the site:
//   ZEP_THROW(zepRangeException, "value out of range");
#define ZEP_THROW(ExceptionClass, message) ExceptionClass(message).Throw(__LINE__, __FILE__)

// The same with a result code to report, typically a failed callee's HRESULT.
#define ZEP_THROW_RESULT(ExceptionClass, message, hr) \
  do {                                                \
    ExceptionClass zepThrown_(message);               \
    zepThrown_.SetResult(hr);                         \
    zepThrown_.Throw(__LINE__, __FILE__);             \
  } while (0)

// Throws an exception object that the site has prepared itself.
#define ZEP_THROW_OBJECT(exception) (exception).Throw(__LINE__, __FILE__)

// The result that a handler reports for the exception: the stored HRESULT,
// or the class's default when the stored one is E_FAIL. A stored success
// code is also replaced by the default, so a failure is never reported as
// success.
inline HRESULT zepReportedResult(const zepException& exception) {
  HRESULT stored = exception.GetResult();
  if (stored == E_FAIL || SUCCEEDED(stored)) return exception.GetDefaultResult();
  return stored;
}

// The text form of the exception: a heading with the class and result, then
// each record up to the current level. The last character is a NUL.
std::string zepFormatException(const zepException& exception);

#endif
