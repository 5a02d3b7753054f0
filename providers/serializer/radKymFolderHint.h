// The hint of the certificate folder's judge: which item's file last proved
// ROOT/, so that the judge looks at that one first.
#ifndef SERIALIZER_RADKYMFOLDERHINT_H
#define SERIALIZER_RADKYMFOLDERHINT_H

#include <string>

namespace radKymFolderHint {

// Beside "ROOT" in the private folder: no id names it, as it is not in ROOT/.
extern const char kHintName[];

// The id that the hint names in the private folder opened as `privateFolder`;
// empty when there is none, or anything but a small regular file (a link is
// not followed). It only says where to look first: the proof is still the
// item's own file, so whatever it names proves nothing by itself.
std::string Read(int privateFolder);
// Names `id` as the hint, replacing the old one whole; a failure leaves the
// old one or none, which costs only the judge's walk. Only a writer that
// holds the folder's lock writes it.
void Write(int privateFolder, const std::string& id);

}  // namespace radKymFolderHint

#endif
