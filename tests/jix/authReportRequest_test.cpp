// The report provider's pieces that work without a host: the URL grammar,
// the date and time parser, the CSV tokenizer, the directory scan and the
// text helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "jix/CRadJixAuthReportProvider.h"
#include "jix/radJixReportFiles.h"
#include "jix/radJixClock.h"
#include "jix/radJixReportRequest.h"
#include "strings/zepText.h"
#include "testSupport/testDateTexts.h"
#include "testSupport/testText.h"
#include "testSupport/testValueTexts.h"
#include "testSupport/propertyRounds.h"
#include "testSupport/scratchFolder.h"

using namespace radJixReport;

namespace {

int32_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return static_cast<int32_t>(::mktime(&fields));
}

TEST(AuthReportRequestTest, ParsesKindsAndValidity) {
  struct Row {
    std::u16string tail;
    bool valid;
    RequestKind kind;
  };
  const Row rows[] = {
      {u"", true, report_list},
      {u"ping", true, report_list},
      {u"ping/more", true, report_list},
      // A selector without the token "id" asks for the list, whatever the
      // query holds.
      {u"log/pageSize=3", true, report_list},
      {u"xyz", true, report_list},
      {u"x=1", true, report_list},
      {u"log", true, report_list},
      {u"logs/refresh=nonsense&bogus", true, report_list},
      {u"log[@name='accepts']/logFilesAvailable=1", true, report_list},
      {u"log[@id]/pageSize=3", false, request_none},
      {u"log[@id='accepts']", false, request_none},
      {u"log[@id='accepts']?pageSize=3", false, request_none},
      {u"log[@id='accepts']/", false, request_none},
      {u"log[@id='accepts']/logFile=20070115", false, request_none},
      {u"log[@id='accepts']/logFile=20070115&download", true, file_download},
      {u"log[@id='accepts']/logFilesAvailable&pageSize=3", true, file_list},
      {u"log[@id='accepts']/user=al*&radiusClient=c&pageSize=3", true, file_page},
      {u"log[@id='accepts']/user=al*&maxReturns=5", true, file_search},
      {u"log[@id='accepts']/enable=true&pageSize=3&download", true, report_enable},
      {u"log[@id='accepts']/logFile=20070115&offsetOldest=5&pageSize=3", false, file_page},
      {u"log[@id='accepts']/newestDate=200701&maxReturns=1", false, file_search},
      {u"log[@id='accepts']/oldestTime=13:45&maxReturns=1", false, file_search},
      {u"log[@id='accepts']/newestDate=20070115&maxReturns=1", true, file_search},
      {u"log[@id='accepts']/refresh", false, request_none},
      {u"log[@id=\"accepts\"]/download&logFile=20070115_0800", true, file_download},
      {u"log[@id=accepts]/logFilesAvailable=1", true, file_list},
      // Runs of "/" separate, and segments after the query are not read.
      {u"/log[@id=\"accepts\"]//download&logFile=20070115_0800/more", true, file_download},
      {u"log[@id='accepts']/logFilesAvailable=1/more", true, file_list},
      {u"log[@id='accepts']//logFilesAvailable=1", true, file_list},
      {u"log[@id='accepts']/logFilesAvailable=1/more/pageSize=x", true, file_list},
      // The report is the token after the first token "id", whatever the
      // element's name and the delimiters around them; tokens after it are
      // not looked at.
      {u"log?id=accepts/user=alice&maxReturns=10", true, file_search},
      {u"log[id=accepts]/logFilesAvailable=1", true, file_list},
      {u"[@id='accepts']/logFilesAvailable=1", true, file_list},
      {u"x[@id='accepts']/logFilesAvailable=1", true, file_list},
      {u"log(id)accepts/logFilesAvailable=1", true, file_list},
      {u"log?id=accepts?/logFilesAvailable=1", true, file_list},
      {u"log?id=rejects/enable=false", true, report_enable},
      {u"logs[@id='accepts']/logFilesAvailable=1", true, file_list},
      {u"xlog[@id='accepts']/logFilesAvailable=1", true, file_list},
      {u"log[@id='accepts'][@x='1']/logFilesAvailable=1", true, file_list},
      {u"log[@id='accepts'/logFilesAvailable=1", true, file_list},
      {u"log[@id='accepts\"]/logFilesAvailable=1", true, file_list},
      {u"log[@id='accepts']x/logFilesAvailable=1", true, file_list},
  };
  for (const Row& row : rows) {
    RequestState state;
    EXPECT_EQ(row.valid, ParseGetUrl(state, row.tail)) << std::string(row.tail.begin(), row.tail.end());
    EXPECT_EQ(row.kind, state.kind) << std::string(row.tail.begin(), row.tail.end());
  }
}

// A path that is not wholly log[@id='ID'], "/" and a query of known keys
// that asks for something is refused with its cause, never read in part.
TEST(AuthReportRequestTest, APathIsReadWholeOrRefused) {
  struct Row {
    std::u16string tail;
    RequestRefusal refusal;
    std::u16string refusedKey;
  };
  const Row rows[] = {
      {u"log[@id='accepts']", refusal_path_not_whole, u""},
      {u"log[@id='accepts']?pageSize=3", refusal_path_not_whole, u""},
      {u"log[@id='nope']", refusal_path_not_whole, u""},
      // Two ids: one would go unread.
      {u"log[@id='accepts'][@id='other']/logFilesAvailable=1", refusal_path_not_whole, u""},
      {u"log?id=accepts&id=other/logFilesAvailable=1", refusal_path_not_whole, u""},
      // The token "id" misspelt.
      {u"log[@ID='accepts']/logFilesAvailable=1", refusal_path_not_whole, u""},
      {u"log[@idx='accepts']/logFilesAvailable=1", refusal_path_not_whole, u""},
      {u"log[@Id=accepts]", refusal_path_not_whole, u""},
      {u"log?ID=accepts/logFilesAvailable=1", refusal_path_not_whole, u""},
      // An empty id.
      {u"log[@id='']/logFilesAvailable=1", refusal_path_not_whole, u""},
      {u"log[@id]/logFilesAvailable=1", refusal_path_not_whole, u""},
      {u"log?id=/logFilesAvailable=1", refusal_path_not_whole, u""},
      {u"log(id)/logFilesAvailable=1", refusal_path_not_whole, u""},
      {u"log[@id='accepts']/bogus=1", refusal_unknown_query_key, u"bogus"},
      {u"log[@id='accepts']/user=alice&Bogus", refusal_unknown_query_key, u"Bogus"},
      {u"log[@id='accepts']/logFilesAvailable=1&pagesize=3", refusal_unknown_query_key, u"pagesize"},
      {u"log[@id='accepts']/", refusal_path_not_whole, u""},
      {u"log[@id='accepts']/refresh", refusal_nothing_asked, u""},
      {u"log[@id='accepts']/logFile=20070115", refusal_nothing_asked, u""},
      {u"log[@id='accepts']/pageSize=3&offsetOldest=9&offsetNewest=5", refusal_offsets_not_ordered, u""},
      // Every value read whole: a direction is down or up, a key that asks
      // by being there is alone, empty or a boolean.
      {u"log[@id='accepts']/pageSize=3&direction=sideways", refusal_direction_not_word, u"direction"},
      {u"log[@id='accepts']/pageSize=3&direction=Down", refusal_direction_not_word, u"direction"},
      {u"log[@id='accepts']/pageSize=3&direction=", refusal_direction_not_word, u"direction"},
      {u"log[@id='accepts']/pageSize=3&direction=down ", refusal_direction_not_word, u"direction"},
      {u"log[@id='accepts']/pageSize=3&refresh=nonsense", refusal_switch_not_boolean, u"refresh"},
      {u"log[@id='accepts']/pageSize=3&refresh=2x", refusal_switch_not_boolean, u"refresh"},
      {u"log[@id='accepts']/logFile=20070115&download=maybe", refusal_switch_not_boolean, u"download"},
      {u"log[@id='accepts']/logFilesAvailable=all", refusal_switch_not_boolean, u"logFilesAvailable"},
      // A switch that says no asks for nothing.
      {u"log[@id='accepts']/logFile=20070115&download=false", refusal_nothing_asked, u""},
      {u"log[@id='accepts']/logFilesAvailable=0", refusal_nothing_asked, u""},
  };
  for (const Row& row : rows) {
    RequestState state;
    const std::string shown = zepText::Utf8Whole(std::u16string_view(row.tail));
    EXPECT_FALSE(ParseGetUrl(state, row.tail)) << shown;
    EXPECT_EQ(row.refusal, state.refusal) << shown;
    EXPECT_EQ(row.refusedKey, state.refusedKey) << shown;
    EXPECT_FALSE(RefusalText(state).empty()) << shown;
  }
  // The id is read as the whole predicate reader reads it.
  RequestState state;
  ASSERT_TRUE(ParseGetUrl(state, u"log[@id='a&lt;b']/logFilesAvailable=1"));
  EXPECT_EQ(u"a<b", state.reportId);
}

// Drawn changes of a request that reads: a segment after it is not read, so
// the request is the same; a second id and an unknown key are refused with
// their cause; a selector cut before its id token asks for the list, one
// cut before its value names an empty id and is refused, and one cut in
// its value names the report by the value's start.
TEST(AuthReportRequestTest, SpoiltPathsAreRefused) {
  const std::u16string good[] = {
      u"log[@id='accepts']/logFilesAvailable=1",
      u"log[@id='accepts']/user=alice&maxReturns=10",
      u"log[@id='accepts']/logFile=20261214&download=1",
      u"log[@id='accepts']/enable=true",
  };
  const std::u16string keys[] = {u"bogus", u"id", u"log", u"User", u"maxreturns", u"enabled", u""};
  const int rounds = 100 * testSupport::PropertyRounds(3);
  std::mt19937 random(20261216);
  for (int round = 0; round < rounds; ++round) {
    const std::u16string& base = good[random() % std::size(good)];
    RequestState state;
    ASSERT_TRUE(ParseGetUrl(state, base));
    const size_t slash = base.find(u'/');
    const RequestKind kind = state.kind;
    std::u16string spoilt;
    const unsigned change = random() % 4;
    switch (change) {
      case 0:
        spoilt = base + u"/" + keys[random() % std::size(keys)];
        break;
      case 1:
        spoilt = base.substr(0, slash) + u"[@id='other']" + base.substr(slash);
        break;
      case 2:
        spoilt = base + u"&" + keys[random() % std::size(keys)] + u"=1";
        break;
      default:
        spoilt = base.substr(0, 1 + random() % (slash - 1)) + base.substr(slash);
        break;
    }
    const std::string shown = zepText::Utf8Whole(std::u16string_view(spoilt));
    // The cut selector: log[@id='accepts'] up to its value's start (10
    // units) or into it.
    const size_t cut = change == 3 ? spoilt.find(u'/') : 0;
    const bool cutBeforeId = change == 3 && spoilt.substr(0, cut).find(u"id") == std::u16string::npos;
    const size_t valueAt = std::u16string_view(u"log[@id='").size();
    if (change == 0 || cutBeforeId || (change == 3 && cut > valueAt)) {
      EXPECT_TRUE(ParseGetUrl(state, spoilt)) << shown;
      EXPECT_EQ(cutBeforeId ? report_list : kind, state.kind) << shown;
      if (change == 3 && !cutBeforeId) {
        EXPECT_EQ(spoilt.substr(valueAt, std::min(cut, base.find(u'\'', valueAt)) - valueAt), state.reportId) << shown;
      }
      continue;
    }
    EXPECT_FALSE(ParseGetUrl(state, spoilt)) << shown;
    EXPECT_NE(refusal_none, state.refusal) << shown;
  }
}

// Drawn spellings of a selector: any element name or none, any run of the
// delimiters around the token "id" and the report id, tokens after the id
// that are not "id", and runs of "/" between the segments: each reads as
// log[@id='ID'] with the same query does, whole.
TEST(AuthReportRequestTest, ASelectorNamesItsReportInAnySpelling) {
  const std::u16string queries[] = {
      u"logFilesAvailable=1", u"user=alice&maxReturns=10", u"logFile=20261214&download=1",
      u"enable=false",        u"logFile=20261214&pageSize=3&offsetOldest=0&offsetNewest=9&offsetOldestGuard=0&offsetNewestGuard=9",
      u"oldestDate=20261214&radiusClient=nas&maxReturns=5"};
  const std::u16string names[] = {u"", u"log", u"x", u"logs", u"report"};
  const std::u16string ids[] = {u"accepts", u"rejects", u"a.b", u"x_1"};
  const std::u16string later[] = {u"x", u"1", u"log", u"ID", u"idx"};
  const std::u16string delimiters = u"?=&@[]'()\"";
  std::mt19937 random(20261220);
  const auto pick = [&random](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };
  const auto run = [&](size_t least) {
    std::u16string text;
    for (size_t n = least + pick(3); n > 0; --n) text += delimiters[pick(delimiters.size())];
    return text;
  };
  for (int round = 0; round < testSupport::PropertyRounds(300); ++round) {
    const std::u16string& query = queries[pick(std::size(queries))];
    const std::u16string& id = ids[pick(std::size(ids))];
    RequestState plain;
    ASSERT_TRUE(ParseGetUrl(plain, u"log[@id='" + id + u"']/" + query));

    const std::u16string& name = names[pick(std::size(names))];
    std::u16string selector = name + (name.empty() ? run(0) : run(1)) + u"id" + run(1) + id;
    for (size_t n = pick(3); n > 0; --n) selector += run(1) + later[pick(std::size(later))];
    selector += run(0);
    const std::u16string form = std::u16string(pick(3), u'/') + selector + std::u16string(1 + pick(2), u'/') + query +
                                (pick(2) == 0 ? u"/" + later[pick(std::size(later))] : u"");
    const std::string shown = zepText::Utf8Whole(std::u16string_view(form));
    RequestState state;
    ASSERT_TRUE(ParseGetUrl(state, form)) << shown << ": " << RefusalText(state);
    EXPECT_EQ(plain.kind, state.kind) << shown;
    EXPECT_EQ(plain.reportId, state.reportId) << shown;
    EXPECT_EQ(plain.fileName, state.fileName) << shown;
    EXPECT_EQ(plain.user, state.user) << shown;
    EXPECT_EQ(plain.radiusClient, state.radiusClient) << shown;
    EXPECT_EQ(plain.windowStart, state.windowStart) << shown;
    EXPECT_EQ(plain.windowEnd, state.windowEnd) << shown;
    EXPECT_EQ(plain.pageSize, state.pageSize) << shown;
    EXPECT_EQ(plain.offsetOldest, state.offsetOldest) << shown;
    EXPECT_EQ(plain.offsetNewest, state.offsetNewest) << shown;
    EXPECT_EQ(plain.enable, state.enable) << shown;
    EXPECT_EQ(plain.maxReturns, state.maxReturns) << shown;
    EXPECT_EQ(plain.filterByTime, state.filterByTime) << shown;
    EXPECT_EQ(plain.filterByClient, state.filterByClient) << shown;
    EXPECT_EQ(plain.filterByUser, state.filterByUser) << shown;
  }
}

// A file name made from the URL never leaves the report directory.
TEST(AuthReportRequestTest, RefusesFileNamesOutsideTheReportDirectory) {
  const std::u16string refused[] = {
      u"log[@id='accepts']/download&logFile=..%2F..%2Fetc",
      u"log[@id='accepts']/download&logFile=2007\\2F115",
      u"log[@id='accepts']/download&logFile=x/../../y",
      u"log[@id='accepts']/download&logFile=20070..5",
      u"log[@id='accepts']/download&logFile=20070\\5C15",
      u"log[@id='accepts']/download&logFile=2007011",
      u"log[@id='accepts']/download&logFile=",
      u"log[@id='accepts']/pageSize=3&logFile=2007\\0015",
      u"log[@id='ac..']/download&logFile=20070115",
      u"log[@id='accepts']/download&logFile=2007\u012F015",
      u"log[@id='acc\u012Fpts']/download&logFile=20070115",
      // A value ending in "." would put ".." before the extension.
      u"log[@id='accepts']/download&logFile=20070116_080.",
      u"log[@id='accepts']/pageSize=3&logFile=2007011.",
  };
  for (const std::u16string& tail : refused) {
    RequestState state;
    EXPECT_FALSE(ParseGetUrl(state, tail)) << std::string(tail.begin(), tail.end());
    // Refused with its cause: the value, or the whole name it makes with
    // the id and the extension.
    const bool wholeName = tail.find(u"ac..") != std::u16string::npos ||
                           tail.find(u"\u012Fpts") != std::u16string::npos || tail.back() == u'.';
    // A zero byte is refused with the query that holds it, before any
    // value is read.
    const bool zeroByte = tail.find(u"\\00") != std::u16string::npos;
    // A raw "/" in the query ends it: the value before it is read.
    EXPECT_EQ(zeroByte    ? refusal_query_not_whole
              : wholeName ? refusal_file_name_not_plain
                          : refusal_log_file_not_date_part,
              state.refusal)
        << std::string(tail.begin(), tail.end());
    EXPECT_FALSE(RefusalText(state).empty());
  }
  RequestState state;
  ASSERT_TRUE(ParseGetUrl(state, u"log[@id='accepts']/download&logFile=20070115_0800"));
  EXPECT_EQ(u"accepts_20070115_0800.csv", state.fileName);
}

TEST(AuthReportRequestTest, ReadsValues) {
  RequestState state;
  ASSERT_TRUE(ParseGetUrl(state, u"log[@id='accepts']/user=ab*cd&radiusClient=nas1&maxReturns=7"));
  EXPECT_EQ(u"accepts", state.reportId);
  EXPECT_EQ(u"ab", state.user);
  EXPECT_TRUE(state.userPrefix && state.filterByUser && state.filterByClient);
  EXPECT_FALSE(state.filterByTime);
  EXPECT_EQ(u"nas1", state.radiusClient);
  EXPECT_EQ(7, state.maxReturns);

  ASSERT_TRUE(ParseGetUrl(state, u"log[@id='accepts']/user=*&maxReturns=1"));
  EXPECT_FALSE(state.filterByUser);
  EXPECT_TRUE(state.userPrefix);

  ASSERT_TRUE(ParseGetUrl(state, u"log[@id='accepts']/logFile=20070115&pageSize=3&offsetOldest=0&offsetNewest=9"
                                 u"&offsetNewestGuard=20&direction=up&refresh"));
  EXPECT_EQ(3, state.pageSize);
  EXPECT_EQ(0, state.offsetOldest);
  EXPECT_EQ(9, state.offsetNewest);
  EXPECT_EQ(-1, state.offsetOldestGuard);
  EXPECT_EQ(20, state.offsetNewestGuard);
  EXPECT_FALSE(state.directionDown);
  EXPECT_TRUE(state.refresh);

  const std::pair<std::u16string, bool> directions[] = {{u"down", true}, {u"up", false}};
  for (const auto& direction : directions) {
    ASSERT_TRUE(ParseGetUrl(state, u"log[@id='a']/pageSize=1&direction=" + direction.first));
    EXPECT_EQ(direction.second, state.directionDown);
  }
  // refresh asks alone, empty or as a whole boolean.
  const std::pair<std::u16string, bool> refreshes[] = {
      {u"&refresh", true}, {u"&refresh=", true}, {u"&refresh=true", true}, {u"&refresh=1", true},
      {u"&refresh=false", false}, {u"&refresh=0", false}, {u"", false}};
  for (const auto& refresh : refreshes) {
    ASSERT_TRUE(ParseGetUrl(state, u"log[@id='a']/pageSize=1" + refresh.first));
    EXPECT_EQ(refresh.second, state.refresh);
  }
  // Every spelling that names a state whole; anything else is refused.
  const std::pair<std::u16string, bool> enables[] = {
      {u"true", true}, {u"True", true}, {u"1", true}, {u"off", false}, {u"0", false}};
  for (const auto& enable : enables) {
    ASSERT_TRUE(ParseGetUrl(state, u"log[@id='a']/enable=" + enable.first));
    EXPECT_EQ(enable.second, state.enable);
    EXPECT_EQ(refusal_none, state.refusal);
  }
  for (const std::u16string& text : {std::u16string(u"maybe"), std::u16string(u"truex"), std::u16string(u"")}) {
    EXPECT_FALSE(ParseGetUrl(state, u"log[@id='a']/enable=" + text));
    EXPECT_EQ(refusal_enable_not_boolean, state.refusal);
    EXPECT_EQ(text, state.refusedText);
  }

  ASSERT_TRUE(ParseGetUrl(state, u"log[@id='a']/newestDate=20070115&maxReturns=1"));
  EXPECT_TRUE(state.filterByTime);
  EXPECT_EQ(0, state.windowStart);
  EXPECT_EQ(Local(2007, 1, 15, 23, 59, 59), state.windowEnd);
}

TEST(AuthReportFilesTest, ParsesDatesAndTimes) {
  struct Row {
    std::u16string date;
    std::u16string time;
    int32_t form;
    int32_t expected;
  };
  const Row rows[] = {
      {u"20070115", u"", kWindowStart, Local(2007, 1, 15, 0, 0, 0)},
      {u"20070115", u"", kWindowEnd, Local(2007, 1, 15, 23, 59, 59)},
      {u"20070115", u"13:45:02", kWindowStart, Local(2007, 1, 15, 13, 45, 2)},
      {u"", u"", kWindowStart, 0},
      {u"2007011", u"", kWindowStart, -1},
      {u"20070115", u"13:45", kWindowEnd, -1},
      {u"", u"13:45:02", kWindowStart, -1},
      {u"2007-01-15", u"13:45:02", kCsvValues, Local(2007, 1, 15, 13, 45, 2)},
      {u"2007/01/15", u"13.45.02", kCsvValues, Local(2007, 1, 15, 13, 45, 2)},
      {u"20070115", u"13:45:02", kCsvValues, -1},
      {u"2007-01-15", u"13:45:02", 4, -1},
      // Whole or not at all: no field read by its start, none moved into
      // the next.
      {u"20071301", u"", kWindowStart, -1},
      {u"20261x14", u"", kWindowStart, -1},
      {u"abcdefgh", u"", kWindowStart, -1},
      {u"2026+1+4", u"", kWindowStart, -1},
      {u"20260230", u"", kWindowEnd, -1},
      {u"20240229", u"", kWindowStart, Local(2024, 2, 29, 0, 0, 0)},
      {u"20230229", u"", kWindowStart, -1},
      {u"20070115", u"10:3x:00", kWindowStart, -1},
      {u"20070115", u"24:00:00", kWindowStart, -1},
      {u"20070115", u"23:59:60", kWindowStart, -1},
      {u"20070115", u"10130100", kWindowStart, -1},
      {u"20070115", u"10.30.00", kWindowStart, Local(2007, 1, 15, 10, 30, 0)},
      {u"2007\uFF1101\uFF115", u"", kWindowStart, -1},
      {u"2007-01-15", u"13:45:0x", kCsvValues, -1},
      {u"2007-1x-15", u"13:45:02", kCsvValues, -1},
      {u"2007001015", u"13:45:02", kCsvValues, -1},
      // Past 32-bit seconds, and before 1970.
      {u"20400101", u"", kWindowStart, -1},
      {u"19600101", u"", kWindowStart, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, ParseDateTime(row.date, row.time, row.form))
        << std::string(row.date.begin(), row.date.end()) << " " << row.form;
  }
  const int32_t now = static_cast<int32_t>(::time(nullptr));
  const int32_t end = ParseDateTime(u"", u"", kWindowEnd);
  EXPECT_GE(end, now);
  EXPECT_LE(end, now + 5);
}

TEST(AuthReportFilesTest, SplitsCsvLines) {
  struct Row {
    std::u16string line;
    std::vector<std::u16string> values;
  };
  const Row rows[] = {
      {u"\"a\",\"\",\"c\"", {u"a", u"", u"c"}},
      {u"\"2007/01/15\",\"13:45:02\",\"a&b\"", {u"2007/01/15", u"13:45:02", u"a&b"}},
      {u"plain,text", {u"plain,text"}},
      {u"", {}},
      {u"\"one\"", {u"one"}},
  };
  for (const Row& row : rows) {
    CRadJixAuthReportStringTokenizer values(row.line);
    std::vector<std::u16string> read;
    while (!values.AtEnd()) read.push_back(values.NextValue());
    EXPECT_EQ(row.values, read) << std::string(row.line.begin(), row.line.end());
  }
}

TEST(AuthReportFilesTest, AddsColumnsAndTheirPositions) {
  ReportMap report(u"accepts");
  report.AddColumn(u"Date", u"date");
  report.AddColumn(u"User-Name", u"user");
  report.AddColumn(u"Time", u"time");
  report.AddColumn(u"Full-Name", u"full");
  report.AddColumn(u"RADIUS-Client", u"");
  EXPECT_EQ(0, report.dateColumn);
  EXPECT_EQ(2, report.timeColumn);
  EXPECT_EQ(3, report.userColumn);
  EXPECT_EQ(4, report.clientColumn);
  ASSERT_EQ(5u, report.columns.size());
  EXPECT_EQ("full", report.columns[3].attribute);
}

TEST(AuthReportFilesTest, ScansTheReportDirectory) {
  const testSupport::ScratchFolder scratch("radkym-reports");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string directory = scratch.Path() + "/";
  const char* names[] = {"accepts_20070115.csv", "accepts_20070116_0800.csv", "accepts_2007011.csv",
                         "accepts_200701151.csv", "rejects_20070117.csv", "accepts_20070118.txt",
                         "acceptsX20070119.CSV", "ACCEPTS_20070115.CSV", "accepts_2007011512.csv"};
  for (const char* name : names) std::ofstream(directory + name) << "x\n";
  LogListTree files;
  EXPECT_EQ(kFolderListed, ScanReportDirectory(directory, "ACCEPTS", files));
  std::vector<std::vector<std::string>> listed;
  for (LogListMap* file = files.First(); file != nullptr; file = files.Next(file)) {
    listed.push_back({file->datePart, file->fileName, file->logFile});
  }
  // Files of one date part, and names of none, are each kept, the later
  // one of the listing first.
  const std::vector<std::vector<std::string>> expected = {
      {"20070119", "acceptsX20070119.CSV", "20070119"},
      {"20070116_0800", "accepts_20070116_0800.csv", "20070116_0800"},
      {"20070115", "accepts_20070115.csv", "20070115"},
      {"20070115", "ACCEPTS_20070115.CSV", "20070115"},
      {"", "accepts_2007011512.csv", "2007011512"},
      {"", "accepts_200701151.csv", "200701151"},
  };
  EXPECT_EQ(expected, listed);
  LogListTree none;
  EXPECT_EQ(kFolderMissing, ScanReportDirectory(directory + "missing/", "accepts", none));
  EXPECT_TRUE(none.IsEmpty());
}

TEST(AuthReportFilesTest, TextHelpers) {
  EXPECT_EQ(0, ComparePrefix(u"alice", u"al"));
  EXPECT_EQ(0, ComparePrefix(u"al", u"alice"));
  EXPECT_EQ(0, ComparePrefix(u"", u"al"));
  EXPECT_NE(0, ComparePrefix(u"bob", u"al"));
  std::string line = std::string("a\tb\x7f") + '\xe9';
  EscapeNonPrintable(line);
  EXPECT_EQ("a%09b%7f%e9", line);
  EXPECT_EQ(0, CRadJixAuthReportProvider::ReportCategory(u"accepts"));
  EXPECT_EQ(1, CRadJixAuthReportProvider::ReportCategory(u"rejects"));
  EXPECT_EQ(2, CRadJixAuthReportProvider::ReportCategory(u"unknownClient"));
  EXPECT_EQ(3, CRadJixAuthReportProvider::ReportCategory(u"badSharedSecret"));
  EXPECT_EQ(-1, CRadJixAuthReportProvider::ReportCategory(u"Accepts"));
}

TEST(AuthReportRequestTest, PageSizeAndMaxReturnsAreClamped) {
  struct Row {
    std::u16string query;
    int32_t pageSize;
    int32_t maxReturns;
  };
  const Row rows[] = {
      {u"pageSize=3", 3, -1},
      {u"pageSize=1000", kMaxPageSize, -1},
      {u"pageSize=1001", kMaxPageSize, -1},
      {u"pageSize=4294967295", kMaxPageSize, -1},
      {u"maxReturns=7", 0, 7},
      {u"maxReturns=5000", 0, kMaxReturns},
      // A negative count returns no entry.
      {u"maxReturns=-5", 0, -5},
  };
  for (const Row& row : rows) {
    RequestState state;
    ASSERT_TRUE(ParseGetUrl(state, u"log[@id='accepts']/logFile=20070115&" + row.query));
    EXPECT_EQ(row.pageSize, state.pageSize);
    EXPECT_EQ(row.maxReturns, state.maxReturns);
  }
}

// Every paging and search number is read whole in its range or refused
// with its key and text: read by its start, "5x" paged from offset 5 and
// "-1" from 0, and past 32 bits a number wrapped.
TEST(AuthReportRequestTest, ANumberIsReadWholeOrRefused) {
  struct Number {
    std::u16string key;
    int32_t RequestState::*field;
    int64_t minimum;
    int64_t maximum;
  };
  const Number numbers[] = {
      {u"pageSize", &RequestState::pageSize, 0, UINT32_MAX},
      {u"offsetOldest", &RequestState::offsetOldest, 0, INT32_MAX},
      {u"offsetNewest", &RequestState::offsetNewest, 0, INT32_MAX},
      {u"offsetOldestGuard", &RequestState::offsetOldestGuard, 0, INT32_MAX},
      {u"offsetNewestGuard", &RequestState::offsetNewestGuard, 0, INT32_MAX},
      {u"maxReturns", &RequestState::maxReturns, INT32_MIN, INT32_MAX},
  };
  const int rounds = 200 * testSupport::PropertyRounds(3);
  std::mt19937 random(20261216);
  for (int round = 0; round < rounds; ++round) {
    const Number& number = numbers[random() % (sizeof numbers / sizeof *numbers)];
    const std::string text = testSupport::DrawValueText(random);
    // Only the reading is judged: a lone offset leaves the request's
    // offsets out of order, and so invalid, whatever it reads as.
    const std::u16string query = number.key + u"=" + std::u16string(text.begin(), text.end());
    RequestState state;
    const bool valid = ParseGetUrl(state, u"log[@id='accepts']/logFile=20070115&" + query);
    int64_t expected = 0;
    SCOPED_TRACE(std::string(number.key.begin(), number.key.end()) + "='" + text + "'");
    if (!testSupport::WholeNumberIn(text, number.minimum, number.maximum, expected)) {
      EXPECT_FALSE(valid);
      EXPECT_EQ(refusal_number_not_whole, state.refusal);
      EXPECT_EQ(number.key, state.refusedKey);
      EXPECT_NE(std::string::npos, RefusalText(state).find("is not a whole number from " +
                                                            std::to_string(number.minimum) + " to " +
                                                            std::to_string(number.maximum)));
      continue;
    }
    // Whole, it is refused only when it leaves the offsets out of order.
    EXPECT_EQ(valid ? refusal_none : refusal_offsets_not_ordered, state.refusal);
    if (number.field == &RequestState::pageSize) {
      EXPECT_EQ(std::min<int64_t>(expected, kMaxPageSize), state.pageSize);
    } else if (number.field == &RequestState::maxReturns) {
      EXPECT_EQ(std::min<int64_t>(expected, kMaxReturns), state.maxReturns);
    } else {
      EXPECT_EQ(expected, state.*number.field);
    }
  }
}

// The local time zone for a scope.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* saved = std::getenv("TZ");
    hadZone = saved != nullptr;
    if (hadZone) before = saved;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (hadZone) {
      ::setenv("TZ", before.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool hadZone = false;
  std::string before;
};

// The moment of the fields in the local zone, as the oracle sees it: none
// when the local clock skips it or 32-bit seconds from 0 cannot hold it.
bool OracleMoment(const testSupport::Fields& date, const testSupport::Fields& time, int32_t& seconds) {
  std::tm asked{};
  asked.tm_year = date.values[0] - 1900;
  asked.tm_mon = date.values[1] - 1;
  asked.tm_mday = date.values[2];
  asked.tm_hour = time.values[0];
  asked.tm_min = time.values[1];
  asked.tm_sec = time.values[2];
  asked.tm_isdst = -1;
  std::tm fields = asked;
  const int64_t moment = static_cast<int64_t>(::mktime(&fields));
  if (fields.tm_year != asked.tm_year || fields.tm_mon != asked.tm_mon || fields.tm_mday != asked.tm_mday ||
      fields.tm_hour != asked.tm_hour || fields.tm_min != asked.tm_min || fields.tm_sec != asked.tm_sec)
    return false;
  if (moment < 0 || moment > INT32_MAX) return false;
  seconds = static_cast<int32_t>(moment);
  return true;
}

// A text of a trace, every byte outside printable ASCII spelt out.
std::string Shown(const std::u16string& text) {
  const std::string utf8 = zepText::Utf8Whole(text);
  return testSupport::ShowBytes(utf8.data(), utf8.size(), true);
}

// What the oracle expects of one bound of a search window.
struct ExpectedBound {
  RequestRefusal refusal = refusal_none;
  std::u16string key;
  std::u16string text;
  int32_t seconds = -1;
};

ExpectedBound ExpectBound(const std::u16string& dateKey, const std::u16string& date, const std::u16string& timeKey,
                          const std::u16string& time, bool end, int32_t now) {
  ExpectedBound bound;
  testSupport::Fields dateFields;
  testSupport::Fields timeFields;
  if (end) timeFields = {{23, 59, 59}};
  if (date.empty() && time.empty()) {
    bound.seconds = end ? now : 0;
  } else if (date.empty()) {
    bound = {refusal_time_without_date, timeKey, time};
  } else if (!testSupport::WholeDate(date, dateFields)) {
    bound = {refusal_date_not_whole, dateKey, date};
  } else if (!time.empty() && !testSupport::WholeTime(time, timeFields)) {
    bound = {refusal_time_not_whole, timeKey, time};
  } else if (!OracleMoment(dateFields, timeFields, bound.seconds)) {
    bound = {refusal_no_such_moment, dateKey, time.empty() ? date : date + u" " + time};
  }
  return bound;
}

// The words of a refusal's text, after the key and the text it names.
const char* RefusalWords(RequestRefusal refusal) {
  switch (refusal) {
    case refusal_date_not_whole:
      return "is not a date of the form yyyymmdd: nothing was read!";
    case refusal_time_not_whole:
      return "is not a time of day of the form hh:mm:ss: nothing was read!";
    case refusal_time_without_date:
      return "is sent without the date of its day: nothing was read!";
    case refusal_no_such_moment:
      return "is not a moment of the server's local time";
    default:
      return "";
  }
}

// Every search window is read as the exact moments its texts name, or
// refused naming the key and the text: read by their leading digits,
// "20261x14" searched from January, "abcdefgh" from no bound at all and
// "2026+1+4" from 2025-11-30.
TEST(AuthReportRequestTest, AWindowIsReadWholeOrRefused) {
  const int rounds = 300 * testSupport::PropertyRounds(3);
  constexpr int32_t kNow = 1781000000;
  radJixClock::SetForTesting(kNow);
  std::mt19937 random(20261216);
  const std::u16string keys[4] = {u"oldestDate", u"oldestTime", u"newestDate", u"newestTime"};
  // A zone with summer time, whose skipped hour names no moment, and one
  // without.
  for (const char* zone : {"UTC", "Europe/Berlin"}) {
    ScopedZone scoped(zone);
    for (int round = 0; round < rounds; ++round) {
      std::u16string texts[4];
      std::u16string query = u"maxReturns=5";
      for (size_t i = 0; i < 4; ++i) {
        const unsigned draw = random() % 4;
        if (draw == 0) continue;
        texts[i] = draw == 1 ? std::u16string() : i % 2 == 0 ? testSupport::DrawDateText(random)
                                                              : testSupport::DrawTimeText(random);
        query += u"&" + keys[i] + u"=" + texts[i];
      }
      SCOPED_TRACE(std::string(zone) + " " + Shown(query));
      const ExpectedBound start = ExpectBound(keys[0], texts[0], keys[1], texts[1], false, kNow);
      const ExpectedBound end = ExpectBound(keys[2], texts[2], keys[3], texts[3], true, kNow);
      const ExpectedBound& refused = start.refusal != refusal_none ? start : end;
      RequestState state;
      const bool valid = ParseGetUrl(state, u"log[@id='accepts']/" + query);
      EXPECT_EQ(refused.refusal == refusal_none, valid);
      EXPECT_EQ(refused.refusal, state.refusal);
      if (refused.refusal != refusal_none) {
        EXPECT_EQ(refused.key, state.refusedKey);
        EXPECT_EQ(refused.text, state.refusedText);
        const std::string text = RefusalText(state);
        EXPECT_EQ(0u, text.find("Invalid Request, the " + Shown(refused.key) + " '")) << text;
        EXPECT_NE(std::string::npos, text.find(RefusalWords(refused.refusal))) << text;
        continue;
      }
      const bool windowed = !(texts[0] + texts[1] + texts[2] + texts[3]).empty();
      EXPECT_EQ(windowed, state.filterByTime);
      if (!windowed) continue;
      EXPECT_EQ(start.seconds, state.windowStart);
      EXPECT_EQ(end.seconds, state.windowEnd);
    }
  }
  radJixClock::ClearForTesting();
}

// A query value that its reader would skip or cut short is refused with the
// query: skipped, the bound of a window was gone; cut, a time was read by
// its start.
TEST(AuthReportRequestTest, AQueryThatCannotBeReadWholeIsRefused) {
  const std::u16string refused[] = {
      u"oldestDate=2026\\zz14&maxReturns=5",
      u"newestDate=20260114&newestTime=10:30:00\\00x",
      u"pageSize=5\\00&logFile=20070115",
      u"oldestDate=20260114&oldestTime=10:30:00" + std::u16string(1, u'\0') + u"x",
      u"oldestDate=20260114&oldestTime=10:30:00\xD800",
  };
  for (const std::u16string& query : refused) {
    RequestState state;
    SCOPED_TRACE(Shown(query));
    EXPECT_FALSE(ParseGetUrl(state, u"log[@id='accepts']/" + query));
    EXPECT_EQ(refusal_query_not_whole, state.refusal);
    EXPECT_EQ(query, state.refusedText);
    EXPECT_NE(std::string::npos, RefusalText(state).find("holds a value that cannot be read whole"));
  }
  // An escape of a byte other than zero is read as that byte.
  RequestState state;
  ASSERT_TRUE(ParseGetUrl(state, u"log[@id='accepts']/oldestDate=2026\\30114&maxReturns=5"));
  EXPECT_EQ(Local(2026, 1, 14, 0, 0, 0), state.windowStart);
}

// A time that the change to summer time skips names no moment: mktime
// would move it an hour on.
TEST(AuthReportRequestTest, ATimeTheClockSkipsIsRefused) {
  ScopedZone scoped("Europe/Berlin");
  RequestState state;
  EXPECT_FALSE(ParseGetUrl(state, u"log[@id='accepts']/oldestDate=20260329&oldestTime=02:30:00"));
  EXPECT_EQ(refusal_no_such_moment, state.refusal);
  EXPECT_EQ(u"oldestDate", state.refusedKey);
  EXPECT_EQ(u"20260329 02:30:00", state.refusedText);
  ASSERT_TRUE(ParseGetUrl(state, u"log[@id='accepts']/oldestDate=20260329&oldestTime=03:30:00"));
  EXPECT_EQ(Local(2026, 3, 29, 3, 30, 0), state.windowStart);
  EXPECT_EQ(-1, ParseDateTime(u"2026/03/29", u"02:30:00", kCsvValues));
}

}  // namespace
