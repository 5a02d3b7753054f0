// The creatable document object of the file-tree answers: an HTML page or a
// file, carried as media content.
#ifndef CONTENT_CZEPINDEXDOCUMENT_H
#define CONTENT_CZEPINDEXDOCUMENT_H

#include "content/IZepMediaContent.h"
#include "content/zepMediaContent.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"

// Made only with zepCreateInstance<CZepIndexDocument>; starts as an empty
// "text/html" document.
class CZepIndexDocument : public zepMediaContentImplementation,
                          public weltNontrivialObjectBase<CComMultiThreadModel> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CZepIndexDocument)
    WELT_INTERFACE_ENTRY(IZepMediaContent)
  WELT_INTERFACE_MAP_END()

  CZepIndexDocument();
};

#endif
