// The port list: reading a plug-in's list into dsRouter, building the request from it, and
// checking the router's answer after a write.
#include "wizard/router/port_list_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string V = kStatusValid;
const std::string I = kStatusInvalid;

// One PortForward element kept as text, so a test can put malformed values such as "80x" or an
// empty isUpdate straight into the XML. The defaults give a TCP row with isUpdate 2.
struct Elem {
  std::string name, ip, pub, pri;
  std::string protocol = "TCP";
  std::string status = kStatusValid;
  std::string order_id = "1";
  std::string is_update = "2";
  std::string pub2, pri2;  // written only when pub2 is not empty
};

Elem Row(std::string name, std::string ip, std::string pub, std::string pri) {
  Elem e;
  e.name = std::move(name);
  e.ip = std::move(ip);
  e.pub = std::move(pub);
  e.pri = std::move(pri);
  return e;
}

// The children come in the order the header lists, with the second pair placed between PriPort and
// Protocol only when pub2 is set.
std::string Element(const Elem& e) {
  std::string x = "<PortForward><Name>" + e.name + "</Name><IP>" + e.ip + "</IP><PubPort>" + e.pub +
                  "</PubPort><PriPort>" + e.pri + "</PriPort>";
  if (!e.pub2.empty())
    x += "<PubPort2>" + e.pub2 + "</PubPort2><PriPort2>" + e.pri2 + "</PriPort2>";
  return x + "<Protocol>" + e.protocol + "</Protocol><Status>" + e.status + "</Status><OrderId>" +
         e.order_id + "</OrderId><isUpdate>" + e.is_update + "</isUpdate></PortForward>";
}

// Count is passed as text apart from the elements, so a list can claim more or fewer elements than
// it holds, or a Count that is not a number.
std::string List(const std::string& count, const std::vector<Elem>& elems,
                 const std::string& max_count = "16") {
  std::string x = "<?xml version=\"1.0\" encoding=\"GB2312\"?><PortForwards Count=\"" + count +
                  "\" MaxCount=\"" + max_count + "\">";
  for (const Elem& e : elems) x += Element(e);
  return x + "</PortForwards>";
}

const Elem kFtp = Row("ftp", "192.168.1.9", "21", "21");
const Elem kWeb = Row("web", "192.168.1.20", "80", "8080");

TEST(ReadRouterXml, ReadsTheFirstCountElementsAndRefusesBrokenLists) {
  struct Case {
    const char* what;
    std::string xml;
    bool ok;
    size_t rows;
  };
  // bad_port fails TryStrToInt on PubPort, and bad_state's empty isUpdate fails the last check of
  // its row.
  Elem bad_port = kWeb;
  bad_port.pub = "80x";
  Elem bad_state = kWeb;
  bad_state.is_update = "";
  // In "port not a number", kFtp is stored before the second element fails, which leaves one
  // visible row. "count not a number" fails before MaxCount is read, and the delete has already
  // run.
  const Case cases[] = {
      {"two of two", List("2", {kFtp, kWeb}), true, 2},
      {"count smaller than the elements", List("1", {kFtp, kWeb}), true, 1},
      {"count larger fails, first rows kept", List("3", {kFtp, kWeb}), false, 2},
      {"no elements", List("0", {}), true, 0},
      {"negative count", List("-1", {kFtp}), false, 0},
      {"count not a number", List("two", {kFtp}), false, 0},
      {"max count not a number", List("1", {kFtp}, "x"), false, 0},
      {"port not a number", List("2", {kFtp, bad_port}), false, 1},
      {"isUpdate empty", List("1", {bad_state}), false, 0},
      {"not XML", "Count=1", false, 0},
      {"empty reply", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from one hidden row (isUpdate 3) and one stale visible row. ReadRouterXml
    // deletes only the visible one, so AllRows is expected to be one more than Visible.
    TPortTable table;
    TPortRow hidden;
    hidden.isUpdate = 3;
    table.Append(hidden);
    TPortRow stale;
    stale.IP = "stale";
    table.Append(stale);
    int max_count = 7;
    bool has2 = false;
    EXPECT_EQ(ReadRouterXml(c.xml, table, max_count, has2), c.ok);
    // The visible rows are replaced; the hidden one stays out of sight.
    EXPECT_EQ(table.Visible().size(), c.rows);
    EXPECT_EQ(table.AllRows().size(), c.rows + 1);
  }
}

TEST(ReadRouterXml, StoresFieldsAsTheRouterGaveThem) {
  Elem a = kWeb;
  // Blanks inside and around the address are removed on read, while name and OrderId stay as
  // given.
  a.ip = " 192.168. 1.20 ";
  a.name = "a name longer than twenty bytes";
  a.order_id = "";
  a.pub2 = "81";
  a.pri2 = "8081";
  Elem b = kFtp;
  // The invalid status text shows that Status is stored as bytes, not interpreted.
  b.status = I;
  TPortTable table;
  int max_count = 0;
  bool has2 = false;
  ASSERT_TRUE(ReadRouterXml(List("2", {a, b}, "32"), table, max_count, has2));
  EXPECT_EQ(max_count, 32);
  EXPECT_FALSE(has2);  // the last element has no second pair
  const TPortRow& r = table.AllRows()[0];
  EXPECT_EQ(r.IP, "192.168.1.20");
  EXPECT_EQ(r.name, a.name);  // a router's text is never cut
  EXPECT_EQ(r.PPort, 80);
  EXPECT_EQ(r.PrPort, 8080);
  EXPECT_EQ(r.PPort2, 81);
  EXPECT_EQ(r.PrPort2, 8081);
  EXPECT_EQ(r.isUpdate, 2);
  EXPECT_EQ(r.OrderId, "");
  const TPortRow& s = table.AllRows()[1];
  EXPECT_EQ(s.Status, I);
  EXPECT_FALSE(s.PPort2.has_value());  // each row keeps its own pair

  // A list without a second pair anywhere clears the flag; one without elements keeps it.
  ASSERT_TRUE(ReadRouterXml(List("1", {kFtp}), table, max_count, has2));
  EXPECT_FALSE(has2);
  // Setting has2 first shows that a list with Count 0 never enters the loop, so the flag keeps its
  // previous value.
  has2 = true;
  ASSERT_TRUE(ReadRouterXml(List("0", {}), table, max_count, has2));
  EXPECT_TRUE(has2);
}

// Whether a write carries PubPort2/PriPort2 is what the last element read says; each row still
// keeps its own pair.
TEST(ReadRouterXml, TheLastElementDecidesTheSecondPair) {
  Elem with = kWeb;
  with.pub2 = "81";
  with.pri2 = "8081";
  Elem empty_pair = kFtp;
  empty_pair.pub2 = "";  // no PubPort2 element at all
  struct Case {
    const char* what;
    std::vector<Elem> elems;
    bool has2;
  };
  // These cases trace FHasPort2 = has_port2 in the loop: {with, kFtp} sets it true and then false,
  // so the request carries no PubPort2.
  const Case cases[] = {
      {"only the first has one", {with, kFtp}, false},
      {"only the last has one", {kFtp, with}, true},
      {"both", {with, with}, true},
      {"neither", {kFtp, empty_pair}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPortTable table;
    int max_count = 0;
    // has2 starts at the opposite of the expected value, so each case proves that the read set it
    // rather than left it alone.
    bool has2 = !c.has2;
    ASSERT_TRUE(
        ReadRouterXml(List(std::to_string(c.elems.size()), c.elems), table, max_count, has2));
    EXPECT_EQ(has2, c.has2);
    const std::string request = BuildXml(table, max_count, has2);
    // No row is sent a pair, empty or not, when the router's last element had none.
    EXPECT_EQ(request.find("PubPort2") != std::string::npos, c.has2) << request;
    EXPECT_EQ(request.find("PriPort2") != std::string::npos, c.has2) << request;
  }
}

TEST(BuildXml, WritesVisibleRowsWithCountThenMaxCount) {
  TPortTable table;
  // An empty table has no visible row, so BuildXml returns empty text, not an empty list.
  EXPECT_EQ(BuildXml(table, 16, false), "");
  Elem a = kWeb;
  a.pub2 = "81";
  a.pri2 = "8081";
  a.name = "a name longer than twenty bytes";
  Elem hidden = kFtp;
  // isUpdate 3 hides the middle row: Count 3 is read, but only two rows are visible and Count="2"
  // is written.
  hidden.is_update = "3";
  int max_count = 0;
  bool has2 = false;
  ASSERT_TRUE(ReadRouterXml(List("3", {a, hidden, kFtp}, "24"), table, max_count, has2));
  ASSERT_EQ(table.Visible().size(), 2u);

  // The flag is forced true although the last element read (kFtp) had no pair, so kFtp's row is
  // written with an empty PubPort2 and PriPort2 from number().
  const std::string with2 = BuildXml(table, max_count, true);
  EXPECT_EQ(with2.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?>", 0), 0u) << with2;
  EXPECT_NE(with2.find("<PortForwards Count=\"2\" MaxCount=\"24\">"), std::string::npos) << with2;
  EXPECT_NE(with2.find("<Status>" + V + "</Status>"), std::string::npos);
  EXPECT_NE(with2.find("<PubPort2>81</PubPort2>"), std::string::npos);

  // What was read comes back as it was: each row with its own pair, texts uncut.
  TPortTable back;
  bool back2 = false;
  // On reading this back, the empty pair on the second row counts as no pair, so its PPort2 stays
  // unset.
  ASSERT_TRUE(ReadRouterXml(with2, back, max_count, back2));
  ASSERT_EQ(back.AllRows().size(), 2u);
  EXPECT_EQ(back.AllRows()[0].name, a.name);
  EXPECT_EQ(back.AllRows()[0].PPort2, 81);
  EXPECT_FALSE(back.AllRows()[1].PPort2.has_value());

  const std::string without2 = BuildXml(table, max_count, false);
  EXPECT_EQ(without2.find("PubPort2"), std::string::npos) << without2;
  EXPECT_EQ(without2.find("PriPort2"), std::string::npos);
}

TEST(VerifyReply, MatchesEverySentRowInAnyOrder) {
  Elem web_lower = kWeb;
  web_lower.protocol = "tcp";
  Elem web_other_status = kWeb;
  // Status is part of the key, and only blanks and a to z are normalised, so a different status
  // fails.
  web_other_status.status = I;
  Elem web_spaced = kWeb;
  web_spaced.ip = "192.168.1. 20";
  // foreign shares no key with the sent rows. When it is met before every sent row has matched,
  // the loop breaks and keys is left unemptied.
  Elem foreign = Row("x", "10.9.9.9", "23", "23");
  Elem kept_hidden = kFtp;
  // isUpdate 5 and 3 are both 3 or more, so RowKey marks both hidden and neither side compares
  // them; their differing isUpdate does not matter.
  kept_hidden.is_update = "5";
  Elem only_hidden = kFtp;
  only_hidden.is_update = "3";
  const std::string sent = List("2", {kFtp, kWeb});
  struct Case {
    const char* what;
    std::string sent, reply;
    bool ok;
  };
  // matched must turn true at least once, so two lists holding nothing but hidden rows fail. "a
  // row dropped" fails because one sent key is left in keys.
  const Case cases[] = {
      {"echo", sent, sent, true},
      {"reordered", sent, List("2", {kWeb, kFtp}), true},
      {"lower-case protocol", sent, List("2", {kFtp, web_lower}), true},
      {"blanks inside the address", sent, List("2", {kFtp, web_spaced}), true},
      {"status bytes differ", sent, List("2", {kFtp, web_other_status}), false},
      {"foreign row first", sent, List("3", {foreign, kFtp, kWeb}), false},
      {"foreign row after all matched", sent, List("3", {kFtp, kWeb, foreign}), true},
      {"a row dropped", sent, List("1", {kFtp}), false},
      {"a row twice in the sent list needs it twice", List("2", {kFtp, kFtp}), List("1", {kFtp}),
       false},
      {"rows hidden by the filter are skipped both ways", List("2", {kWeb, kept_hidden}),
       List("2", {only_hidden, kWeb}), true},
      {"nothing but hidden rows never verifies", List("1", {only_hidden}), List("1", {only_hidden}),
       false},
      {"reply not XML", sent, "", false},
      {"reply count beyond its elements", sent, List("3", {kFtp, kWeb}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VerifyReply(c.sent, c.reply), c.ok);
  }
}

}  // namespace
