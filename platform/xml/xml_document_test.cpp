// The port-list document: bytes pass through untouched both ways, children are found by
// position and by name, and malformed input is refused.
#include "platform/xml/xml_document.h"

#include <gtest/gtest.h>

namespace platform::xml {
namespace {

// Raw high bytes, so the tests can check that non-ASCII bytes come through the parse and the write
// unchanged.
const std::string kValid = "\xD3\xD0\xD0\xA7";  // GB2312 "valid"

TEST(XmlDocument, ReadsChildrenByPositionAndNameAndKeepsBytes) {
  XmlDocument doc;
  // The input mixes CRLF line ends, a comment, loose text between rows, an escape, CDATA and
  // padded text, so each rule for children and texts is met at least once.
  ASSERT_TRUE(doc.LoadXml(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n"
      "<PortForwards Count=\"2\" MaxCount=\"32\">\r\n"
      "  <!-- a comment is no child -->\r\n"
      "  <PortForward><Name>cam &amp; co</Name><Status>" +
      kValid +
      "</Status></PortForward>\r\n"
      "  text between\r\n"
      "  <PortForward><Name><![CDATA[<raw>]]></Name><IP>  10.0.0.5 </IP></PortForward>\r\n"
      "</PortForwards>"));
  XmlNode root = doc.Root();
  EXPECT_EQ(root.Name(), "PortForwards");
  EXPECT_EQ(root.Attribute("Count"), "2");
  EXPECT_EQ(root.Attribute("count"), std::nullopt);  // names are exact
  // Two: the comment and "text between" are not elements.
  EXPECT_EQ(root.ChildCount(), 2);
  EXPECT_EQ(root.Child(0).ChildByName("Name").Text(), "cam & co");
  EXPECT_EQ(root.Child(0).ChildByName("Status").Text(), kValid);
  EXPECT_EQ(root.Child(1).ChildByName("Name").Text(), "<raw>");
  // The default parse does not trim, so the blanks around the address are kept.
  EXPECT_EQ(root.Child(1).ChildByName("IP").Text(), "  10.0.0.5 ");
  // Missing things read as null nodes and empty texts, never a crash.
  EXPECT_TRUE(root.Child(2).IsNull());
  EXPECT_TRUE(root.Child(-1).IsNull());
  EXPECT_EQ(root.Child(1).ChildByName("Status").Text(), "");
  // Child(5) is null, so the lookup and the attribute read chain through null nodes to nullopt.
  EXPECT_EQ(root.Child(5).ChildByName("Name").Attribute("x"), std::nullopt);
}

TEST(XmlDocument, RefusesWhatIsNotADocument) {
  // The inputs are an empty text, text with no element, a mismatched end tag, a declaration
  // without a root element, and an unquoted attribute value.
  const char* bad[] = {"", "not xml", "<a><b></a>", "<?xml version=\"1.0\"?>", "<a x=1/>"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // A fresh document for each case, so each failed load is seen to leave Root null on its own.
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadXml(text));
    EXPECT_TRUE(doc.Root().IsNull());
  }
}

TEST(XmlDocument, WritesDeclarationAttributesInOrderAndBytesAsGiven) {
  XmlDocument doc;
  XmlNode root = doc.Create("1.0", "GB2312", "PortForwards");
  XmlNode row = root.AppendChild("PortForward");
  row.AppendChild("Name").SetText("a<b & \"c\"");
  row.AppendChild("Status").SetText(kValid);
  // An empty SetText adds no text child, yet the element is still written and read back.
  row.AppendChild("OrderId").SetText("");
  root.SetAttribute("Count", 1);
  root.SetAttribute("MaxCount", -5);
  const std::string xml = doc.Xml();
  // rfind from position 0 returns 0 only when the declaration starts the output.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?>", 0), 0u) << xml;
  EXPECT_NE(xml.find("<PortForwards Count=\"1\" MaxCount=\"-5\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Status>" + kValid + "</Status>"), std::string::npos) << xml;

  // What was written reads back the same.
  XmlDocument back;
  ASSERT_TRUE(back.LoadXml(xml));
  XmlNode r = back.Root().Child(0);
  EXPECT_EQ(r.ChildByName("Name").Text(), "a<b & \"c\"");
  EXPECT_EQ(r.ChildByName("Status").Text(), kValid);
  EXPECT_FALSE(r.ChildByName("OrderId").IsNull());
  EXPECT_EQ(r.ChildByName("OrderId").Text(), "");
}

}  // namespace
}  // namespace platform::xml
