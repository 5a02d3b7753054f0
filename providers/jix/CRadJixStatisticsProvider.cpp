// The statistics provider: its start steps, the routing of its requests and
// its answers.
#include "jix/CRadJixStatisticsProvider.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/CRadKymCollectionDocument.h"
#include "common/radHostText.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "content/IZepMediaContent.h"
#include "content/radKym_ostringstream.h"
#include "content/zepDomUtility.h"
#include "host/jixlib.h"
#include "host/jixlibStats.h"
#include "host/zepConfigId.h"
#include "jix/radJixMibRecords.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepNotBSTRImp.h"
#include "strings/zepText.h"
#include "threads/os.h"
#include "welt/weltPtr.h"
#include "zep/resource.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const zepBSTRConstant kSystemWord("system");
const zepBSTRConstant kRadiusClientsWord("radiusClients");
const zepBSTRConstant kRadiusProxyTargetsWord("radiusProxyTargets");
const zepBSTRConstant kAddressPoolsWord("addressPools");
const zepBSTRConstant kIPWord("IP");
const zepBSTRConstant kRawWord("raw");
const zepBSTRConstant kResetWord("reset");
const zepBSTRConstant kProxyUrlKey("proxy_url");
constexpr std::u16string_view kIdPredicate = u"id";

const char kSystem[] = "system";
const char kAuthentication[] = "authentication";
const char kAccounting[] = "accounting";
const char kProxy[] = "proxy";
const char kRadiusClients[] = "radiusClients";
const char kRadiusClient[] = "radiusClient";
const char kRadiusProxyTargets[] = "radiusProxyTargets";
const char kRadiusProxyTarget[] = "radiusProxyTarget";
const char kIP[] = "IP";
const char kPool[] = "pool";
const char kId[] = "id";
const char kAddressesAvailable[] = "addressesAvailable";
const char kAddressesInUse[] = "addressesInUse";
const char kReset[] = "reset";
const char kTextPlain[] = "text/plain";
const char kStringType[] = "string";

const char kNoResourceProvider[] =
    "Managed Server Update: Failed to query ResourceServer for IZepResourceProvider interface";

const char kNoStatistics[] = "The host could not give the server's statistics (status ";

const char kPoolDatabase[] = "IP-Addr-Pool";
// The enumeration area and the room the host is told.
constexpr size_t kPoolBufferSize = 65536;
constexpr uint16_t kPoolBufferRoom = 65535;
const char kPoolsStuck[] = "The host keeps reporting more address pools without moving on.";
const char kPoolsEndless[] = "The host reports more address pools than any server keeps.";
// The longest pool name that a batch can carry: the name, its NUL and the
// batch's closing NUL fill the room.
constexpr size_t kLongestPoolName = kPoolBufferRoom - 2;

const char kForwardToItself[] =
    "A statistics request would be forwarded to this provider's own prefix (is proxy_url empty?).";
const char kForwardTooDeep[] =
    "A statistics request was forwarded too often; a proxy_url leads back to a statistics provider.";

// Forwards in progress on this thread. The resource server answers a
// forward on the caller's thread, so a proxy_url that leads back to a
// statistics provider shows here as a growing count instead of a stack that
// overflows.
thread_local int g_forwardDepth = 0;

class ForwardDepth {
 public:
  ForwardDepth() {
    if (g_forwardDepth >= CRadJixStatisticsProvider::kMaxForwardDepth) ZEP_THROW(zepRunTimeException, kForwardTooDeep);
    ++g_forwardDepth;
  }
  ~ForwardDepth() { --g_forwardDepth; }
  ForwardDepth(const ForwardDepth&) = delete;
  ForwardDepth& operator=(const ForwardDepth&) = delete;
};

std::u16string_view View(BSTR text) { return std::u16string_view(text, weltUnicodeString::LengthOf(text)); }

bool Equals(const std::u16string& segment, const zepBSTRConstant& word) { return segment == View(word); }

std::vector<std::u16string> Segments(BSTR path) { return radProviderUtility::PathSegments(View(path)); }

weltUnicodeString Copy(std::u16string_view text) {
  weltUnicodeString copy;
  copy.Attach(weltUnicodeString::AllocateCopy(text.data(), static_cast<uint32_t>(text.size())));
  return copy;
}

// The path as a reader of groups takes it: the text up to the first
// bracket after a leading run of brackets.
std::u16string_view PathBeforeBrackets(std::u16string_view text) {
  const size_t at = text.find_first_not_of(u"[]");
  if (at == std::u16string_view::npos) return std::u16string_view();
  return text.substr(at, std::min(text.find_first_of(u"[]", at), text.size()) - at);
}

// Where, in `path`, the segments that the path is read by end: its first,
// and for the address pools the one after it.
size_t ReadSegmentsEnd(std::u16string_view path) {
  size_t at = path.find_first_not_of(u"?/");
  size_t end = std::min(path.find(u'/', at), path.size());
  if (at != std::u16string_view::npos && path.substr(at, end - at) == View(kAddressPoolsWord)) {
    at = path.find_first_not_of(u'/', end);
    end = std::min(path.find(u'/', at), path.size());
  }
  return at == std::u16string_view::npos ? path.size() : end;
}

// One segment's run of [@name=value] groups: its ids, the last one's
// value, and its groups of other names.
struct GroupRun {
  size_t ids = 0;
  size_t others = 0;
  std::u16string id;
};

// The run of groups of each segment from `from` (the first group) on, each
// read whole to the segment's end; false when one does not so read, or
// when the text holds a 0 unit or an unpaired surrogate, which would end it
// early for a reader of it. The text before a segment's first group is not
// looked at.
bool ReadGroupRuns(std::u16string_view text, const radProviderUtility::PredicateReading& reading, size_t from,
                   std::vector<GroupRun>& runs) {
  runs.clear();
  if (zepText::Utf8(text.substr(from)) != zepText::Utf8Whole(text.substr(from))) return false;
  const std::vector<radProviderUtility::PredicateSpan>& pairs = reading.pairs;
  size_t pair = 0;
  size_t runAt = std::u16string_view::npos;
  // Segments end at a "/" outside every pair: one inside a value is text.
  for (size_t at = from; at <= text.size(); ++at) {
    while (pair < pairs.size() && pairs[pair].end <= at) ++pair;
    if (pair < pairs.size() && pairs[pair].begin <= at) {
      if (pairs[pair].group && runAt == std::u16string_view::npos) runAt = pairs[pair].begin;
      continue;
    }
    if (at < text.size() && text[at] != u'/') continue;
    if (runAt == std::u16string_view::npos) continue;
    const weltUnicodeString groups = Copy(text.substr(runAt, at - runAt));
    radProviderUtility::XPathPredicateMap predicates;
    if (!radProviderUtility::ParseWholeXPathPredicates(groups.m_str, predicates)) return false;
    GroupRun run;
    for (radProviderUtility::XPathPredicate* found = predicates.First(); found != nullptr;
         found = predicates.Next(found)) {
      if (View(found->name.m_str) == kIdPredicate) {
        run.id = View(found->value.m_str);
        ++run.ids;
      } else {
        ++run.others;
      }
    }
    runs.push_back(std::move(run));
    runAt = std::u16string_view::npos;
  }
  return true;
}

// One attribute per node of the map, in ascending id.
void WriteMapAttributes(const radJixStatTree& map, zepContentHandler& handler) {
  for (radJixStatMap* node = map.First(); node != nullptr; node = map.Next(node)) {
    handler.Attribute(node->name, node->value.c_str());
  }
}

// A pool's count from the host; 0 when it cannot be read.
uint32_t PoolCount(uint16_t (*read)(int32_t, const char*, void*, uint16_t*), const char* pool) {
  uint32_t value = 0;
  uint16_t length = sizeof value;
  read(0, pool, &value, &length);
  return value;
}

}  // namespace

void CRadJixStatisticsProvider::StartOwnSteps(zepInitUtility& utility) {
  {
    weltPtr<IZepConfigIdentity> identity;
    zepGetProvider(zepDependencyMap, utility, "ConfigId", &identity);
    // A host that cannot tell the identity leaves the one held, so requests
    // naming an identity are forwarded.
    weltUnicodeString received;
    identity->GetConfigId(&received);
    if (received.m_str != nullptr) configId = std::move(received);
  }

  zepDataElement init(utility.GetInitElement());
  weltUnicodeString url;
  if (!init.GetAttribute(kProxyUrlKey, url)) init.ThrowMissingAttribute(kProxyUrlKey, kStringType);
  proxyUrl = std::move(url);

  // Requests may arrive as soon as the prefix is registered. A start after
  // a stop builds the maps afresh rather than adding a second node per
  // statistic.
  os_scoped_lock lock(&mutex, true);
  radJixStatTree* const maps[] = {&authenticationMap, &accountingMap, &proxyMap, &othersMap};
  for (radJixStatTree* map : maps) map->DeleteAll();
  FillStatTree(authenticationMap, AuthStatTable, "pAuthStat");
  FillStatTree(accountingMap, AcctStatTable, "pAcctStat");
  FillStatTree(proxyMap, ProxyStatTable, "pProxyStat");
  FillStatTree(othersMap, OthersStatTable, "pOthersStat");
}

HRESULT CRadJixStatisticsProvider::AnswerGet(BSTR uri, IUnknown** content, BSTR* second) {
  if (content == nullptr || second == nullptr) return E_POINTER;
  HRESULT result = S_OK;
  const HRESULT hr = ZEP_BOUNDARY([&] {
    // The path, then [@name=value] groups read whole: the id names the
    // server, and the other names are for the server the request goes on
    // to. A bracket not followed by "@" starts no group: it is text of a
    // segment, and a later segment is not looked at but for its groups.
    std::u16string_view text = View(uri);
    const radProviderUtility::PredicateReading reading = radProviderUtility::ReadPredicatePairs(text);
    if (reading.pairs.empty()) {
      // A group left open at the end adds nothing: the path as it stands.
      result = GetLocalResource(uri, content, second);
      return;
    }
    // So too after the pairs, where it ends a later segment; glued to the
    // last pair it stays text that would not be read.
    const size_t pairsEnd = reading.pairs.back().end;
    if (reading.openAt != std::u16string_view::npos && text.find(u'/', pairsEnd) < reading.openAt)
      text = text.substr(0, reading.openAt);
    const auto firstGroup = std::find_if(reading.pairs.begin(), reading.pairs.end(),
                                         [](const radProviderUtility::PredicateSpan& pair) { return pair.group; });
    if (firstGroup == reading.pairs.end()) {
      // Only pairs without a name ("x=1]", "a='[b]'", "x=[@id=b]"), which
      // are for the server the request goes on to, wherever brackets stand.
      // One glued straight after a bracketed text ("x[1]=2]") would be read
      // there as text after a group. The path must name something, read as
      // it stands ("x[1]/raw/radiusClients") or, as with groups, up to its
      // first bracket ("system[1]/a='b'").
      weltUnicodeString tail;
      UriTail(uri, tail);
      weltUnicodeString groupsTail;
      UriTail(Copy(PathBeforeBrackets(text)).m_str, groupsTail);
      const auto names = [this](BSTR path) { return radProviderUtility::IsPingRequest(path) || KnowsPath(path); };
      const bool afterBrackets =
          std::any_of(reading.pairs.begin(), reading.pairs.end(),
                      [](const radProviderUtility::PredicateSpan& pair) { return pair.afterBrackets; });
      if (afterBrackets || text.find(u"[@", pairsEnd) != std::u16string_view::npos ||
          (!names(tail.m_str) && !names(groupsTail.m_str))) {
        result = RefusePath(uri);
        return;
      }
      result = Forward(uri, content, second);
      return;
    }
    // With groups, the path is the text up to the first bracket after a
    // leading run of brackets, on this server's road and on the one the
    // request goes on to.
    const std::u16string_view pathText = PathBeforeBrackets(text);
    const weltUnicodeString path = Copy(pathText);
    weltUnicodeString tail;
    UriTail(path.m_str, tail);
    std::vector<GroupRun> runs;
    if (!ReadGroupRuns(text, reading, firstGroup->begin, runs)) {
      result = RefusePath(uri);
      return;
    }
    const std::u16string_view own = View(configId.m_str);
    // Whether the first group stands on a segment that the path is read
    // by: no "/" between those segments and it.
    const bool firstOnReadSegment =
        pathText.empty() ||
        text.find(u'/', static_cast<size_t>(pathText.data() - text.data()) + ReadSegmentsEnd(pathText)) >=
            firstGroup->begin;
    // The id read last names the server, as a reader that keeps every
    // pair finds it.
    const GroupRun* named = nullptr;
    for (const GroupRun& run : runs) {
      // Two ids glued together would leave one unread, and so would
      // another group beside the own identity on a segment that the path
      // is read by: it goes nowhere else. In a later segment, which is not
      // looked at but for its groups, a group of another name changes
      // nothing here.
      const bool onReadSegment = &run == &runs.front() && firstOnReadSegment;
      if (run.ids > 1 || (onReadSegment && run.ids == 1 && run.others > 0 && !run.id.empty() && run.id == own)) {
        result = RefusePath(uri);
        return;
      }
      if (run.ids == 1) named = &run;
    }
    const bool ping = radProviderUtility::IsPingRequest(tail.m_str);
    // The remote server reads the paths this one reads.
    if (!ping && !KnowsPath(tail.m_str)) {
      result = RefusePath(uri);
      return;
    }
    if (named != nullptr) {
      if (named->id.empty()) {
        result = E_FAIL;
        return;
      }
      if (named->id == own) {
        // The path before the groups, on the serializer's own road, which
        // has no raw list: radiusClients/raw answers the XML form.
        if (!ping && !KnowsXmlPath(tail.m_str)) {
          result = RefusePath(uri);
          return;
        }
        result = radJixSerializer::AnswerGet(path.m_str, content, second);
        return;
      }
    }
    result = Forward(uri, content, second);
  });
  return FAILED(hr) ? hr : result;
}

HRESULT CRadJixStatisticsProvider::Forward(BSTR uri, IUnknown** content, BSTR* second) {
  weltPtr<IZepResourceProvider> server;
  HRESULT query = E_NOINTERFACE;
  if (!!resourceServer) {
    query = resourceServer->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&server));
  }
  if (SUCCEEDED(query) && !server) query = E_NOINTERFACE;
  if (FAILED(query)) ZEP_THROW_RESULT(zepRunTimeException, kNoResourceProvider, query);

  std::u16string target(View(proxyUrl.m_str));
  target += View(uriPrefix.m_str);
  target += View(uri);
  // The resource server would hand this target straight back here.
  std::u16string_view own = View(uriPrefix.m_str);
  while (!own.empty() && own.back() == u'/') own.remove_suffix(1);
  if (own.empty() || std::u16string_view(target).substr(0, own.size()) == own)
    ZEP_THROW(zepRunTimeException, kForwardToItself);
  const ForwardDepth depth;
  weltUnicodeString forwarded;
  forwarded.Attach(weltUnicodeString::AllocateCopy(target.data(), static_cast<uint32_t>(target.size())));
  const HRESULT answer = server->GetResource(forwarded.m_str, content, second);
  return FAILED(answer) ? answer : S_OK;
}

HRESULT CRadJixStatisticsProvider::GetLocalResource(BSTR uri, IUnknown** content, BSTR* second) {
  weltUnicodeString tail;
  UriTail(uri, tail);
  if (radProviderUtility::IsPingRequest(tail.m_str)) return radJixSerializer::AnswerGet(uri, content, second);
  if (!KnowsPath(tail.m_str)) return RefusePath(tail.m_str);

  bool clients = false;
  bool raw = false;
  for (const std::u16string& segment : Segments(tail.m_str)) {
    if (Equals(segment, kRadiusClientsWord)) clients = true;
    if (Equals(segment, kRawWord)) raw = true;
  }
  if (clients) {
    os_scoped_lock lock(&mutex, true);
    rawInnerName = kRadiusClient;
    rawOuterName = kRadiusClients;
  }
  if (clients && raw) {
    GetRawClientStatistics(content);
    return S_OK;
  }
  return radJixSerializer::AnswerGet(uri, content, second);
}

bool CRadJixStatisticsProvider::KnowsXmlPath(BSTR tail) {
  const std::vector<std::u16string> segments = Segments(tail);
  if (segments.empty()) return false;
  const std::u16string& first = segments[0];
  if (Equals(first, kAddressPoolsWord)) return segments.size() > 1 && Equals(segments[1], kIPWord);
  return Equals(first, kSystemWord) || Equals(first, kRadiusClientsWord) || Equals(first, kRadiusProxyTargetsWord) ||
         Equals(first, kResetWord);
}

bool CRadJixStatisticsProvider::KnowsPath(BSTR tail) {
  bool clients = false;
  bool raw = false;
  for (const std::u16string& segment : Segments(tail)) {
    if (Equals(segment, kRadiusClientsWord)) clients = true;
    if (Equals(segment, kRawWord)) raw = true;
  }
  return (clients && raw) || KnowsXmlPath(tail);
}

void CRadJixStatisticsProvider::SerializeResource(BSTR path, zepContentHandler& handler) {
  const std::vector<std::u16string> segments = Segments(path);
  if (segments.empty()) return;
  const std::u16string& first = segments[0];
  if (Equals(first, kSystemWord)) {
    WriteSystemStatistics(handler);
  } else if (Equals(first, kRadiusClientsWord)) {
    WriteRadiusClients(handler);
  } else if (Equals(first, kRadiusProxyTargetsWord)) {
    WriteRadiusProxyTargets(handler);
  } else if (Equals(first, kAddressPoolsWord)) {
    if (segments.size() > 1 && Equals(segments[1], kIPWord)) WriteAddressPools(handler);
  } else if (Equals(first, kResetWord)) {
    Reset(handler);
  }
}

void CRadJixStatisticsProvider::WriteSystemStatistics(zepContentHandler& handler) {
  handler.StartElement(nullptr, kSystem, kSystem);

  unsigned char buffer[JIXLIB_STAT_BUFFER_SIZE];
  uint16_t size = sizeof buffer;
  // Without a reading the answer would show empty values, or those of an
  // earlier reading, as the server's.
  const uint16_t status = jixlib_statGetAllStats(buffer, &size);
  if (status != 0) {
    const std::string problem = kNoStatistics + std::to_string(status) + ").";
    if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << problem;
    ZEP_THROW(zepRunTimeException, problem.c_str());
  }

  // Whole records only, and never beyond the buffer, whatever size the host
  // reports.
  const size_t end = size < sizeof buffer ? size : sizeof buffer;
  radJixStatTree* const maps[] = {&authenticationMap, &accountingMap, &proxyMap, &othersMap};
  for (size_t at = 0; at + JIXLIB_STAT_RECORD_SIZE <= end; at += JIXLIB_STAT_RECORD_SIZE) {
    const uint16_t id = StatRecordId(buffer + at);
    for (radJixStatTree* map : maps) {
      if (radJixStatMap* node = map->Find(id)) {
        node->value = FormatStatisticValue(id, StatRecordValue(buffer + at));
        break;
      }
    }
  }

  WriteMapAttributes(othersMap, handler);
  handler.EndAttributes();
  const std::pair<const radJixStatTree*, const char*> children[] = {
      {&authenticationMap, kAuthentication}, {&accountingMap, kAccounting}, {&proxyMap, kProxy}};
  for (const auto& [map, name] : children) {
    handler.StartElement(nullptr, name, name);
    WriteMapAttributes(*map, handler);
    handler.EndAttributes();
    handler.EndElement(nullptr, name, name);
  }
  handler.EndElement(nullptr, kSystem, kSystem);
}

void CRadJixStatisticsProvider::WriteRadiusClients(zepContentHandler& handler) {
  jixlib_RefreshNasClients();
  radJixServerSnapshot snapshot(false);
  if (snapshot.Info() == nullptr) return;

  handler.StartElement(nullptr, kRadiusClients, kRadiusClients);
  handler.EndAttributes();
  for (uint32_t i = 0; i < snapshot.ClientCount(); ++i) {
    const _NasClientMibEntry_t& entry = snapshot.Client(i);
    handler.StartElement(nullptr, kRadiusClient, kRadiusClient);
    handler.Attribute(kId, radProviderUtility::HostText(NasClientName(entry).c_str()).c_str());
    for (const radJixNasClientCounter& counter : NasClientCounters) {
      handler.Attribute(counter.name, FormatCounter(entry.*counter.field).c_str());
    }
    handler.EndAttributes();
    handler.EndElement(nullptr, kRadiusClient, kRadiusClient);
  }
  snapshot.Release();
  handler.EndElement(nullptr, kRadiusClients, kRadiusClients);
}

void CRadJixStatisticsProvider::WriteRadiusProxyTargets(zepContentHandler& handler) {
  jixlib_RefreshProxyTargets();
  radJixClientSnapshot snapshot(false);
  if (snapshot.Info() == nullptr) return;

  handler.StartElement(nullptr, kRadiusProxyTargets, kRadiusProxyTargets);
  handler.EndAttributes();
  for (uint32_t i = 0; i < snapshot.TargetCount(); ++i) {
    const _ProxyTargetMibEntry_t& entry = snapshot.Target(i);
    handler.StartElement(nullptr, kRadiusProxyTarget, kRadiusProxyTarget);
    handler.Attribute(kId, radProviderUtility::HostText(ProxyTargetName(entry)).c_str());
    for (const radJixProxyTargetCounter& counter : ProxyTargetCounters) {
      handler.Attribute(counter.name, FormatCounter(entry.*counter.field).c_str());
    }
    handler.EndAttributes();
    handler.EndElement(nullptr, kRadiusProxyTarget, kRadiusProxyTarget);
  }
  snapshot.Release();
  handler.EndElement(nullptr, kRadiusProxyTargets, kRadiusProxyTargets);
}

void CRadJixStatisticsProvider::WriteAddressPools(zepContentHandler& handler) {
  handler.StartElement(nullptr, kIP, kIP);
  handler.EndAttributes();

  std::vector<char> buffer(kPoolBufferSize);
  std::string last;
  bool first = true;
  uint16_t more = 1;
  for (uint32_t batches = 0; more != 0; ++batches) {
    if (batches == CRadJixStatisticsProvider::kMaxPoolBatches) ZEP_THROW(zepRunTimeException, kPoolsEndless);
    const std::string before = last;
    uint16_t size = kPoolBufferRoom;
    const uint16_t status = jixlib_kymEnumerate(kPoolDatabase, nullptr, nullptr, first ? nullptr : last.c_str(),
                                                buffer.data(), &size, &more);
    // The host goes on only after a name it handed out, so a batch it cannot
    // give leaves every pool behind it unknown: ending the list there would
    // answer it as whole.
    if (status != JIXLIB_KYM_OK) RefusePoolList(first, last, status);
    first = false;

    // Names up to the first empty one, read no further than the host wrote
    // nor beyond the area.
    const size_t end = size < kPoolBufferRoom ? size : kPoolBufferRoom;
    bool any = false;
    for (size_t at = 0; at < end && buffer[at] != '\0';) {
      const size_t length = strnlen(buffer.data() + at, end - at);
      const std::string pool(buffer.data() + at, length);
      const uint32_t total = PoolCount(jixlib_GetAddressesTotal, pool.c_str());
      const uint32_t available = PoolCount(jixlib_GetAddressesAvailable, pool.c_str());
      handler.StartElement(nullptr, kPool, kPool);
      handler.Attribute(kId, radProviderUtility::HostText(pool.data(), pool.size()).c_str());
      handler.Attribute(kAddressesAvailable, FormatCounter(total).c_str());
      handler.Attribute(kAddressesInUse, FormatCounter(total - available).c_str());
      handler.EndAttributes();
      handler.EndElement(nullptr, kPool, kPool);
      last = pool;
      any = true;
      at += length + 1;
    }
    // A batch that asks for more must move the walk on: one without names,
    // or one ending where the one before ended, would be asked again and
    // again.
    if (more != 0 && (!any || last == before)) ZEP_THROW(zepRunTimeException, kPoolsStuck);
  }

  handler.EndElement(nullptr, kIP, kIP);
}

void CRadJixStatisticsProvider::RefusePoolList(bool first, const std::string& last, uint16_t status) {
  const std::string after = first ? std::string("the first pool")
                                   : "the pool after '" + radProviderUtility::LogText(last) + "'";
  std::string problem = "The address pools cannot be listed whole: ";
  if (status == JIXLIB_KYM_BUFFER_TOO_SMALL) {
    problem += "the name of " + after + " is longer than the " + std::to_string(kLongestPoolName) +
               " bytes a batch of names holds.";
  } else {
    problem += "the host could not list the names from " + after + " on (status " + std::to_string(status) + ").";
  }
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << problem;
  ZEP_THROW(zepRunTimeException, problem.c_str());
}

void CRadJixStatisticsProvider::Reset(zepContentHandler& handler) {
  handler.StartElement(nullptr, kReset, kReset);
  handler.EndAttributes();
  jixlib_statsReset();
  handler.EndElement(nullptr, kReset, kReset);
}

void CRadJixStatisticsProvider::GetRawClientStatistics(IUnknown** content) {
  weltPtr<weltObject<CRadKymCollectionDocument>> document;
  zepCreateInstance(&document);
  document->contentType = kTextPlain;

  radKym_ostringstream<char> text;
  {
    os_scoped_lock lock(&mutex, true);
    RawList list(rawOuterName.c_str(), rawInnerName.c_str());
    list.AddColumn(kId);
    for (const radJixNasClientCounter& counter : NasClientCounters) list.AddColumn(counter.name);
    WriteRawClientRows(list);
    list.WriteTo(text);
  }
  const std::string bytes = text.str();
  document->AppendBody(bytes.data(), static_cast<uint32_t>(bytes.size()));

  weltPtr<IZepMediaContent> media;
  document->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&media));
  *content = media.Detach();
}

uint32_t CRadJixStatisticsProvider::WriteRawClientRows(RawList& list) {
  jixlib_RefreshNasClients();
  radJixServerSnapshot snapshot(false);
  if (snapshot.Info() == nullptr) return 0;
  const uint32_t count = snapshot.ClientCount();
  for (uint32_t i = 0; i < count; ++i) {
    const _NasClientMibEntry_t& entry = snapshot.Client(i);
    list.AddValue(NasClientName(entry).c_str());
    for (const radJixNasClientCounter& counter : NasClientCounters) list.AddNumber(entry.*counter.field);
    list.EndRecord();
  }
  return count;
}
