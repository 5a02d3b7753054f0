// The records that a server's configuration database holds from the day the
// server is installed, whatever its configuration: the fixed items in which
// the server keeps its settings and its reject messages. The providers of
// those settings only ever change properties of these items and never add
// them, so a database without them could not keep a single setting.
#include "kymdbInternal.h"

namespace {

struct FixedItem {
    const char* database;
    const char* item;
};

// Without properties: what a read of a missing property gives (the
// providers' defaults) is what a newly installed server shows.
constexpr FixedItem kFixedItems[] = {
    {"Policy", "CRL-Web-Proxy-Settings"},
    {"Policy", "Log-Info"},
    {"Policy", "Tunnel-Info"},
    {"Policy", "Auth-Info-New"},
    {"Messages", "Unknown-User-Msg"},
    {"Messages", "Lists-Mismatch-Msg"},
    {"Messages", "Invalid-List-Msg"},
    {"Messages", "Default-Reject-Msg"},
};

} // namespace

const std::vector<kymdbSeedStatement>& kymdbFixedRecords()
{
    static const std::vector<kymdbSeedStatement> records = [] {
        std::vector<kymdbSeedStatement> statements;
        for (const FixedItem& fixed : kFixedItems) {
            kymdbSeedStatement statement;
            statement.database = fixed.database;
            statement.item = fixed.item;
            statements.push_back(statement);
        }
        return statements;
    }();
    return records;
}
