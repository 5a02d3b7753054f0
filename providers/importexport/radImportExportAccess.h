// The caller's rights on the URLs that an import or an export uses: the
// shared access check under the name the import and export units use.
#ifndef IMPORTEXPORT_RADIMPORTEXPORTACCESS_H
#define IMPORTEXPORT_RADIMPORTEXPORTACCESS_H

#include "common/radAccessCheck.h"

namespace radImportExportAccess = radAccessCheck;

#endif
