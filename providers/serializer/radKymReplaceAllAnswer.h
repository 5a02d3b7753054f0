// The answers of a replacement of a whole collection that did not complete,
// the same on both of its roads: the provider's own mode=replace_all and the
// import handler's replace_all.
#ifndef SERIALIZER_RADKYMREPLACEALLANSWER_H
#define SERIALIZER_RADKYMREPLACEALLANSWER_H

#include <cstdint>
#include <string>

namespace radKymReplaceAllAnswer {

// Where a replacement stopped.
enum class Stage {
  checkingBody,
  keepingCollection,
  deletion,
  // The provider's writes of the body's records.
  writes,
  // The handler's import of the body through the resource server.
  import,
};

// A status and the text that goes with it.
struct Answer {
  int32_t status = 0;
  std::string text;
};

const char* StageText(Stage stage);

// Refused before anything was changed.
Answer Refused(const std::string& collection, Stage stage, const std::string& cause, int32_t status);

// Failed after the collection was changed. restored: the kept copy was
// stored again and read back byte for byte; otherwise reason says what
// differs, and the answer is a failure of the server whatever status is
// given.
Answer Failed(const std::string& collection, Stage stage, const std::string& cause, int32_t status, bool restored,
              const std::string& reason);

}  // namespace radKymReplaceAllAnswer

#endif
