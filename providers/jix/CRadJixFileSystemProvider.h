// The read-only file-tree provider: one directory tree of the server's file
// system, published under a URI prefix. A directory is answered with an HTML
// index of its entries, a file with its bytes; every update is refused with
// status 402. A request never reaches outside the tree.
#ifndef JIX_CRADJIXFILESYSTEMPROVIDER_H
#define JIX_CRADJIXFILESYSTEMPROVIDER_H

#include <string>

#include "clients/zepLogClient.h"
#include "common/radResourceProvider.h"
#include "host/zepHost.h"
#include "jix/radJixTreeWalk.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/resource.h"
#include "zep/zepAggregant.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepResult.h"

class CRadJixFileSystemProvider : public zepAggregant,
                                  public CComCoClass<CRadJixFileSystemProvider, &CLSID_RadJixFileSystemProvider>,
                                  public zepInitImplementation,
                                  public radResourceProvider {
 public:
  // The first entry also answers IUnknown.
  WELT_INTERFACE_MAP_BEGIN(CRadJixFileSystemProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_RESOURCE_SERVER_ONLY()

  // How ReadFileContent answers a file.
  using ContentKind = radJixTree::ContentKind;

  // Paths are handled as 8-bit text of at most this many characters; a
  // request whose path would be longer is refused.
  static constexpr size_t kMaxPath = radJixTree::kMaxPath;

  CRadJixFileSystemProvider();
  ~CRadJixFileSystemProvider() override = default;

  // Keeps the node as the initialisation element for the next start; null
  // forgets it. A node that is no element throws zepRunTimeException.
  void SetInitializationXml(IDomNode* xml) override;

  // uri is the path below the prefix, each segment with its "%" and two
  // hexadecimal digits decoded (a "%" without them stands for itself), as
  // the index writes its links. A directory answers an index
  // document ("text/html"), a file a document with its bytes ("text/html"
  // for names ending ".html", else "application/octet-stream"); *rest gets
  // what follows a file in uri, or null. A missing name is also tried with
  // the extension ".html". A segment "." changes nothing and is not looked
  // up. A name that the directory search would read as a pattern ("*",
  // "?", "[") is found by that exact name, never as a pattern. E_FAIL with
  // both out values null, and the reason in the error log, for a path that
  // leads nowhere or out of the tree or is longer than kMaxPath, for a
  // segment holding a unit that stands for no byte, for a file that is
  // unreadable, empty or not a regular file, and for a folder whose listing
  // breaks off; E_POINTER for a null out pointer.
  HRESULT AnswerGet(BSTR uri, IUnknown** answer, BSTR* rest) override;
  // Always S_OK; the result (when an out pointer is given) carries status
  // 402 and "Not updatable".
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;
  // What the beginning of a request settled goes to the error log.
  void LogRequestBegin(const std::string& line) override;

  // The HTML index of one directory: one list entry per entry that the
  // directory search reports after its first. Links are relative to the
  // request: the bare names when it ended in "/", else the link prefix and
  // the name. The link prefix is written as it is; names in links are
  // percent-encoded (all but the unreserved characters of a URI), and the
  // names and the path shown take the escape of host text and the markup
  // entities. A listing that cannot be made, or that breaks off before its
  // end, gives no answer and the error number of the break (0 otherwise),
  // since its list would read as whole.
  int WriteDirectoryIndex(BSTR linkPrefix, BSTR directory, IUnknown** answer, bool endsInSlash);
  // One file's bytes as media content that reads them from the file when
  // they are asked for; *answer stays null when the file cannot be opened,
  // is no regular file (a FIFO is never waited on) or is empty.
  void ReadFileContent(BSTR path, ContentKind kind, IUnknown** answer);
  // The index of the last character of text that occurs in set; the text's
  // length when none does.
  static uint32_t FindLastOf(BSTR text, BSTR set);

 protected:
  // Looks up the resource server, reads filesystem_path and
  // resource_provider_uri, builds the base path, registers the prefix,
  // creates the DOM factory and completes. A failure after the registration
  // removes it again before the failure is reported.
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override;
  // Releases the factory, removes the registration and completes.
  void OnStop(IZepSubsystem* host, IZepInitResponse* response) override;

 private:
  // The answer of a walk that reached a file: its content, and what
  // followed it in the request (after, or null when nothing did) as rest.
  HRESULT AnswerFile(const radJixTree::Walk& walk, const OLECHAR* after, uint32_t afterLength, IUnknown** answer,
                     BSTR* rest);
  // The answer of a walk that ended in a folder: its index.
  HRESULT AnswerFolder(const radJixTree::Walk& walk, bool endsInSlash, IUnknown** answer);
  // Logs why a request is refused at a segment; E_FAIL.
  HRESULT Refuse(radJixTree::Refusal refusal, const std::string& segment);
  // The index of the folder, or E_FAIL with the folder and the error number
  // of its broken listing in the error log.
  HRESULT AnswerIndex(BSTR linkPrefix, BSTR directory, IUnknown** answer, bool endsInSlash);
  void Unregister();

  weltPtr<IDomElement> initElement;
  weltUnicodeString uriPrefix;
  // The tree's root: empty (the working directory) or ending in "/".
  weltUnicodeString basePath;
  weltPtr<IZepResourceServer> resourceServer;
  weltPtr<IDomFactory> domFactory;
  zepLogClient errorLog;
};

#endif
