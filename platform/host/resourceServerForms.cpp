// The forms of a URL in which the stand-in administration server checks
// rights on it.
#include "host/jixhostUrlForms.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "zep/zepPlatformText.h"

namespace {

// The readings of the segments (see the header).
enum class Reading { asWritten, predicatesOnly, reportSelector };
constexpr Reading kReadings[] = {Reading::asWritten, Reading::predicatesOnly, Reading::reportSelector};

// Where the scan of a text stands, as the providers' predicate parser
// stands: outside a predicate, in its name, in a quoted or unquoted value.
enum class Scan { outside, name, quoted, unquoted };

struct Segment {
  std::string raw;         // as written (its "%" escapes decoded)
  std::string written;     // as written, its predicates in one form
  std::string predicates;  // its predicates alone, in that form
  std::vector<std::string> items;  // a query's items, predicates in that form
  bool query = false;
  bool open = false;  // ends in a predicate left open (a rule's prefix)
};

// "%" and two hexadecimal digits as their byte; a "%" without them stands
// for itself.
std::string DecodePercent(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool escape =
        text[i] == '%' && i + 2 < text.size() && zepTextHexValue(text[i + 1]) >= 0 && zepTextHexValue(text[i + 2]) >= 0;
    if (!escape) {
      decoded.push_back(text[i]);
      continue;
    }
    decoded.push_back(static_cast<char>(zepTextHexValue(text[i + 1]) * 16 + zepTextHexValue(text[i + 2])));
    i += 2;
  }
  return decoded;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A predicate value's markup entities resolved in the providers' order: the
// named ones, the ampersand last, then "&#x" with two hexadecimal digits.
std::string UnescapeValue(std::string text) {
  ReplaceAll(text, "&lt;", "<");
  ReplaceAll(text, "&gt;", ">");
  ReplaceAll(text, "&quot;", "\"");
  ReplaceAll(text, "&apos;", "'");
  ReplaceAll(text, "&amp;", "&");
  for (size_t at = text.find("&#x"); at != std::string::npos && at + 6 <= text.size(); at = text.find("&#x", at + 1)) {
    const int high = zepTextHexValue(text[at + 3]);
    const int low = zepTextHexValue(text[at + 4]);
    if (text[at + 5] == ';' && high >= 0 && low >= 0) text.replace(at, 6, 1, static_cast<char>(high * 16 + low));
  }
  return text;
}

std::string WritePredicate(const std::string& name, std::string value) {
  ReplaceAll(value, "&", "&amp;");
  ReplaceAll(value, "'", "&apos;");
  return "[@" + name + "='" + value + "']";
}

// One enclosing pair of single quotes, then one of double quotes, removed.
std::string RemoveQuotes(std::string value) {
  for (char quote : {'\'', '"'}) {
    if (value.size() >= 2 && value.front() == quote && value.back() == quote) value = value.substr(1, value.size() - 2);
  }
  return value;
}

// A backslash with two hexadecimal digits as their byte, a backslash among
// the last two characters as itself; a value with any other escape stays
// as written (the providers pass such an item over, and a rule may still
// name it). A zero byte ends the value.
std::string DecodeBackslashes(const std::string& value) {
  std::string decoded;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 2 >= value.size()) {
      decoded.push_back(value[i]);
      continue;
    }
    const int high = zepTextHexValue(value[i + 1]);
    const int low = zepTextHexValue(value[i + 2]);
    if (high < 0 || low < 0) return value;
    if (high == 0 && low == 0) break;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return decoded;
}

// name=value with the value unquoted and decoded; an item without "=" is
// all name, with an empty value, unless it is the unfinished end of a rule.
std::string WriteItem(const std::string& item, bool finished) {
  const size_t equals = item.find('=');
  if (equals == std::string::npos) return finished ? item + "=" : item;
  return item.substr(0, equals) + "=" + DecodeBackslashes(RemoveQuotes(item.substr(equals + 1)));
}

// The report provider's reading of a selector: the token after the first
// token "id"; empty when there is none.
std::string ReportId(const std::string& raw) {
  static const char kDelimiters[] = "?=&@[]'()\"";
  std::vector<std::string> tokens(1);
  for (char c : raw) {
    if (std::strchr(kDelimiters, c) == nullptr) {
      tokens.back().push_back(c);
    } else if (!tokens.back().empty()) {
      tokens.emplace_back();
    }
  }
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] == "id") return tokens[i + 1];
  }
  return std::string();
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == '?'; }

// The text cut into segments; "." and empty segments are left out. A
// predicate left open at the end stays in the last segment as written.
std::vector<Segment> Segments(const std::string& text) {
  std::vector<Segment> segments;
  Segment current;
  std::string item;
  std::string name;
  std::string value;
  std::string started;  // the predicate being read, as written
  Scan scan = Scan::outside;
  auto endItem = [&] {
    if (!item.empty()) current.items.push_back(item);
    item.clear();
  };
  auto endSegment = [&] {
    endItem();
    if (!current.written.empty() && !(current.written == "." && current.predicates.empty())) {
      segments.push_back(current);
    }
    current = Segment();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (scan != Scan::outside) started.push_back(c);
    switch (scan) {
      case Scan::outside:
        // In a query a backslash begins an escape; elsewhere it separates
        // as it does for the file tree.
        if (IsSeparator(c) && !(c == '\\' && current.query)) {
          endSegment();
          break;
        }
        if (c == '[' && i + 1 < text.size() && text[i + 1] == '@') {
          scan = Scan::name;
          started = "[@";
          name.clear();
          value.clear();
          ++i;
          break;
        }
        current.raw.push_back(c);
        current.written.push_back(c);
        if (c == '&') {
          current.query = true;
          endItem();
        } else {
          current.query = current.query || c == '=';
          item.push_back(c);
        }
        break;
      case Scan::name:
        if (c == '=') {
          const bool quoted = i + 1 < text.size() && (text[i + 1] == '\'' || text[i + 1] == '"');
          scan = quoted ? Scan::quoted : Scan::unquoted;
          if (quoted) started.push_back(text[++i]);
        } else if (c != ']' && c != '\'' && c != '"') {
          name.push_back(c);
        }
        break;
      case Scan::quoted:
      case Scan::unquoted: {
        const bool ends = scan == Scan::quoted ? (c == '\'' || c == '"') : c == ']';
        if (!ends) {
          value.push_back(c);
          break;
        }
        if (scan == Scan::quoted && i + 1 < text.size() && text[i + 1] == ']') started.push_back(text[++i]);
        const std::string predicate = WritePredicate(name, UnescapeValue(value));
        current.raw += started;
        current.written += predicate;
        current.predicates += predicate;
        item += predicate;
        scan = Scan::outside;
        break;
      }
    }
  }
  if (scan != Scan::outside) {
    current.open = true;
    current.raw += started;
    current.written += started;
    current.predicates += started;
    item += started;
  }
  endSegment();
  return segments;
}

// A segment in a reading. *itemized: the reading keeps its query, whose
// items then stand for it one at a time.
std::string Read(const Segment& segment, Reading reading, bool finished, bool* itemized) {
  *itemized = false;
  if (reading == Reading::reportSelector && !segment.open) {
    const std::string id = ReportId(segment.raw);
    if (!id.empty()) return WritePredicate("id", id);
  }
  if (reading != Reading::asWritten && !segment.predicates.empty()) return segment.predicates;
  if (!segment.query) return segment.written;
  *itemized = true;
  std::string written;
  for (size_t i = 0; i < segment.items.size(); ++i) {
    if (i > 0) written += "&";
    written += WriteItem(segment.items[i], finished || i + 1 < segment.items.size());
  }
  return written;
}

std::string Join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += "/" + text;
  return joined;
}

void AddOnce(std::vector<std::u16string>* forms, const std::string& form) {
  const std::u16string wide = zepTextFromUtf8(form.data(), form.size());
  if (std::find(forms->begin(), forms->end(), wide) == forms->end()) forms->push_back(wide);
}

// The text as UTF-8 with its "%" escapes decoded; false when that is no
// text.
bool Decoded(const std::u16string& url, std::string* text) {
  *text = DecodePercent(zepTextToUtf8(url));
  return text->find('\0') == std::string::npos && zepTextIsUtf8(*text);
}

}  // namespace

jixhostUrlForm jixhostUrlForms(const std::u16string& url, std::vector<std::u16string>* forms) {
  forms->clear();
  std::string text;
  if (!Decoded(url, &text)) return jixhostUrlForm::kNotText;
  const std::vector<Segment> segments = Segments(text);
  if (!segments.empty() && segments.back().open) return jixhostUrlForm::kOpenPredicate;
  for (Reading reading : kReadings) {
    std::vector<std::string> texts;
    std::vector<bool> itemized;
    for (const Segment& segment : segments) {
      bool items = false;
      texts.push_back(Read(segment, reading, true, &items));
      itemized.push_back(items);
    }
    AddOnce(forms, Join(texts) + "/");
    for (size_t i = 0; i < segments.size(); ++i) {
      if (!itemized[i]) continue;
      for (const std::string& item : segments[i].items) {
        std::vector<std::string> alone = texts;
        alone[i] = WriteItem(item, true);
        AddOnce(forms, Join(alone) + "/");
        // The configuration-database providers find an update's mode
        // anywhere in the URL: the item also stands right after each
        // leading part of the path before it.
        for (size_t kept = i > 0 ? 1 : 0; kept < i; ++kept) {
          std::vector<std::string> moved(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(kept));
          moved.push_back(alone[i]);
          AddOnce(forms, Join(moved) + "/");
        }
      }
    }
  }
  return jixhostUrlForm::kCanonical;
}

std::vector<std::u16string> jixhostUrlPrefixForms(const std::u16string& prefix) {
  std::vector<std::u16string> forms;
  std::string text;
  if (!Decoded(prefix, &text)) {
    // No URL that has forms begins with it; kept as given.
    forms.push_back(prefix);
    return forms;
  }
  const std::vector<Segment> segments = Segments(text);
  // A rule that ends in a separator names whole segments only.
  const bool finished = !text.empty() && IsSeparator(text.back()) && (segments.empty() || !segments.back().open);
  for (Reading reading : kReadings) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < segments.size(); ++i) {
      bool items = false;
      texts.push_back(Read(segments[i], reading, finished || i + 1 < segments.size(), &items));
    }
    std::string form = Join(texts);
    if (finished || form.empty()) form += "/";
    AddOnce(&forms, form);
  }
  return forms;
}
