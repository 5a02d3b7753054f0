// The texts of a replacement of a whole collection that did not complete.
#include "serializer/radKymReplaceAllAnswer.h"

#include "serializer/radKymCollectionCopy.h"

namespace radKymReplaceAllAnswer {

namespace {

// The status that Failed answers when the kept copy did not read back whole, whatever status the
// caller gave.
constexpr int32_t kServerFailure = 500;

// The common head of both answers: collection "users", outcome "refused", Stage::deletion and
// cause "c" give "replace_all into users refused at the deletion (c): ".
std::string Where(const std::string& collection, const char* outcome, Stage stage, const std::string& cause) {
  return "replace_all into " + collection + " " + outcome + " at " + StageText(stage) + " (" + cause + "): ";
}

}  // namespace

const char* StageText(Stage stage) {
  switch (stage) {
    case Stage::checkingBody:
      return "the check of the body";
    case Stage::keepingCollection:
      return "keeping the collection";
    case Stage::deletion:
      return "the deletion";
    case Stage::writes:
      return "the writes";
    case Stage::import:
      return "the import";
  }
  // Reached only by a value that no case names; the stage's text is then empty.
  return "";
}

Answer Refused(const std::string& collection, Stage stage, const std::string& cause, int32_t status) {
  return {status, Where(collection, "refused", stage, cause) + "nothing was changed"};
}

Answer Failed(const std::string& collection, Stage stage, const std::string& cause, int32_t status, bool restored,
              const std::string& reason) {
  const std::string head = Where(collection, "failed", stage, cause);
  // Only when the copy read back whole does the caller's status stand.
  if (restored) return {status, head + radKymCollectionCopy::kPutBackText};
  return {kServerFailure, head + radKymCollectionCopy::kNotPutBackText + " (" + reason + ")"};
}

}  // namespace radKymReplaceAllAnswer
