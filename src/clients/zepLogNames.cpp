// The module-wide names of the log categories and levels.
#include "clients/zepLogClient.h"

namespace zepLogCategory {
// Each category constant holds exactly its own name as text, and it is that text, not the
// identifier, that reaches other code.
const zepBSTRConstant System("System");
const zepBSTRConstant Configuration("Configuration");
const zepBSTRConstant AuthAccept("AuthAccept");
const zepBSTRConstant AuthReject("AuthReject");
const zepBSTRConstant Accounting("Accounting");
const zepBSTRConstant MobileIP("MobileIP");
const zepBSTRConstant Administration("Administration");
const zepBSTRConstant Packet("Packet");
const zepBSTRConstant PacketTrace("PacketTrace");
const zepBSTRConstant PacketTraceRaw("PacketTraceRaw");
const zepBSTRConstant TransactionTrace("TransactionTrace");
const zepBSTRConstant XTL("XTL");
}  // namespace zepLogCategory

namespace zepLogLevel {
// The level constants carry only names; nothing here gives them a numeric order.
const zepBSTRConstant Error("Error");
const zepBSTRConstant Warning("Warning");
const zepBSTRConstant Standard("Standard");
const zepBSTRConstant Detail("Detail");
const zepBSTRConstant Debug("Debug");
}  // namespace zepLogLevel
