// The authentication report provider: lists the configured reports and
// switches each on or off in the host, lists a report's CSV files, pages
// through one file, searches a report's files and downloads a file. It
// only reads the files, which the host server writes.
#ifndef JIX_CRADJIXAUTHREPORTPROVIDER_H
#define JIX_CRADJIXAUTHREPORTPROVIDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "jix/radJixProviderShell.h"
#include "jix/radJixReportFiles.h"
#include "jix/radJixReportRequest.h"
#include "threads/os.h"
#include "threads/zepMaintenanceThread.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "zep/resource.h"
#include "zep/zepResult.h"

class CRadJixAuthReportProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixAuthReportProvider, &CLSID_RadJixAuthReportProvider>,
      public zepMaintenanceWork {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixAuthReportProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  typedef radJixReport::ReportMap ReportMap;
  typedef radJixReport::LogListMap LogListMap;
  typedef radJixReport::OpenFileMap OpenFileMap;
  typedef radJixReport::CompareCNotBSTR CompareCNotBSTR;
  typedef radJixReport::ReverseCompareCNotBSTR ReverseCompareCNotBSTR;
  typedef radJixReport::RequestKind RequestKind;
  typedef radJixReport::RequestState RequestState;

  static constexpr int32_t kDefaultServiceInterval = 60;
  // The bytes of log entries that one answer carries. The reader of an
  // answer copies it whole, so on a 32-bit target a few times this must fit
  // beside the rest of the process; a longer line is shown in part.
  static constexpr uint64_t kAnswerLimit = sizeof(void*) >= 8 ? uint64_t(1) << 30 : uint64_t(256) << 20;
  static constexpr int32_t kStopLimitMs = 5000;

  CRadJixAuthReportProvider();
  ~CRadJixAuthReportProvider() override;

  // The host's number of a report id: 0 to 3 for the four reports it
  // writes, -1 for any other id.
  static int32_t ReportCategory(const std::u16string& reportId);

  // Closes every report file held open: each use stamps its file as already
  // expired, so a pass closes what the requests before it opened.
  void DoMaintenanceWork() override;

  // Answers media content: "text/xml" for the report list, a report's state,
  // its file list, a page or a search result, the file's bytes for a
  // download. A URL that does not parse or names a report that is not
  // configured gets S_OK and no answer, unless it asks for a switch or names
  // a text that is not a value (a number, a state, a file's date part): that
  // fails with its cause and E_INVALIDARG, as does a download of a file that
  // is not there. E_POINTER for a null out pointer.
  HRESULT AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) override;

  // Sets the enable state of each report named by a "log" child of the
  // body's root element and answers 200. A body that is no XML or names no
  // log, a part the report list does not have, and a log that names no
  // configured report or no state, answer 400 and switch nothing: every log
  // is checked before the first switch. The root's name is not read.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;

  // The report directory, ending in "/".
  std::string ReportDirectory() const { return reportDirectory; }
  // Lowers (or restores) what one answer carries, for hosts that carry less.
  void SetAnswerLimit(uint64_t bytes) { answerLimit = bytes; }
  // The maintenance interval in milliseconds.
  int32_t MaintenanceInterval() const { return maintenanceThread.GetInterval(); }

 protected:
  // A second start while the thread runs is refused and changes nothing; a
  // start that fails leaves no thread running.
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override;
  // Loads the reports afresh (a restart lists each once) and starts the
  // thread.
  void StartOwnSteps(zepInitUtility& utility) override;
  // Opens the thread's stop gate, unregisters the prefix, then waits for
  // the thread (kStopLimitMs before the overrun is reported) before the stop
  // completes; the thread has ended when it does.
  void OnStop(IZepSubsystem* host, IZepInitResponse* response) override;

 private:
  // How a read came out: answered, or refused because a report file or the
  // report folder (named by path) could not be read, which would otherwise
  // leave out what it holds without a word; or because a download names no
  // file of the report, whose empty answer would read as an empty file.
  enum ReportAnswerState {
    kAnswered,
    kFileUnreadable,
    kFolderUnreadable,
    kFileMissing,
    kNoFileNamed,
  };
  struct ReportAnswer {
    ReportAnswerState state;
    std::string path;
  };
  // A line of a report file: its first byte and the position of its line
  // end (or of the end of the file).
  struct LineSpan {
    int32_t start;
    int32_t end;
  };

  // The reason given for a refused read.
  static std::string RefusalText(const ReportAnswer& answer);
  // Whether the refusal is the request's fault (a file it names is not
  // there) rather than the server's.
  static bool CallersFault(ReportAnswerState state);
  // One log element of an update, as the body names it.
  struct Switch {
    bool hasId = false;
    std::u16string id;
    bool hasEnable = false;
    std::u16string enable;
  };
  // The switches of a reports body, whose root may have any name, in
  // document order; or the refusal of the first element, attribute or text
  // that the report list does not have, with the element it stands in
  // (where) and its name or text (part).
  radJixReport::RequestRefusal ReadSwitches(IDomElement* root, std::vector<Switch>& switches, std::u16string& where,
                                            std::u16string& part);
  // Why the log element cannot be switched, with the text refused; or
  // refusal_none with the state it names in enable. Run under reportMutex.
  radJixReport::RequestRefusal CheckSwitch(const Switch& next, bool& enable, std::u16string& refused);

  // Answers of the request kinds; each runs under reportMutex.
  ReportAnswer WriteAnswer(CRadKymCollectionDocument& document);
  void WriteLogList(CRadKymCollectionDocument& document);
  void WriteLogHeader(CRadKymCollectionDocument& document, int32_t newOldest, int32_t newNewest);
  void WriteLogFooter(CRadKymCollectionDocument& document);
  ReportAnswer WriteFileList(CRadKymCollectionDocument& document);

  // Paging, searching and downloading. The lines of a page are chosen by
  // their positions (newest first), then each is read and written as one
  // logEntry into the answer's tail.
  ReportAnswer WritePage(CRadKymCollectionDocument& document);
  // False when the file gave fewer bytes than it held when measured.
  bool SelectPage(OpenFileMap& file, std::vector<LineSpan>& lines, int32_t& newOldest, int32_t& newNewest);
  // unread: the file gave fewer bytes than it held when measured, so lines
  // may be missing.
  size_t SelectBackward(OpenFileMap& file, uint32_t limit, std::vector<LineSpan>& lines, int32_t& newOldest,
                        int32_t& newNewest, bool& unread);
  size_t SelectForward(OpenFileMap& file, uint32_t limit, std::vector<LineSpan>& lines, int32_t& newOldest,
                       int32_t& newNewest);
  ReportAnswer WriteSearchResults(CRadKymCollectionDocument& document);
  void WriteLogEntries(OpenFileMap& file, const std::vector<LineSpan>& lines, CRadKymCollectionDocument& document);
  // Writes the entry of the line up to its "/>"; false when the answer ran
  // out of room before all of its values were written.
  bool WriteLogEntry(const std::string& line, CRadKymCollectionDocument& document);
  // The named file as media content read from the file on demand;
  // "application/octet-stream" with an empty body when it is not there.
  ReportAnswer WriteDownload(IUnknown** answer);

  // The configured report of the id, or null.
  ReportMap* FindReport(const std::u16string& id);
  void SetReportState();
  bool GetReportState() const;
  void LogError(const std::string& text);
  // The requested file's name as the report folder holds it, and its path;
  // the name is empty when the request names none.
  std::string FileName() const;
  std::string FilePath() const;

  radJixReport::ReportTree reportMap;
  radJixReport::LogListTree logListMap;
  radJixReport::OpenFileTree pagingFiles;
  radJixReport::OpenFileTree searchFiles;
  os_mutex reportMutex;
  RequestState requestState;
  std::string reportDirectory;
  // Declared after everything that a pass uses, so it is stopped first.
  zepMaintenanceThread maintenanceThread;
  int32_t serviceInterval;
  ReportMap* currentReport;
  uint64_t answerLimit = kAnswerLimit;
};

namespace radJixReport {

// 0 when the two texts are equal over the shorter of their lengths, so an
// empty text or a beginning of the other matches.
int ComparePrefix(const std::u16string& a, const std::u16string& b);

// Replaces each byte outside the blank to "~" by "%" and two lower-case
// hexadecimal digits, in time linear in the line's length.
void EscapeNonPrintable(std::string& line);

}  // namespace radJixReport

#endif
