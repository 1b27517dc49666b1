// The recording report service: what a test reads back after the library
// has reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording.h"
#include "services.h"

namespace {

// Exercises the vask and hald calls and reads back what they left in the recording namespace.
// Token values, reports and events live outside the fixture and carry over from call to call, so
// each fixture test clears them before and after. Tokens set by vaskSetc, vaskSeti or vaskFacer
// are put into the text when vaskRep is called, so they must be set first; the stored report holds
// the expanded text. The events list also keeps the other calls, in order, with their values.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override { recording::clear(); }
  void TearDown() override { recording::clear(); }

  // Sends one report with a zero status and returns its expanded text. back() is the report just
  // sent, since new ones are appended.
  std::string report(const char* text) {
    int32_t status = 0;
    vaskRep("ID", text, &status);
    return recording::reports().back().text;
  }
};

// The three names overlap on purpose. "^NAX" matches neither NAX nor NA, so N is used and "AX"
// stays as plain text, giving "shortAX". In "^^NAME" the first caret has no name after it and
// stays, while the second one expands.
TEST_F(Recording, ExpandsTokensByTheirLongestSetName) {
  vaskSetc("NAME", "COUNT");
  vaskSeti("MAXVAL", -12);
  vaskSetc("N", "short");
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Parameter ^NAME failed", "Parameter COUNT failed"},
      {"^NAME", "COUNT"},
      {"at most ^MAXVAL values", "at most -12 values"},
      {"^NAMES", "COUNTS"},   // NAMES is unset: the longest set prefix wins
      {"^NAX", "shortAX"},
      {"^UNKNOWN stays", "^UNKNOWN stays"},
      {"trailing ^", "trailing ^"},
      {"^^NAME", "^COUNT"},
      {"^ NAME", "^ NAME"},
      {"^NAME.^N", "COUNT.short"},
      {"no tokens", "no tokens"},
  };
  for (const auto& c : cases) EXPECT_EQ(report(c.text), c.expected) << c.text;
}

TEST_F(Recording, TokensPersistAcrossReportsUntilSetAgain) {
  vaskSetc("NAME", "FIRST");
  EXPECT_EQ(report("^NAME one"), "FIRST one");
  EXPECT_EQ(report("^NAME two"), "FIRST two");
  vaskSetc("NAME", "SECOND");
  EXPECT_EQ(report("^NAME"), "SECOND");
}

TEST_F(Recording, TokenValuesAreCopied) {
  // A writable array, so the caller's text can be changed between setting the token and reporting
  // it.
  char text[] = "ORIGINAL";
  vaskSetc("NAME", text);
  text[0] = 'X';
  EXPECT_EQ(report("^NAME"), "ORIGINAL");
}

// A forgotten token shows as its own reference: "^NAME" comes back unexpanded. The token is set
// again before the second check, so that clear is tested on its own and not on what haldStart
// already removed.
TEST_F(Recording, HaldStartAndClearForgetTokens) {
  vaskSetc("NAME", "COUNT");
  haldStart();
  EXPECT_EQ(report("^NAME"), "^NAME");
  vaskSetc("NAME", "COUNT");
  recording::clear();
  EXPECT_EQ(report("^NAME"), "^NAME");
}

TEST_F(Recording, FacerSetsTheStatusName) {
  vaskFacer("STAT", 146703163);
  EXPECT_EQ(report("status ^STAT"), "status STATUS_NULL_VALUE");
  // Setting the same token again replaces the name; 7 has no known name and is rendered as its
  // number.
  vaskFacer("STAT", 7);
  EXPECT_EQ(report("status ^STAT"), "status 7");
}

// Uses no fixture, as status_name is called with plain numbers and nothing is recorded. 145392636
// is one above a known status and still gives digits, so only an exact value gets a name.
TEST(RecordingStatusName, NamesTheKnownStatusesAndNumbersTheRest) {
  const struct {
    int32_t status;
    const char* name;
  } cases[] = {
      {145392635, "STATUS_BRIDGE_ERROR"}, {145392499, "STATUS_TOO_MANY_VALUES"},
      {146703163, "STATUS_NULL_VALUE"},   {146703171, "STATUS_ABORT_VALUE"},
      {0, "0"},                           {-5, "-5"},
      {145392636, "145392636"},
  };
  for (const auto& c : cases) EXPECT_EQ(recording::status_name(c.status), c.name) << c.status;
}

TEST_F(Recording, ReportsKeepIdentifierTextAndStatus) {
  int32_t status = 145392635;
  vaskSetc("NAME", "K");
  vaskRep("MORV_ERR", "bad ^NAME", &status);
  // A null status pointer is accepted and recorded as status 0.
  vaskRep("MORV_NOSTAT", "no status", nullptr);
  EXPECT_EQ(status, 145392635);
  const std::vector<recording::Report> expected = {
      {"MORV_ERR", "bad K", 145392635}, {"MORV_NOSTAT", "no status", 0}};
  EXPECT_EQ(recording::reports(), expected);
}

TEST_F(Recording, StatusIsLeftAloneByRepTuneAndStop) {
  // A value other than 0, so that a call resetting the status to success would be noticed as well.
  int32_t status = 42;
  vaskRep("ID", "text", &status);
  vaskTune("MSG_DEPTH", 3, &status);
  haldStop(&status);
  EXPECT_EQ(status, 42);
}

// The kinds use the fields differently: seti puts its number in value and leaves text empty, facer
// fills both, and rep stores the expanded text with the status. For tune the value is the setting,
// 2, not the status, 9.
TEST_F(Recording, EventsAreKeptInCallOrder) {
  int32_t status = 9;
  haldStart();
  vaskMark();
  vaskSetc("NAME", "COUNT");
  vaskSeti("ID", 4);
  vaskFacer("STAT", 145392499);
  vaskRep("E1", "^NAME ^ID ^STAT", &status);
  vaskTune("DEPTH", 2, &status);
  vaskRlse();
  haldStop(&status);

  struct Expected {
    std::string kind, identifier, text;
    int32_t value;
  };
  const std::vector<Expected> expected = {
      {"haldStart", "", "", 0},
      {"mark", "", "", 0},
      {"setc", "NAME", "COUNT", 0},
      {"seti", "ID", "", 4},
      {"facer", "STAT", "STATUS_TOO_MANY_VALUES", 145392499},
      {"rep", "E1", "COUNT 4 STATUS_TOO_MANY_VALUES", 9},
      {"tune", "DEPTH", "", 2},
      {"rlse", "", "", 0},
      {"haldStop", "", "", 9},
  };
  const std::vector<recording::Event>& events = recording::events();
  // Must stop the test on a mismatch, because the loop indexes both lists by the expected size.
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].kind) << "event " << i;
    EXPECT_EQ(events[i].identifier, expected[i].identifier) << "event " << i;
    EXPECT_EQ(events[i].text, expected[i].text) << "event " << i;
    EXPECT_EQ(events[i].value, expected[i].value) << "event " << i;
  }
}

TEST_F(Recording, ClearForgetsEvents) {
  vaskMark();
  recording::clear();
  EXPECT_TRUE(recording::events().empty());
  EXPECT_TRUE(recording::reports().empty());
}

}  // namespace
