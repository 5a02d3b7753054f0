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

// A counted copy (embedded 0 units kept); none stays none.
void CopyText(weltUnicodeString& target, BSTR source) {
  if (source == nullptr) return;
  const uint32_t length = weltUnicodeString::LengthOf(source);
  BSTR copy = weltUnicodeString::TextOfStorage(weltUnicodeString::AllocateStorage(length));
  if (length != 0) std::memcpy(copy, source, length * sizeof(OLECHAR));
  copy[length] = 0;
  target.Attach(copy);
}

// Rendering walks the events twice: once counting the units, once writing
// them into the string handed out, so the text is built once, at its final
// size, however long the log has grown.
class UnitCounter {
 public:
  void Append(const char16_t*, size_t count) { size += count; }
  void Append(char16_t) { ++size; }
  size_t size = 0;
};

class UnitWriter {
 public:
  explicit UnitWriter(char16_t* start) : at(start) {}
  void Append(const char16_t* units, size_t count) {
    if (count != 0) std::memcpy(at, units, count * sizeof(char16_t));
    at += count;
  }
  void Append(char16_t unit) { *at++ = unit; }
  char16_t* at;
};

template <class Out, size_t N>
void AppendLiteral(Out& out, const char16_t (&text)[N]) {
  out.Append(text, N - 1);
}

template <class Out>
void AppendText(Out& out, const weltUnicodeString& text) {
  if (text.m_str != nullptr) out.Append(text.m_str, text.Length());
}

bool StartsWith(const OLECHAR* text, uint32_t length, const char* prefix) {
  for (uint32_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= length || text[i] != static_cast<OLECHAR>(prefix[i])) return false;
  }
  return true;
}

bool IsDigit(OLECHAR c, bool hex) {
  return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
}

// Whether an entity or character reference starts at text (just after its
// "&"): one of the five named ones, "#" digits ";" or "#x" hex digits ";".
bool IsReference(const OLECHAR* text, uint32_t length) {
  static const char* const kNamed[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
  for (const char* name : kNamed) {
    if (StartsWith(text, length, name)) return true;
  }
  if (length == 0 || text[0] != u'#') return false;
  uint32_t i = 1;
  const bool hex = i < length && (text[i] == u'x' || text[i] == u'X');
  if (hex) ++i;
  const uint32_t first = i;
  while (i < length && IsDigit(text[i], hex)) ++i;
  return i > first && i < length && text[i] == u';';
}

// The value escaped for XML; references already in it stay as they are.
template <class Out>
void AppendEscaped(Out& out, const weltUnicodeString& value) {
  if (value.m_str == nullptr) return;
  const OLECHAR* text = value.m_str;
  const uint32_t length = value.Length();
  for (uint32_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case u'&':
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

template <class Out>
void AppendEvent(Out& out, const zepAuditLogImplementation::Event& event, int32_t maxLevel) {
  switch (event.kind) {
    case zepAuditLogImplementation::kComment:
      if (event.level < 0 || event.level > maxLevel) return;
      AppendLiteral(out, u"<comment>");
      AppendText(out, event.text);
      AppendLiteral(out, u"</comment>\n");
      return;
    case zepAuditLogImplementation::kRead:
      if (maxLevel < 1) return;
      AppendLiteral(out, u"<readEvent object='");
      AppendEscaped(out, event.object);
      AppendLiteral(out, u"'>");
      AppendEscaped(out, event.text);
      AppendLiteral(out, u"</readEvent>\n");
      return;
    case zepAuditLogImplementation::kWrite:
      AppendLiteral(out, u"<writeEvent object='");
      AppendEscaped(out, event.object);
      AppendLiteral(out, u"'>");
      AppendEscaped(out, event.text);
      AppendLiteral(out, u"</writeEvent>\n");
      return;
    default:
      return;
  }
}

}  // namespace

zepAuditLogImplementation::Group::Group() {
  events.next = &events;
  events.previous = &events;
}

zepAuditLogImplementation::Group::~Group() {
  EventLink* link = events.next;
  while (link != &events) {
    EventLink* next = link->next;
    delete static_cast<Event*>(link);
    link = next;
  }
}

void zepAuditLogImplementation::Group::Append(Event* event) {
  event->next = &events;
  event->previous = events.previous;
  events.previous->next = event;
  events.previous = event;
}

zepAuditLogImplementation::~zepAuditLogImplementation() { groups.DeleteAll(); }

HRESULT zepAuditLogImplementation::AddWriteEvent(const zepVariant* key, BSTR object, BSTR text) {
  return AddEvent(kWrite, key, object, text, 0);
}

HRESULT zepAuditLogImplementation::AddReadEvent(const zepVariant* key, BSTR object, BSTR text) {
  return AddEvent(kRead, key, object, text, 0);
}

HRESULT zepAuditLogImplementation::AddComment(const zepVariant* key, BSTR text, int32_t level) {
  return AddEvent(kComment, key, nullptr, text, level);
}

HRESULT zepAuditLogImplementation::AddEvent(int32_t kind, const zepVariant* key, BSTR object, BSTR text,
                                            int32_t level) {
  return ZEP_BOUNDARY([&] {
    os_scoped_lock lock(&mutex, true);
    zepVariant localKey;
    if (key != nullptr) zepVariant::Copy(localKey, *key);

    Group* group = groups.Find(localKey);
    if (group == nullptr) {
      Group* ptrNew = new (std::nothrow) Group;
      if (ptrNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "ptrNew.get() != NULL");
      try {
        zepVariant::Copy(ptrNew->key, localKey);
      } catch (...) {
        delete ptrNew;
        throw;
      }
      groups.Insert(ptrNew);
      group = ptrNew;
    }

    Event* ptrNew = new (std::nothrow) Event;
    if (ptrNew == nullptr) ZEP_THROW(zepOutOfMemoryException, "ptrNew.get() != NULL");
    ptrNew->next = nullptr;
    ptrNew->previous = nullptr;
    ptrNew->kind = kind;
    ptrNew->level = kind == kComment ? level : 0;
    try {
      CopyText(ptrNew->text, text);
      if (kind != kComment) CopyText(ptrNew->object, object);
    } catch (...) {
      delete ptrNew;
      throw;
    }
    group->Append(ptrNew);
  });
}

HRESULT zepAuditLogImplementation::Synchronize() {
  os_scoped_lock lock(&mutex, true);
  return S_OK;
}

template <class Out>
void zepAuditLogImplementation::RenderEvents(Out& out, int32_t maxLevel) {
  for (Group* group = groups.First(); group != nullptr; group = groups.Next(group)) {
    for (EventLink* link = group->events.next; link != &group->events; link = link->next) {
      AppendEvent(out, *static_cast<Event*>(link), maxLevel);
    }
  }
}

HRESULT zepAuditLogImplementation::Render(int32_t maxLevel, BSTR* pText) {
  if (pText == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&] {
    if (*pText != nullptr) ZEP_THROW(zepRangeException, "cannot fetch into existing BSTR");
    os_scoped_lock lock(&mutex, true);
    UnitCounter counter;
    RenderEvents(counter, maxLevel);
    if (counter.size == 0) return;
    if (counter.size > weltUnicodeString::kMaxLength) ZEP_THROW(zepOutOfMemoryException, "pStorage != NULL");
    const uint32_t length = static_cast<uint32_t>(counter.size);
    BSTR result = weltUnicodeString::TextOfStorage(weltUnicodeString::AllocateStorage(length));
    UnitWriter writer(result);
    RenderEvents(writer, maxLevel);
    result[length] = 0;
    *pText = result;
  });
}

HRESULT zepAuditLogImplementation::Clear() {
  return ZEP_BOUNDARY([&] {
    os_scoped_lock lock(&mutex, true);
    groups.DeleteAll();
  });
}

zepAuditTarget::zepAuditTarget(IUnknown* audited) {
  if (audited == nullptr) return;
  if (FAILED(audited->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&log)))) {
    log.ClearNoRelease();
  }
}

zepAuditStreamBuf::zepAuditStreamBuf(zepAuditTarget* auditTarget)
    : std::stringbuf(std::ios_base::in | std::ios_base::out),
      target(auditTarget),
      level(0),
      kind(zepAuditLogImplementation::kComment) {}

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
    const uint32_t length = units.Size() != 0 ? units.Size() - 1 : 0;
    weltUnicodeString text;
    text.Attach(weltUnicodeString::TextOfStorage(weltUnicodeString::AllocateStorage(length)));
    if (length != 0) std::memcpy(text.m_str, units.Data(), length * sizeof(char16_t));
    text.m_str[length] = 0;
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

zepAuditBuffer::zepAuditBuffer(zepAuditTarget* auditTarget) : zepAuditStreamBuf(auditTarget), std::ostream(this) {}

zepAuditBuffer::~zepAuditBuffer() { Send(); }
