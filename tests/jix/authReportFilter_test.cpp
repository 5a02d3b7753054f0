// The search filter over a report line's bytes, row by row against the
// filter read through the 16-bit tokenizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "jix/radJixReportFilter.h"
#include "jix/radJixReportFiles.h"
#include "jix/radJixReportRequest.h"
#include "reportFilterReference.h"

using namespace radJixReport;

namespace {

// The line with its quotes and non-printable bytes visible.
std::string Shown(const std::string& line) {
  // Keeps printable ASCII and writes every other byte as \xNN, so a zero byte, a CR or 0xe9 is
  // visible in failure output ("a\0" shows as [a\x00]). The 8-byte buffer holds the four
  // characters plus the terminator.
  std::string shown = "[";
  for (char c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    }
  }
  return shown + "]";
}

// Builds a report named accepts whose columns take their strings in the given order, the same
// string for both AddColumn arguments. The column order decides which comma-separated value the
// filter reads for user, client, date and time.
ReportMap Report(const std::vector<std::u16string>& sources) {
  ReportMap report(u"accepts");
  for (const std::u16string& source : sources) report.AddColumn(source, source);
  return report;
}

// The filter over the line as a file holds it: behind other bytes, read
// from the stream as far as the filter looks.
bool Streamed(const ReportLineFilter& filter, const std::string& line) {
  // The line sits behind a whole earlier line and is passed by offset (before's size) and length.
  // A filter reading from the stream's start, or past the line's end into the "z" line, would see
  // the wrong bytes.
  const std::string before = "\"x\",\"y\"\n";
  std::istringstream file(before + line + "\n\"z\"\n");
  const ReportLineFilter::Verdict verdict =
      filter.LineMatchesFilter(file, static_cast<int64_t>(before.size()), line.size());
  // The stream holds the whole line, so the filter must always decide here.
  EXPECT_NE(ReportLineFilter::kUnread, verdict) << Shown(line);
  return verdict == ReportLineFilter::kMatches;
}

// Puts the report selector in front of the query. A failed parse fails the test but still returns
// the default state, and the query is narrowed byte by byte only for the failure message.
RequestState Parsed(const std::u16string& query) {
  RequestState state;
  EXPECT_TRUE(ParseGetUrl(state, u"log[@id='accepts']/" + query)) << std::string(query.begin(), query.end());
  return state;
}

// A search for the user text as it is, which no URL can give for units
// beyond the 8-bit range.
RequestState UserSearch(const std::u16string& user, bool prefix) {
  // Parses a plain search, then overwrites the user text and prefix flag with values no URL could
  // carry.
  RequestState state = Parsed(u"user=x&maxReturns=10");
  state.user = user;
  state.userPrefix = prefix;
  return state;
}

// Every row is checked three ways that must agree: the line in memory, the same line read from a
// stream, and the reference filter.
TEST(AuthReportFilterTest, AnswersEachLineAsTheTokenizedFilter) {
  const ReportMap report = Report({u"Date", u"Time", u"User-Name", u"RADIUS-Client"});
  struct Row {
    std::string name;
    RequestState request;
    std::string line;
    bool passes;
  };
  const std::string alice = "\"2007/01/15\",\"11:00:00\",\"alice\",\"nas1\"";
  const Row rows[] = {
      {"user alice", Parsed(u"user=alice&maxReturns=9"), alice, true},
      {"user alice, longer value", Parsed(u"user=alice&maxReturns=9"), "\"2007/01/15\",\"11:00:00\",\"alicea\",\"nas1\"",
       false},
      {"user alice, shorter value", Parsed(u"user=alice&maxReturns=9"), "\"2007/01/15\",\"11:00:00\",\"alic\",\"n\"",
       false},
      {"user alice, line ends before the user column", Parsed(u"user=alice&maxReturns=9"),
       "\"2007/01/15\",\"11:00:00\"", true},
      {"user alice, line without quotes", Parsed(u"user=alice&maxReturns=9"), "2007/01/15,11:00:00,bob,nas1", true},
      {"user alice, value in the client column", Parsed(u"user=alice&maxReturns=9"),
       "\"2007/01/15\",\"11:00:00\",\"bob\",\"alice\"", false},
      {"prefix al, alice", Parsed(u"user=al*&maxReturns=9"), alice, true},
      {"prefix al, al", Parsed(u"user=al*&maxReturns=9"), "\"2007/01/15\",\"11:00:00\",\"al\",\"nas1\"", true},
      {"prefix al, a beginning of it", Parsed(u"user=al*&maxReturns=9"), "\"2007/01/15\",\"11:00:00\",\"a\",\"nas1\"",
       true},
      {"prefix al, empty user value", Parsed(u"user=al*&maxReturns=9"), "\"2007/01/15\",\"11:00:00\",\"\",\"nas1\"",
       true},
      {"prefix al, bob", Parsed(u"user=al*&maxReturns=9"), "\"2007/01/15\",\"11:00:00\",\"bob\",\"nas1\"", false},
      {"prefix al, header line", Parsed(u"user=al*&maxReturns=9"), "\"Date\",\"Time\",\"User-Name\",\"RADIUS-Client\"",
       false},
      {"user with a comma", Parsed(u"user=a,b&maxReturns=9"), "\"2007/01/15\",\"11:00:00\",\"a,b\",\"nas1\"", true},
      {"doubled quote ends the value", Parsed(u"user=x&maxReturns=9"), "\"2007/01/15\",\"11:00:00\",\"x\"\"y\",\"nas1\"",
       true},
      {"doubled quote, the rest is no value", Parsed(u"user=y&maxReturns=9"),
       "\"2007/01/15\",\"11:00:00\",\"x\"\"y\",\"nas1\"", false},
      {"client, CR LF line", Parsed(u"radiusClient=nas1&maxReturns=9"), alice + "\r", true},
      {"client, other client", Parsed(u"radiusClient=nas2&maxReturns=9"), alice, false},
      {"client and user", Parsed(u"radiusClient=nas1&user=bob&maxReturns=9"), alice, false},
      {"client and prefix", Parsed(u"radiusClient=nas1&user=ali*&maxReturns=9"), alice, true},
      {"window, inside", Parsed(u"oldestDate=20070115&oldestTime=10:30:00&newestDate=20070115&maxReturns=9"), alice,
       true},
      {"window, before", Parsed(u"oldestDate=20070115&oldestTime=11:30:00&newestDate=20070115&maxReturns=9"), alice,
       false},
      {"window, a day later", Parsed(u"newestDate=20070114&maxReturns=9"), alice, false},
      {"window, date of the wrong length", Parsed(u"newestDate=20070115&maxReturns=9"),
       "\"2007/1/15\",\"11:00:00\",\"alice\",\"nas1\"", false},
      {"window, empty time value", Parsed(u"newestDate=20070114&maxReturns=9"),
       "\"2007/01/15\",\"\",\"alice\",\"nas1\"", true},
      {"window and user", Parsed(u"newestDate=20070115&user=bob&maxReturns=9"), alice, false},
      {"user beyond 8 bits, sign-extended byte", UserSearch(u"\uffe9", false), "\"d\",\"t\",\"\xe9\",\"c\"", true},
      {"user beyond 8 bits, no byte widens to it", UserSearch(u"\u00e9", false), "\"d\",\"t\",\"\xe9\",\"c\"", false},
      {"user beyond 8 bits, a zero byte in its place", UserSearch(u"a\u00e9", false),
       std::string("\"d\",\"t\",\"a\0\",\"c\"", 15), false},
      {"prefix beyond 8 bits, shorter value", UserSearch(u"a\u00e9", true), "\"d\",\"t\",\"a\",\"c\"", true},
      {"prefix beyond 8 bits, longer value", UserSearch(u"a\u00e9", true), "\"d\",\"t\",\"a\xe9\",\"c\"", false},
      {"paging is not filtered", Parsed(u"user=bob&pageSize=3"), alice, true},
  };
  // The filter is built once per row from the row's request and the shared layout.
  for (const Row& row : rows) {
    const ReportLineFilter filter(row.request, report);
    EXPECT_EQ(row.passes, filter.LineMatchesFilter(row.line)) << row.name << " " << Shown(row.line);
    EXPECT_EQ(row.passes, Streamed(filter, row.line)) << row.name << " " << Shown(row.line);
    EXPECT_EQ(row.passes, ReferenceLineMatchesFilter(row.request, report, row.line))
        << row.name << " " << Shown(row.line);
  }
}

// Every short line over quotes, commas and a few letters, one byte beyond
// ASCII among them, so that every way the tokenizer can step is met, and
// longer lines of the same bytes.
TEST(AuthReportFilterTest, AgreesWithTheTokenizedFilterOnShortAndLongLines) {
  // Quote, comma, two letters and one byte beyond ASCII.
  const char alphabet[] = {'"', ',', 'a', 'l', '\xe9'};
  std::vector<std::string> lines{""};
  // Grows the lines by length: [from, to) holds the lines of the previous length, and each gains
  // every alphabet byte. Lengths 0 to 6 give (5^7 − 1) / 4 = 19531 lines.
  for (size_t from = 0; lines.back().size() < 6;) {
    const size_t to = lines.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) lines.push_back(lines[i] + c);
    }
    from = to;
  }
  // And longer ones, with values longer than a machine word, from a fixed
  // pseudo-random sequence.
  uint32_t seed = 12345;
  for (int n = 0; n < 4000; ++n) {
    std::string line;
    // A linear congruential step that wraps at 2^32 through unsigned overflow. The high bits taken
    // by >> 16 give lengths from 7 to 46.
    seed = seed * 1103515245u + 12345u;
    const size_t length = 7 + (seed >> 16) % 40;
    while (line.size() < length) {
      seed = seed * 1103515245u + 12345u;
      // Picks 0–4 take an alphabet byte, 5–11 take 'a' and 12–15 take 'l', so letters dominate and
      // values run past a machine word.
      const uint32_t pick = (seed >> 16) % 16;
      line += pick < 5 ? alphabet[pick] : pick < 12 ? 'a' : 'l';
    }
    lines.push_back(line);
  }
  struct Layout {
    std::string name;
    ReportMap report;
  };
  // The user and client columns appear in different orders and positions, with an unrelated column
  // between them in one layout.
  const Layout layouts[] = {
      {"user, client", Report({u"User-Name", u"RADIUS-Client"})},
      {"client, user", Report({u"RADIUS-Client", u"User-Name"})},
      {"client, -, user", Report({u"RADIUS-Client", u"Other", u"User-Name"})},
      {"date, time, user", Report({u"Date", u"Time", u"User-Name"})},
  };
  struct Search {
    std::string name;
    RequestState request;
  };
  const Search searches[] = {
      {"user al", Parsed(u"user=al&maxReturns=9")},
      {"user alaaaaaaaaa", Parsed(u"user=alaaaaaaaaa&maxReturns=9")},
      {"prefix al", Parsed(u"user=al*&maxReturns=9")},
      {"prefix a,", Parsed(u"user=a,*&maxReturns=9")},
      {"user empty value", UserSearch(u"", false)},
      {"user sign-extended", UserSearch(u"a\uffe9", false)},
      {"prefix beyond 8 bits", UserSearch(u"l\u00e9", true)},
      {"client a", Parsed(u"radiusClient=a&maxReturns=9")},
      {"client and prefix", Parsed(u"radiusClient=l&user=a*&maxReturns=9")},
      {"window", Parsed(u"newestDate=20070115&user=a*&maxReturns=9")},
  };
  // 23531 lines against 40 pairings of layout and search, each checked in memory and streamed.
  // ASSERT ends the test at the first disagreement.
  for (const Layout& layout : layouts) {
    for (const Search& search : searches) {
      const ReportLineFilter filter(search.request, layout.report);
      for (const std::string& line : lines) {
        const bool expected = ReferenceLineMatchesFilter(search.request, layout.report, line);
        const std::string shown = layout.name + ", " + search.name + ": " + Shown(line);
        ASSERT_EQ(expected, filter.LineMatchesFilter(line)) << shown;
        ASSERT_EQ(expected, Streamed(filter, line)) << shown;
      }
    }
  }
}

// A file that gives fewer bytes than the line holds (cut since it was
// measured) leaves the line undecided, never matched or passed over on
// what was read.
TEST(AuthReportFilterTest, ALineTheFileCannotGiveWholeIsUnread) {
  // The stream holds only the first held bytes, while the filter is told the line is whole. At
  // held 28 the stream ends at "ali", so even user=bob, which "ali" already rules out, must stay
  // unread.
  const ReportMap report = Report({u"Date", u"Time", u"User-Name", u"RADIUS-Client"});
  const std::string line = "\"2007/01/15\",\"11:00:00\",\"alice\",\"nas1\"";
  struct Row {
    std::string name;
    std::u16string query;
    size_t held;
    ReportLineFilter::Verdict verdict;
  };
  const Row rows[] = {
      {"nothing held", u"user=bob&maxReturns=9", 0, ReportLineFilter::kUnread},
      {"cut in the date", u"user=alice&maxReturns=9", 5, ReportLineFilter::kUnread},
      {"cut in the user", u"user=alice&maxReturns=9", 28, ReportLineFilter::kUnread},
      {"cut in the user, other user", u"user=bob&maxReturns=9", 28, ReportLineFilter::kUnread},
      {"cut in the client", u"radiusClient=nas1&maxReturns=9", line.size() - 2, ReportLineFilter::kUnread},
      {"whole", u"user=alice&maxReturns=9", line.size(), ReportLineFilter::kMatches},
      {"whole, other user", u"user=bob&maxReturns=9", line.size(), ReportLineFilter::kFailsFilter},
  };
  for (const Row& row : rows) {
    const ReportLineFilter filter(Parsed(row.query), report);
    // Offset 0: the cut line is the whole stream.
    std::istringstream file(line.substr(0, row.held));
    EXPECT_EQ(row.verdict, filter.LineMatchesFilter(file, 0, line.size())) << row.name;
  }
}

}  // namespace
