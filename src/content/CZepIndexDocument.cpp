// The file-tree document object.
#include "content/CZepIndexDocument.h"

namespace {

const char kInitialContentType[] = "text/html";

}  // namespace

CZepIndexDocument::CZepIndexDocument() { contentType = kInitialContentType; }
