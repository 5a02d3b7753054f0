// The numbered statistics that the statistics provider publishes: the four
// tables that name them, the ordered maps that keep their latest readings,
// and the record and text forms in which the host hands them out.
#ifndef JIX_RADJIXSTATISTICSTABLES_H
#define JIX_RADJIXSTATISTICSTABLES_H

#include <cstdint>
#include <string>

#include "collections/zepBBT.h"

// One row of a statistics table. A table ends with a row whose name is null.
struct StatTableEntry {
  const char* name;
  uint16_t id;
  uint16_t reserved;
};

// Statistics of <authentication>, <accounting> and <proxy>, and those that
// <system> carries as its own attributes.
extern const StatTableEntry AuthStatTable[];
extern const StatTableEntry AcctStatTable[];
extern const StatTableEntry ProxyStatTable[];
extern const StatTableEntry OthersStatTable[];

// One statistic of a map: the id it is kept under, its attribute name (the
// table's constant text) and the text of its last reading, empty until the
// first.
class radJixStatMap : public zepBBTNode<zepBBTNull> {
 public:
  radJixStatMap(uint16_t id, const char* name) : id(id), name(name) {}

  static const uint16_t& GetKey(const radJixStatMap& node) { return node.id; }

  uint16_t id;
  const char* name;
  std::string value;
};

// Ordered by id; deleting the tree deletes its nodes.
using radJixStatTree = zepOwningBBT<zepBBTNull, uint16_t, radJixStatMap>;

// Adds one node per row of the table to the tree. A node that cannot be
// allocated raises zepOutOfMemoryException with `what` as its message; the
// nodes added before stay.
void FillStatTree(radJixStatTree& tree, const StatTableEntry* table, const char* what);

// The id and value of the record at `record` (JIXLIB_STAT_RECORD_SIZE bytes,
// not aligned).
uint16_t StatRecordId(const unsigned char* record);
uint32_t StatRecordValue(const unsigned char* record);

// The text of one reading: unsigned decimal, except for id 0, the seconds
// since the server started, shown as "D Days, HH:MM:SS", or as an error
// text when it is not positive.
std::string FormatStatisticValue(uint16_t id, uint32_t value);

#endif
