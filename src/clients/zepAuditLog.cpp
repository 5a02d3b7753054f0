// The audit log: events grouped by key under one mutex, rendered one line
// each; and the record stream that writes into it.
#include "clients/zepAuditLog.h"

#include <cstring>
#include <new>
#include <string>

#include "strings/zepBuffer.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

// Records are packed into blocks of this size, or one of their own when
// larger.
constexpr size_t kBlockSize = 64 * 1024;
// The first byte of a record: its kind, and this bit when its units are kept
// two bytes each.
constexpr uint8_t kWideUnits = 0x80;

// A line as it is put together when its event is added.
class LineWriter {
 public:
  // The line is kept as 16-bit units; EventStore::Append later checks them to decide whether the
  // record is stored one byte or two bytes per unit.
  void Append(const char16_t* units, size_t count) { line.append(units, count); }
  void Append(char16_t unit) { line.push_back(unit); }
  std::u16string line;
};

// N counts the literal's terminating 0 unit, so N - 1 units are appended; for u"&lt;", N is 5 and
// 4 units go out.
template <class Out, size_t N>
void AppendLiteral(Out& out, const char16_t (&text)[N]) {
  out.Append(text, N - 1);
}

// Comment text is appended raw, not escaped; a null text appends nothing.
void AppendText(LineWriter& out, BSTR text) {
  if (text != nullptr) out.Append(text, weltUnicodeString::LengthOf(text));
}

// Each prefix char is widened and compared unit by unit; the match fails when text runs out first,
// so "lt" with length 2 does not match "lt;", while "lt;x" does.
bool StartsWith(const OLECHAR* text, uint32_t length, const char* prefix) {
  for (uint32_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= length || text[i] != static_cast<OLECHAR>(prefix[i])) return false;
  }
  return true;
}

// Decimal digits always count; the letters a-f and A-F count only when hex is set.
bool IsDigit(OLECHAR c, bool hex) {
  return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
}

// Whether an entity or character reference starts at text (just after its
// "&"): one of the five named ones, "#" digits ";" or "#x" hex digits ";".
bool IsReference(const OLECHAR* text, uint32_t length) {
  // The named references are tried first; only if none matches is the numeric form checked.
  static const char* const kNamed[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
  for (const char* name : kNamed) {
    if (StartsWith(text, length, name)) return true;
  }
  // A numeric reference must begin with "#", optionally followed by x or X, which switches to hex
  // digits.
  if (length == 0 || text[0] != u'#') return false;
  uint32_t i = 1;
  const bool hex = i < length && (text[i] == u'x' || text[i] == u'X');
  if (hex) ++i;
  // first marks where the digits start, so at least one digit is required: for "#x;" first and i
  // are both 2 and the result is false.
  const uint32_t first = i;
  while (i < length && IsDigit(text[i], hex)) ++i;
  // For "#38;" the digits run from 1 to 3 and text[3] is ';', so true; "#12" with no ';' ends at
  // length and gives false.
  return i > first && i < length && text[i] == u';';
}

// The value escaped for XML; references already in it stay as they are.
void AppendEscaped(LineWriter& out, BSTR value) {
  // A null value appends nothing.
  if (value == nullptr) return;
  const OLECHAR* text = value;
  const uint32_t length = weltUnicodeString::LengthOf(value);
  for (uint32_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case u'&':
        // The check sees only what follows this '&': in "a&amp;b" it sees "amp;b", matches, and
        // keeps the '&' alone, and "amp;" then passes through the default case unchanged; in "a &
        // b" it becomes "&amp;".
        if (IsReference(text + i + 1, length - i - 1)) {
          out.Append(u'&');
        } else {
          AppendLiteral(out, u"&amp;");
        }
        break;
      case u'<':
        AppendLiteral(out, u"&lt;");
        break;
      case u'>':
        AppendLiteral(out, u"&gt;");
        break;
      case u'"':
        AppendLiteral(out, u"&quot;");
        break;
      case u'\'':
        AppendLiteral(out, u"&apos;");
        break;
      default:
        out.Append(text[i]);
    }
  }
}

// The event's line as Render hands it out.
void RenderLine(LineWriter& out, int32_t kind, BSTR object, BSTR text) {
  // Only kComment and kRead are told apart; every other kind renders as a writeEvent. Comments
  // ignore object. Each line ends with a newline.
  switch (kind) {
    case zepAuditLogImplementation::kComment:
      AppendLiteral(out, u"<comment>");
      AppendText(out, text);
      AppendLiteral(out, u"</comment>\n");
      return;
    case zepAuditLogImplementation::kRead:
      AppendLiteral(out, u"<readEvent object='");
      AppendEscaped(out, object);
      AppendLiteral(out, u"'>");
      AppendEscaped(out, text);
      AppendLiteral(out, u"</readEvent>\n");
      return;
    default:
      AppendLiteral(out, u"<writeEvent object='");
      AppendEscaped(out, object);
      AppendLiteral(out, u"'>");
      AppendEscaped(out, text);
      AppendLiteral(out, u"</writeEvent>\n");
      return;
  }
}

// Comments pass when 0 <= level <= maxLevel, reads need maxLevel >= 1, and every other kind always
// passes; with maxLevel 0, writes and level-0 comments pass and reads are dropped.
bool Passes(int32_t kind, int32_t level, int32_t maxLevel) {
  switch (kind) {
    case zepAuditLogImplementation::kComment:
      return level >= 0 && level <= maxLevel;
    case zepAuditLogImplementation::kRead:
      return maxLevel >= 1;
    default:
      return true;
  }
}

}  // namespace

// Each record is one byte of kind plus the wide bit, then for comments the level, then the unit
// count, then the units, all packed with no padding.
void zepAuditLogImplementation::EventStore::Append(int32_t kind, int32_t level, const char16_t* line,
                                                   size_t length) {
  // A line no rendered text could hold is refused as memory that cannot be had.
  const uint32_t count = static_cast<uint32_t>(length);
  // A length that does not survive the cast to uint32_t is refused.
  if (count != length) throw std::bad_alloc();
  bool wide = false;
  // Any unit above 0xFF makes the whole record two bytes per unit.
  for (size_t i = 0; i < length && !wide; ++i) wide = line[i] > 0xFF;
  const size_t header = 1 + (kind == kComment ? sizeof level : 0) + sizeof count;
  // A 10-unit comment with all units at most 0xFF takes 1 + 4 + 4 + 10 = 19 bytes; with one wider
  // unit it takes 9 + 20 = 29.
  const size_t bytes = header + length * (wide ? sizeof(char16_t) : 1);
  // A record never spans blocks: when the last block lacks room, a new one is started and the old
  // block's unused tail stays empty.
  if (blocks.empty() || blocks.back().size - blocks.back().used < bytes) {
    // A record larger than kBlockSize gets a block of exactly its own size.
    const size_t size = bytes > kBlockSize ? bytes : kBlockSize;
    // Capacity grows 0, 4, 12, 28 and so on, so the reserve happens before any block is made.
    if (blocks.size() == blocks.capacity()) blocks.reserve(2 * blocks.size() + 4);
    blocks.push_back(Block{std::unique_ptr<char[]>(new char[size]), size, 0});
  }
  Block& block = blocks.back();
  char* at = block.bytes.get() + block.used;
  *at++ = static_cast<char>(static_cast<uint8_t>(kind) | (wide ? kWideUnits : 0));
  if (kind == kComment) {
    // memcpy is used because at has no alignment within the block.
    std::memcpy(at, &level, sizeof level);
    at += sizeof level;
  }
  std::memcpy(at, &count, sizeof count);
  at += sizeof count;
  if (wide) {
    // memcpy is skipped for an empty line.
    if (length != 0) std::memcpy(at, line, length * sizeof(char16_t));
  } else {
    // Every unit is at most 0xFF here, so its low byte holds its whole value.
    for (size_t i = 0; i < length; ++i) at[i] = static_cast<char>(line[i]);
  }
  // used grows by exactly the bytes computed above, which is what ForEach expects when it steps
  // from record to record.
  block.used += bytes;
}

// Records are visited block by block in the order Append wrote them; the visitor gets either a
// narrow or a wide pointer, with the other one null, plus the unit count.
template <class F>
void zepAuditLogImplementation::EventStore::ForEach(F&& visit) const {
  for (const Block& block : blocks) {
    const char* at = block.bytes.get();
    const char* const end = at + block.used;
    // used marks the end of the written records, so the unused tail of a block is never read.
    while (at < end) {
      const uint8_t first = static_cast<uint8_t>(*at++);
      // Masking off the wide bit recovers the kind; level stays 0 for anything other than a
      // comment.
      const int32_t kind = first & ~kWideUnits;
      int32_t level = 0;
      if (kind == kComment) {
        std::memcpy(&level, at, sizeof level);
        at += sizeof level;
      }
      uint32_t count;
      std::memcpy(&count, at, sizeof count);
      at += sizeof count;
      if ((first & kWideUnits) != 0) {
        // Records are packed without alignment; the units are copied out.
        visit(kind, level, nullptr, at, static_cast<size_t>(count));
        at += static_cast<size_t>(count) * sizeof(char16_t);
      } else {
        visit(kind, level, at, nullptr, static_cast<size_t>(count));
        at += count;
      }
    }
  }
}

// Every group, with its stored events, is deleted along with the log.
zepAuditLogImplementation::~zepAuditLogImplementation() { groups.DeleteAll(); }

HRESULT zepAuditLogImplementation::AddWriteEvent(const zepVariant* key, BSTR object, BSTR text) {
  return AddEvent(kWrite, key, object, text, 0);
}

HRESULT zepAuditLogImplementation::AddReadEvent(const zepVariant* key, BSTR object, BSTR text) {
  return AddEvent(kRead, key, object, text, 0);
}

// A comment carries no object, so AddEvent renders it from the text alone.
HRESULT zepAuditLogImplementation::AddComment(const zepVariant* key, BSTR text, int32_t level) {
  return AddEvent(kComment, key, nullptr, text, level);
}

HRESULT zepAuditLogImplementation::AddEvent(int32_t kind, const zepVariant* key, BSTR object, BSTR text,
                                            int32_t level) {
  return ZEP_BOUNDARY([&] {
    // The line is put together before the lock is taken: it depends only on
    // the event.
    LineWriter line;
    RenderLine(line, kind, object, text);

    // The lock covers the key copy, the lookup, the insert and the append, so two events with the
    // same new key cannot create two groups.
    os_scoped_lock lock(&mutex, true);
    zepVariant localKey;
    // A null key leaves localKey default-constructed, so all events added with a null key share
    // one group.
    if (key != nullptr) zepVariant::Copy(localKey, *key);

    Group* group = groups.Find(localKey);
    if (group == nullptr) {
      Group* ptrNew = new (std::nothrow) Group;
      if (ptrNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "ptrNew.get() != NULL");
      // If copying the key throws, the new group is deleted before rethrowing, so nothing
      // half-built is inserted.
      try {
        zepVariant::Copy(ptrNew->key, localKey);
      } catch (...) {
        delete ptrNew;
        throw;
      }
      // The group is inserted only once its key is set, since later lookups compare by key.
      groups.Insert(ptrNew);
      group = ptrNew;
    }
    // Only comments keep their level; Append writes a level only for kComment records.
    group->events.Append(kind, kind == kComment ? level : 0, line.line.data(), line.line.size());
  });
}

// Taking and dropping the lock returns only after any AddEvent, Render or Clear that holds it has
// finished.
HRESULT zepAuditLogImplementation::Synchronize() {
  os_scoped_lock lock(&mutex, true);
  return S_OK;
}

// Groups are walked in the order groups.First and groups.Next give, and within each group events
// go in insertion order; the caller must hold mutex, as Render does.
template <class Out>
void zepAuditLogImplementation::RenderEvents(Out& out, int32_t maxLevel) {
  for (Group* group = groups.First(); group != nullptr; group = groups.Next(group)) {
    group->events.ForEach([&](int32_t kind, int32_t level, const char* narrow, const char* wide, size_t count) {
      if (Passes(kind, level, maxLevel)) out.Append(narrow, wide, count);
    });
  }
}

namespace {

// Rendering walks the events twice: once counting the units, once writing
// them into the string handed out, so the text is built once, at its final
// size, however long the log has grown.
class UnitCounter {
 public:
  // Units are counted the same whether the record is stored narrow or wide.
  void Append(const char*, const char*, size_t count) { size += count; }
  size_t size = 0;
};

// The caller must size the target from a UnitCounter pass with the same maxLevel under the same
// lock, or the copy would not fit.
class LineCopier {
 public:
  explicit LineCopier(char16_t* start) : at(start) {}
  void Append(const char* narrow, const char* wide, size_t count) {
    if (wide != nullptr) {
      // The wide bytes may be unaligned, so they are copied as bytes rather than read as char16_t.
      if (count != 0) std::memcpy(at, wide, count * sizeof(char16_t));
    } else {
      // The cast through unsigned char keeps a byte such as 0xE9 as unit 0x00E9 instead of
      // sign-extending it.
      for (size_t i = 0; i < count; ++i) at[i] = static_cast<unsigned char>(narrow[i]);
    }
    at += count;
  }
  char16_t* at;
};

}  // namespace

HRESULT zepAuditLogImplementation::Render(int32_t maxLevel, BSTR* pText) {
  // *pText must start out null.
  if (pText == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&] {
    if (*pText != nullptr) ZEP_THROW(zepRangeException, "cannot fetch into existing BSTR");
    // One lock spans both passes, so the count and the copy see the same events.
    os_scoped_lock lock(&mutex, true);
    UnitCounter counter;
    RenderEvents(counter, maxLevel);
    // When no event passes, *pText stays null rather than becoming an empty string.
    if (counter.size == 0) return;
    if (counter.size > weltUnicodeString::kMaxLength) ZEP_THROW(zepOutOfMemoryException, "pStorage != NULL");
    const uint32_t length = static_cast<uint32_t>(counter.size);
    BSTR result = weltUnicodeString::TextOfStorage(weltUnicodeString::AllocateStorage(length));
    LineCopier writer(result);
    RenderEvents(writer, maxLevel);
    // The terminating 0 unit goes right after the length units copied.
    result[length] = 0;
    *pText = result;
  });
}

// After Clear, later adds create their groups anew.
HRESULT zepAuditLogImplementation::Clear() {
  return ZEP_BOUNDARY([&] {
    os_scoped_lock lock(&mutex, true);
    groups.DeleteAll();
  });
}

zepAuditTarget::zepAuditTarget(IUnknown* audited) {
  if (audited == nullptr) return;
  // log stays empty when audited is null or the query fails; ClearNoRelease drops whatever the
  // failed query left there without releasing it.
  if (FAILED(audited->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&log)))) {
    log.ClearNoRelease();
  }
}

// A new stream writes comments at level 0 until kind or level is changed.
zepAuditStreamBuf::zepAuditStreamBuf(zepAuditTarget* auditTarget)
    : std::stringbuf(std::ios_base::in | std::ios_base::out),
      target(auditTarget),
      level(0),
      kind(zepAuditLogImplementation::kComment) {}

// A null input clears object; any other input becomes 16-bit text, with an empty string standing
// in when the conversion yields no data, so a non-null input never leaves object null.
void zepAuditStreamBuf::SetObject(const char* utf8) {
  if (utf8 == nullptr) {
    object = nullptr;
    return;
  }
  const zepBuffer<char16_t> units(utf8);
  object = units.Data();
  if (object.m_str == nullptr) object = u"";
}

int zepAuditStreamBuf::sync() {
  Send();
  // Emptying the buffer after sending means the next sync sends only newer text.
  str(std::string());
  return 0;
}

void zepAuditStreamBuf::Send() noexcept {
  // Only text written since the last send goes out: a flush followed by the
  // record's end makes one event, not a second, empty one.
  if (pptr() == pbase() || target == nullptr || !target->log) return;
  ZEP_REPORTING_HANDLER([&] {
    const std::string pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    const zepBuffer<char16_t> units(pending.c_str());
    // Size counts a terminating unit, so "ab" gives a Size of 3 and a length of 2.
    const uint32_t length = units.Size() != 0 ? units.Size() - 1 : 0;
    weltUnicodeString text;
    // text owns the new storage and frees it when the handler's scope ends.
    text.Attach(weltUnicodeString::TextOfStorage(weltUnicodeString::AllocateStorage(length)));
    if (length != 0) std::memcpy(text.m_str, units.Data(), length * sizeof(char16_t));
    text.m_str[length] = 0;
    // Read and write kinds go to their own methods; any other kind is sent as a comment with
    // level.
    switch (kind) {
      case zepAuditLogImplementation::kRead:
        target->log->AddReadEvent(&target->key, object.m_str, text.m_str);
        break;
      case zepAuditLogImplementation::kWrite:
        target->log->AddWriteEvent(&target->key, object.m_str, text.m_str);
        break;
      default:
        target->log->AddComment(&target->key, text.m_str, level);
    }
  });
}

// The zepAuditStreamBuf base is built before std::ostream, so the stream gets a buffer that is
// already initialized.
zepAuditBuffer::zepAuditBuffer(zepAuditTarget* auditTarget) : zepAuditStreamBuf(auditTarget), std::ostream(this) {}

// Any text written since the last flush goes out as one final event.
zepAuditBuffer::~zepAuditBuffer() { Send(); }
