// The authentication report provider: its configuration, its maintenance
// thread, and the read and update roads.
#include "jix/CRadJixAuthReportProvider.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radHostText.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "common/radBodyShape.h"
#include "common/radCallerFault.h"
#include "content/IZepMediaContent.h"
#include "content/zepDomUtility.h"
#include "host/jixlibReports.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "strings/zepBSTRConstant.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepTrace.h"
#include "zep/zepUpdateResourceErrorResult.h"


namespace {

const zepBSTRConstant kServiceInterval("service_interval");
const zepBSTRConstant kDirectory("directory");
const zepBSTRConstant kIdAttribute("id");
const zepBSTRConstant kColumnsAttribute("columns");
const zepBSTRConstant kEnableAttribute("enable");
constexpr char kReportsName[] = "reports";
constexpr char kReportName[] = "report";
constexpr char kLogName[] = "log";
// The attributes of a <log> of the report list, all that an update takes.
constexpr std::u16string_view kIdName = u"id";
constexpr std::u16string_view kEnableName = u"enable";
constexpr char kDefaultDirectory[] = "./authReports/";
constexpr std::u16string_view kColumnSeparators = u",\"";

const char kUpdateSucceeded[] = "CRadJixAuthReportProvider::UpdateResource:  update resource succeed\n";
const char kInternalException[] = "CRadJixAuthReportProvider::UpdateResource:  Resource Server Internal Exception!\n";
const char kRefusedWarning[] = "warning the update is refused: ";
const char kMessagePrefix[] = "CRadJixAuthReportProvider::UpdateResource:  ";
const char kNoLog[] = "Invalid Request, the body names no <log> to switch!";
const char kTextXml[] = "text/xml";
constexpr int32_t kStatusSuccess = 200;
constexpr int32_t kStatusInternalError = 500;

// The report ids that the host knows, by their category number.
const char16_t* const kCategories[] = {u"accepts", u"rejects", u"unknownClient", u"badSharedSecret"};

bool NameIs(IDomNode* node, const char* name) {
  weltUnicodeString actual;
  zepDomUtility::GetNodeName(node, actual);
  return zepText::Units(actual) == zepText::SignExtended(name);
}

// The pieces between runs of any of the separators.
std::vector<std::u16string> Split(const std::u16string& text, std::u16string_view separators) {
  std::vector<std::u16string> pieces;
  size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(separators.data(), at, separators.size());
    if (at == std::u16string::npos) break;
    size_t end = text.find_first_of(separators.data(), at, separators.size());
    if (end == std::u16string::npos) end = text.size();
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

void Append(CRadKymCollectionDocument& document, const std::string& text) {
  document.AppendBody(text.data(), static_cast<uint32_t>(text.size()));
}

// " name="value"", the value XML-escaped: every value of an answer, the
// numbers and words included, so no value can ever end its attribute.
void WriteAttribute(std::string& out, const std::string& name, const std::string& value) {
  std::string escaped = value;
  // A report line comes as the host wrote it, whichever way it was paged.
  radProviderUtility::EscapeHostXml(escaped);
  out += ' ';
  out += name;
  out += "=\"";
  out += escaped;
  out += '"';
}

}  // namespace

CRadJixAuthReportProvider::CRadJixAuthReportProvider()
    : radJixProviderShell(zepDependencyMap),
      maintenanceThread(this),
      serviceInterval(kDefaultServiceInterval),
      currentReport(nullptr) {}

CRadJixAuthReportProvider::~CRadJixAuthReportProvider() = default;

int32_t CRadJixAuthReportProvider::ReportCategory(const std::u16string& reportId) {
  for (int32_t i = 0; i < 4; ++i) {
    if (reportId == kCategories[i]) return i;
  }
  return -1;
}

void CRadJixAuthReportProvider::OnStart(IZepSubsystem* host, IZepInitResponse* response) {
  // Checked before the shell re-registers the prefix, which would otherwise
  // be unregistered again under the running thread.
  if (maintenanceThread.IsStarted()) {
    ZEP_THROW(zepSequenceException, "must not start the same zepActiveObjectBase<T> twice");
  }
  try {
    radJixProviderShell::OnStart(host, response);
  } catch (...) {
    maintenanceThread.StopGate().Open();
    maintenanceThread.Stop(kStopLimitMs);
    throw;
  }
}

void CRadJixAuthReportProvider::StartOwnSteps(zepInitUtility& utility) {
  {
    os_scoped_lock lock(&reportMutex, true);
    currentReport = nullptr;
    reportMap.DeleteAll();
  }
  const zepDataElement init(utility.GetInitElement());
  uint32_t seconds = kDefaultServiceInterval;
  init.GetUnsignedAttribute(kServiceInterval, seconds);
  serviceInterval = static_cast<int32_t>(seconds);
  maintenanceThread.SetInterval(static_cast<int32_t>(seconds * 1000u));

  weltUnicodeString directory;
  // Always below the host's working directory.
  reportDirectory = init.GetAttribute(kDirectory, directory) ? "./" + zepText::LowBytes(zepText::Units(directory)) + "/" : kDefaultDirectory;

  weltPtr<IDomNode> reports;
  for (zepDomUtility::GetFirstChild(init.GetElement(), reports); !!reports;
       zepDomUtility::GetNextSibling(reports, reports)) {
    if (zepDomUtility::GetNodeType(reports) != DOM_ELEMENT_NODE || !NameIs(reports, kReportsName)) continue;
    weltPtr<IDomNode> report;
    for (zepDomUtility::GetFirstChild(reports, report); !!report; zepDomUtility::GetNextSibling(report, report)) {
      if (zepDomUtility::GetNodeType(report) != DOM_ELEMENT_NODE || !NameIs(report, kReportName)) continue;
      const zepDataElement element(report);
      weltUnicodeString id;
      weltUnicodeString columns;
      if (!element.GetAttribute(kIdAttribute, id)) element.ThrowMissingAttribute(kIdAttribute, "string");
      if (!element.GetAttribute(kColumnsAttribute, columns)) element.ThrowMissingAttribute(kColumnsAttribute, "string");
      if (id.Length() == 0 || columns.Length() == 0) continue;
      ReportMap* node = new (std::nothrow) ReportMap(zepText::Units(id));
      if (node == nullptr) ZEP_THROW(zepOutOfMemoryException, "no memory for a configured report");
      for (const std::u16string& item : Split(zepText::Units(columns), kColumnSeparators)) {
        const std::vector<std::u16string> pieces = Split(item, u"=");
        node->AddColumn(pieces.empty() ? std::u16string() : pieces[0], pieces.size() > 1 ? pieces[1] : std::u16string());
      }
      // Requests may arrive as soon as the prefix is registered.
      os_scoped_lock lock(&reportMutex, true);
      reportMap.Insert(node);
    }
  }

  maintenanceThread.Start(&maintenanceThread, &zepMaintenanceThread::Run);
}

void CRadJixAuthReportProvider::OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) {
  maintenanceThread.StopGate().Open();
  Term();
  if (maintenanceThread.Stop(kStopLimitMs)) {
    zepTrace("Maintenance thread stopped\n");
  } else {
    zepTrace("WARNING: Maintenance thread failed to stop within time out period.\n");
  }
  CompleteStop(response);
}

void CRadJixAuthReportProvider::DoMaintenanceWork() {
  os_scoped_lock lock(&reportMutex, true);
  const int32_t now = static_cast<int32_t>(::time(nullptr));
  struct Tree {
    radJixReport::OpenFileTree& files;
    const char* text;
  };
  const Tree trees[] = {{pagingFiles, "deleting expired open file node for paging\n"},
                        {searchFiles, "deleting expired open file node for search\n"}};
  for (const Tree& tree : trees) {
    OpenFileMap* next = nullptr;
    for (OpenFileMap* file = tree.files.First(); file != nullptr; file = next) {
      next = tree.files.Next(file);
      if (file->stamp < now) {
        zepTrace("%s", tree.text);
        tree.files.Remove(file);
      }
    }
  }
}

HRESULT CRadJixAuthReportProvider::AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) {
  if (answer == nullptr || second == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&]() -> HRESULT {
    weltUnicodeString tail;
    UriTail(uri, tail);
    weltUnicodeString whole;
    ReportAnswer outcome{kAnswered, std::string()};
    if (uri != nullptr) whole.Attach(weltUnicodeString::AllocateCopy(uri, weltUnicodeString::LengthOf(uri)));
    {
      os_scoped_lock lock(&reportMutex, true);
      if (!radJixReport::ParseGetUrl(requestState, zepText::Units(tail))) {
        LogError("While doing a HTTP GET, syntax errors found in URL '" +
                 radProviderUtility::LogText(zepText::Utf8(whole.m_str)) + "'\n");
        // A path not read whole, a switch that names no state or a number
        // that is not one fails with its cause, rather than answering
        // nothing as if the request had been done.
        ZEP_THROW(zepRangeException, radJixReport::RefusalText(requestState).c_str());
      }
      if (requestState.kind != radJixReport::report_list) {
        currentReport = FindReport(requestState.reportId);
        if (currentReport == nullptr) {
          LogError("Query for nonexisting category in URL'" + radProviderUtility::LogText(zepText::Utf8(whole.m_str)) +
                   "'\n");
          // A switch or a read of a report that is not configured fails
          // with its cause: nothing is switched, and no report answers.
          const radJixReport::RequestRefusal refusal = requestState.kind == radJixReport::report_enable
                                                           ? radJixReport::refusal_report_not_configured
                                                           : radJixReport::refusal_report_not_known;
          ZEP_THROW(zepRangeException, radJixReport::RefusalText(refusal, u"id", requestState.reportId).c_str());
        }
      }
      if (requestState.kind == radJixReport::file_download) {
        outcome = WriteDownload(answer);
      } else {
        weltPtr<weltObject<CRadKymCollectionDocument>> made;
        zepCreateInstance(&made);
        outcome = WriteAnswer(*made);
        if (outcome.state == kAnswered) *answer = static_cast<IZepMediaContent*>(made.Detach());
      }
    }
    // Run on a refusal too, so the files it opened are closed now.
    DoMaintenanceWork();
    if (outcome.state != kAnswered) {
      if (CallersFault(outcome.state)) ZEP_THROW(zepRangeException, RefusalText(outcome).c_str());
      ZEP_THROW(zepRunTimeException, RefusalText(outcome).c_str());
    }
    return S_OK;
  });
}

std::string CRadJixAuthReportProvider::RefusalText(const ReportAnswer& answer) {
  const std::string path = radProviderUtility::LogText(answer.path);
  switch (answer.state) {
    case kFileUnreadable:
      return "the report file " + path + " could not be read";
    case kFolderUnreadable:
      return "the report folder " + path + " could not be read";
    case kFileMissing:
      return "the report file " + path + " does not exist";
    case kNoFileNamed:
      return "the download names no report file (logFile)";
    case kAnswered:
      break;
  }
  return std::string();
}

bool CRadJixAuthReportProvider::CallersFault(ReportAnswerState state) {
  return state == kFileMissing || state == kNoFileNamed;
}

CRadJixAuthReportProvider::ReportAnswer CRadJixAuthReportProvider::WriteAnswer(CRadKymCollectionDocument& document) {
  switch (requestState.kind) {
    case radJixReport::report_list:
      WriteLogList(document);
      break;
    case radJixReport::report_enable:
      SetReportState();
      WriteLogHeader(document, -1, -1);
      WriteLogFooter(document);
      break;
    case radJixReport::file_download:
      // Answered by GetResource with the file itself.
      break;
    case radJixReport::file_list:
      return WriteFileList(document);
    case radJixReport::file_page:
      return WritePage(document);
    case radJixReport::file_search: {
      logListMap.DeleteAll();
      if (radJixReport::ScanReportDirectory(reportDirectory, currentReport->id, logListMap) ==
          radJixReport::kFolderUnreadable) {
        LogError("can't read report folder " + radProviderUtility::LogText(reportDirectory) + "\n");
        return {kFolderUnreadable, reportDirectory};
      }
      WriteLogHeader(document, -1, -1);
      const ReportAnswer searched = WriteSearchResults(document);
      if (searched.state != kAnswered) return searched;
      WriteLogFooter(document);
      break;
    }
    case radJixReport::request_none:
      break;
  }
  return {kAnswered, std::string()};
}

void CRadJixAuthReportProvider::WriteLogList(CRadKymCollectionDocument& document) {
  document.contentType = kTextXml;
  std::string text = radProviderUtility::XmlNames::szXmlDeclaration;
  text += "<logs>";
  for (ReportMap* report = reportMap.First(); report != nullptr; report = reportMap.Next(report)) {
    requestState.reportId = zepText::SignExtended(report->id);
    text += "<log";
    WriteAttribute(text, "id", report->id);
    WriteAttribute(text, "enable", GetReportState() ? "true" : "false");
    text += "/>";
  }
  text += "</logs>";
  Append(document, text);
}

void CRadJixAuthReportProvider::WriteLogHeader(CRadKymCollectionDocument& document, int32_t newOldest,
                                               int32_t newNewest) {
  document.contentType = kTextXml;
  std::string text = radProviderUtility::XmlNames::szXmlDeclaration;
  text += "<log";
  // The configured id that the request named, as the report list shows it.
  WriteAttribute(text, "id", currentReport->id);
  WriteAttribute(text, "enable", GetReportState() ? "true" : "false");
  text += ">";
  switch (requestState.kind) {
    case radJixReport::file_list:
      text += "<logFilesAvailable>";
      break;
    case radJixReport::file_search:
      text += "<logEntries>";
      break;
    case radJixReport::file_page:
      text += "<logEntries";
      WriteAttribute(text, "offsetOldest", std::to_string(newOldest));
      WriteAttribute(text, "offsetNewest", std::to_string(newNewest));
      WriteAttribute(text, "offsetOldestGuard", std::to_string(requestState.offsetOldestGuard));
      WriteAttribute(text, "offsetNewestGuard", std::to_string(requestState.offsetNewestGuard));
      text += ">";
      break;
    default:
      break;
  }
  Append(document, text);
}

void CRadJixAuthReportProvider::WriteLogFooter(CRadKymCollectionDocument& document) {
  std::string text;
  if (requestState.kind == radJixReport::file_list) {
    text = "</logFilesAvailable>";
  } else if (requestState.kind == radJixReport::file_search || requestState.kind == radJixReport::file_page) {
    text = "</logEntries>";
  }
  text += "</log>";
  // Behind the entries, which go to the tail.
  std::ostream& tail = document.Tail();
  tail << text;
  // The tail takes no more bytes once the answer cannot grow; an answer cut
  // there would read as a whole one.
  if (!tail) ZEP_THROW(zepOutOfMemoryException, "the answer could not hold the report's lines");
}

CRadJixAuthReportProvider::ReportAnswer CRadJixAuthReportProvider::WriteFileList(
    CRadKymCollectionDocument& document) {
  logListMap.DeleteAll();
  if (radJixReport::ScanReportDirectory(reportDirectory, currentReport->id, logListMap) ==
      radJixReport::kFolderUnreadable) {
    LogError("can't read report folder " + radProviderUtility::LogText(reportDirectory) + "\n");
    return {kFolderUnreadable, reportDirectory};
  }
  WriteLogHeader(document, -1, -1);
  std::string text;
  for (LogListMap* file = logListMap.First(); file != nullptr; file = logListMap.Next(file)) {
    text += "<logFile";
    // What a request passes as logFile to read the file: a name of no date
    // part is shown too, never as the empty name.
    WriteAttribute(text, "name", file->logFile);
    text += "/>";
  }
  Append(document, text);
  WriteLogFooter(document);
  return {kAnswered, std::string()};
}

void CRadJixAuthReportProvider::SetReportState() {
  jixlib_setReportState(ReportCategory(requestState.reportId), requestState.enable ? 1 : 0);
}

bool CRadJixAuthReportProvider::GetReportState() const {
  return (jixlib_getReportState(ReportCategory(requestState.reportId)) & 0xFF) != 0;
}

HRESULT CRadJixAuthReportProvider::AnswerUpdate(BSTR /*uri*/, IUnknown* body, IZepResult** result) {
  return ZEP_BOUNDARY([&] {
    if (result == nullptr) ZEP_THROW(zepRunTimeException, "Can't fetch to a NULL pointer");
    try {
      // Every refusal is the request's fault, not the server's, and
      // switches nothing.
      const auto refuse = [&](const std::string& reason) {
        LogError(kRefusedWarning + reason + "\n");
        radCallerFault::Refuse(kMessagePrefix + reason + "\n", result);
      };
      weltPtr<IDomElement> root;
      const radCallerFault::Body read = radCallerFault::ReadBody(body, root);
      if (read != radCallerFault::Body::parsed) return refuse(radCallerFault::BodyReason(read));
      // The body has the report list's form under a root of any name:
      // anything else in it would be passed over without a word.
      std::vector<Switch> switches;
      std::u16string where;
      std::u16string part;
      const radJixReport::RequestRefusal unknown = ReadSwitches(root, switches, where, part);
      if (unknown != radJixReport::refusal_none) return refuse(radJixReport::RefusalText(unknown, where, part));
      if (switches.empty()) return refuse(kNoLog);
      // Every log element is checked before the first report is switched,
      // so a refused one leaves every report as it was; the reports cannot
      // change between the check and the switches.
      os_scoped_lock lock(&reportMutex, true);
      std::vector<bool> states;
      for (const Switch& next : switches) {
        bool enable = false;
        std::u16string refused;
        const radJixReport::RequestRefusal refusal = CheckSwitch(next, enable, refused);
        if (refusal != radJixReport::refusal_none) return refuse(radJixReport::RefusalText(refusal, u"enable", refused));
        states.push_back(enable);
      }
      for (size_t i = 0; i < switches.size(); ++i) {
        requestState.reportId = switches[i].id;
        requestState.enable = states[i];
        SetReportState();
      }
      zepUpdateResourceErrorResult::MakeResult(kStatusSuccess, kUpdateSucceeded, result);
    } catch (...) {
      // The caller sees the failure in the result as well as in the HRESULT.
      zepUpdateResourceErrorResult::MakeResult(kStatusInternalError, kInternalException, result);
      throw;
    }
  });
}

namespace {

// The attributes of an element of a reports body, none but those known;
// false with the first other one's name.
bool OnlyKnownAttributes(IDomNode* element, std::initializer_list<std::u16string_view> known, std::u16string& part) {
  std::vector<std::string> names;
  for (std::u16string_view name : known) names.push_back(zepText::Utf8Whole(name));
  std::string found;
  if (!radBodyShape::UnknownAttribute(element, names, found)) return true;
  part = zepText::Utf16(found);
  return false;
}

// The first element child of the node, or empty.
void FirstElement(IDomNode* node, weltPtr<IDomNode>& child) {
  for (zepDomUtility::GetFirstChild(node, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (zepDomUtility::GetNodeType(child) == DOM_ELEMENT_NODE) return;
  }
}

// Whether the node holds text of its own (blanks between elements are
// layout); the first such text in text.
bool FindText(IDomNode* node, std::u16string& text) {
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(node, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    const DOMNodeType type = zepDomUtility::GetNodeType(child);
    if (type != DOM_TEXT_NODE && type != DOM_CDATA_SECTION_NODE) continue;
    weltUnicodeString value;
    zepDomUtility::GetNodeValue(child, value);
    text = zepText::Units(value);
    if (text.find_first_not_of(u" \t\r\n") != std::u16string::npos) return true;
  }
  return false;
}

std::u16string NodeName(IDomNode* node) {
  weltUnicodeString name;
  zepDomUtility::GetNodeName(node, name);
  return zepText::Units(name);
}

}  // namespace

radJixReport::RequestRefusal CRadJixAuthReportProvider::ReadSwitches(IDomElement* root, std::vector<Switch>& switches,
                                                                      std::u16string& where, std::u16string& part) {
  const std::u16string logs = NodeName(root);
  const std::u16string log = zepText::SignExtended(kLogName);
  const auto refuse = [&](radJixReport::RequestRefusal refusal, const std::u16string& element) {
    where = element;
    return refusal;
  };
  if (!OnlyKnownAttributes(root, {}, part)) return refuse(radJixReport::refusal_unknown_attribute, logs);
  if (FindText(root, part)) return refuse(radJixReport::refusal_text_in_body, logs);
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(root, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (zepDomUtility::GetNodeType(child) != DOM_ELEMENT_NODE) continue;
    if (!NameIs(child, kLogName)) {
      part = NodeName(child);
      return refuse(radJixReport::refusal_unknown_element, logs);
    }
    if (!OnlyKnownAttributes(child, {kIdName, kEnableName}, part))
      return refuse(radJixReport::refusal_unknown_attribute, log);
    weltPtr<IDomNode> inner;
    FirstElement(child, inner);
    if (!!inner) {
      part = NodeName(inner);
      return refuse(radJixReport::refusal_unknown_element, log);
    }
    if (FindText(child, part)) return refuse(radJixReport::refusal_text_in_body, log);
    const zepDataElement element(child);
    Switch next;
    weltUnicodeString text;
    next.hasId = element.GetAttribute(kIdAttribute, text);
    if (next.hasId) next.id = zepText::Units(text);
    next.hasEnable = element.GetAttribute(kEnableAttribute, text);
    if (next.hasEnable) next.enable = zepText::Units(text);
    switches.push_back(std::move(next));
  }
  return radJixReport::refusal_none;
}

radJixReport::RequestRefusal CRadJixAuthReportProvider::CheckSwitch(const Switch& next, bool& enable,
                                                                    std::u16string& refused) {
  if (!next.hasId) return radJixReport::refusal_log_without_id;
  refused = next.id;
  // The host would be handed a report that it may not write, and a report
  // that is not configured is none the list shows.
  if (FindReport(next.id) == nullptr) return radJixReport::refusal_report_not_configured;
  if (!next.hasEnable) return radJixReport::refusal_log_without_enable;
  refused = next.enable;
  if (zepValueText::ReadBoolean(next.enable, enable) != zepValueText::Reading::whole)
    return radJixReport::refusal_enable_not_boolean;
  return radJixReport::refusal_none;
}

CRadJixAuthReportProvider::ReportMap* CRadJixAuthReportProvider::FindReport(const std::u16string& id) {
  // An id that equals a configured one only once narrowed names none.
  std::string narrow;
  return zepText::ExactBytes(id, narrow) ? reportMap.Find(narrow) : nullptr;
}

void CRadJixAuthReportProvider::LogError(const std::string& text) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << text;
}

std::string CRadJixAuthReportProvider::FileName() const {
  // The grammar takes only plain ASCII names, whose units are their bytes;
  // a name without such bytes would name another file, so it names none.
  std::string name;
  return zepText::ExactBytes(requestState.fileName, name) ? name : std::string();
}

std::string CRadJixAuthReportProvider::FilePath() const { return reportDirectory + FileName(); }
