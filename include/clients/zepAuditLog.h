// The audit log behind every answer object, and the record stream through
// which the library writes one audit record at a time.
#ifndef CLIENTS_ZEPAUDITLOG_H
#define CLIENTS_ZEPAUDITLOG_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

#include "base/zepVariant.h"
#include "clients/IZepAuditLog.h"
#include "collections/zepBBT.h"
#include "threads/os.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"

// Events kept in groups under a variant key, one mutex around everything.
// Groups order by zepVariant::Compare without regard to the case of A to Z,
// so keys that compare equal share a group; events keep the order in which
// they were added. IUnknown is left to the class that derives from this one.
//
// Each event is framed as one line of XML-like text when it is added, and
// kept as that line, so rendering only joins lines. A comment's text
// is the writer's own markup (result records, copied logs, XML bodies) and
// goes out as it is: the writers escape the values they put into it. The
// object and the text of a read or write event are plain values and are
// escaped for XML, leaving entity references that are already there
// alone, so a value cannot close its element and forge a line, and a value
// that its writer escaped renders unchanged.
class zepAuditLogImplementation : public IZepAuditLog {
 public:
  HRESULT AddWriteEvent(const zepVariant* key, BSTR object, BSTR text) override;
  HRESULT AddReadEvent(const zepVariant* key, BSTR object, BSTR text) override;
  HRESULT AddComment(const zepVariant* key, BSTR text, int32_t level) override;
  HRESULT Synchronize() override;
  // E_POINTER for a null out-parameter, E_INVALIDARG when it holds a string.
  HRESULT Render(int32_t maxLevel, BSTR* text) override;
  HRESULT Clear() override;

  virtual ~zepAuditLogImplementation();

  static constexpr int32_t kComment = 0;
  static constexpr int32_t kRead = 1;
  static constexpr int32_t kWrite = 2;

  // A group's events, each kept as its rendered line: one byte a unit when
  // every unit of the line is below 0x100, else two; a comment keeps its
  // level beside it for the filter. Records lie end to end in blocks that
  // are never moved, so a long log grows without copying what it holds.
  class EventStore {
   public:
    EventStore() = default;
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // Appends one event; throws std::bad_alloc and then holds what it held.
    void Append(int32_t kind, int32_t level, const char16_t* line, size_t length);
    // visit(kind, level, narrow bytes or null, wide units or null, length)
    // for every event in the order they were added.
    template <class F>
    void ForEach(F&& visit) const;

   private:
    struct Block {
      std::unique_ptr<char[]> bytes;
      size_t size;
      size_t used;
    };
    std::vector<Block> blocks;
  };

  // The tag of the group tree.
  class GroupBase {};

  // One key and its events. Deleting a group unlinks it from its tree and
  // frees its events.
  class Group : public zepBBTNode<GroupBase> {
   public:
    Group() = default;
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    static const zepVariant& GetKey(const Group& group) { return group.key; }

    zepVariant key;
    EventStore events;
  };

  struct GroupCompare {
    static int Compare(const zepVariant& a, const zepVariant& b) { return zepVariant::Compare(a, b, false); }
  };

 protected:
  zepAuditLogImplementation() = default;

 private:
  HRESULT AddEvent(int32_t kind, const zepVariant* key, BSTR object, BSTR text, int32_t level);
  // Every event that passes the level filter, in order, into out; the
  // caller holds the mutex.
  template <class Out>
  void RenderEvents(Out& out, int32_t maxLevel);

  os_mutex mutex;
  zepBBT<GroupBase, zepVariant, Group, Group, GroupCompare> groups;
};

// The log an audit record goes to, and its key. The library's records all
// use the empty key, so they fall into one group.
class zepAuditTarget {
 public:
  zepAuditTarget() = default;
  // The audited object's audit log; none when it has none (or for null).
  explicit zepAuditTarget(IUnknown* audited);

  zepVariant key;
  weltPtr<IZepAuditLog> log;
};

// Collects one record as narrow UTF-8 text. The writer may set kind, object
// and level before or while writing. Its own destruction sends nothing;
// sync sends and rewinds.
class zepAuditStreamBuf : public std::stringbuf {
 public:
  explicit zepAuditStreamBuf(zepAuditTarget* auditTarget);
  ~zepAuditStreamBuf() override = default;

  // The object named by a read or write record, from UTF-8 text.
  void SetObject(const char* utf8);

  zepAuditTarget* target;
  int32_t level;
  weltUnicodeString object;
  // zepAuditLogImplementation::kComment, kRead or kWrite.
  int32_t kind;

 protected:
  int sync() override;
  // The text written since the last send, up to its first NUL, decoded from
  // UTF-8, as one event of the kind; the log's result is ignored. Reports,
  // never throws.
  void Send() noexcept;
};

class zepAuditBuffer : public zepAuditStreamBuf, public std::ostream {
 public:
  explicit zepAuditBuffer(zepAuditTarget* auditTarget);
  ~zepAuditBuffer() override;
};

// What a writer declares for one record; the record is sent when it goes out
// of scope:
//   zepAuditRecord record(resultObject);
//   record.buffer.kind = zepAuditLogImplementation::kWrite;
//   record.buffer.SetObject(key);
//   record << "PUT " << escapedUri;
class zepAuditRecord {
 public:
  zepAuditRecord() : buffer(&target) {}
  explicit zepAuditRecord(IUnknown* audited) : target(audited), buffer(&target) {}
  zepAuditRecord(const zepAuditRecord&) = delete;
  zepAuditRecord& operator=(const zepAuditRecord&) = delete;

  // Null writes nothing.
  zepAuditRecord& operator<<(const char* text) {
    if (text != nullptr) buffer << text;
    return *this;
  }
  // Anything else the stream takes: numbers, zepUtf8Text.
  template <class T>
  zepAuditRecord& operator<<(const T& value) {
    buffer << value;
    return *this;
  }

  // Declared in this order: the buffer goes (and sends) before the target.
  zepAuditTarget target;
  zepAuditBuffer buffer;
};

#endif
