#include "wizard/router/port_list_xml.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "foundation/convert.h"
#include "platform/xml/xml_document.h"

using platform::xml::XmlDocument;
using platform::xml::XmlNode;

namespace {

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Root attribute `name` as an integer; nullopt when missing or not an integer.
std::optional<int> IntAttribute(const XmlNode& node, const char* name) {
  std::optional<std::string> text = node.Attribute(name);
  int value = 0;
  if (!text || !Convert::TryStrToInt(*text, value)) return std::nullopt;
  return value;
}

// The key a row is compared by; nullopt when a part of it is missing.
std::optional<std::string> RowKey(const XmlNode& row, bool& hidden) {
  static const char* const kParts[] = {"IP",       "PubPort", "PriPort",
                                       "Protocol", "Status",  "isUpdate"};
  std::string key;
  for (size_t i = 0; i < std::size(kParts); ++i) {
    XmlNode child = row.ChildByName(kParts[i]);
    if (child.IsNull()) return std::nullopt;
    if (i) key += '/';
    key += child.Text();
  }
  int state = 0;
  hidden = Convert::TryStrToInt(row.ChildByName("isUpdate").Text(), state) && state >= 3;
  key = WithoutBlanks(key);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

}  // namespace

bool ReadRouterXml(std::string_view xml, TPortTable& dsRouter, int& FMaxCount, bool& FHasPort2) {
  dsRouter.DeleteVisible();
  XmlDocument doc;
  if (!doc.LoadXml(xml)) return false;
  XmlNode root = doc.Root();
  std::optional<int> count = IntAttribute(root, "Count");
  if (!count) return false;
  std::optional<int> max_count = IntAttribute(root, "MaxCount");
  if (!max_count) return false;
  FMaxCount = *max_count;
  // A negative count is no list: read as empty, the write would replace the router's list.
  if (*count < 0) return false;

  for (int i = 0; i < *count; ++i) {
    XmlNode e = root.Child(i);
    if (e.IsNull()) return false;
    auto text = [&e](const char* name) { return e.ChildByName(name).Text(); };
    TPortRow row;
    row.name = text("Name");
    row.IP = WithoutBlanks(text("IP"));
    const std::string pub = text("PubPort"), pri = text("PriPort");
    std::string pub2, pri2;
    if (!e.ChildByName("PubPort2").IsNull() && !e.ChildByName("PriPort2").IsNull()) {
      pub2 = text("PubPort2");
      pri2 = text("PriPort2");
    }
    const bool has_port2 = !pub2.empty();
    row.Protocol = text("Protocol");
    row.OrderId = text("OrderId");
    row.Status = text("Status");
    int pport = 0, prport = 0, state = 0;
    if (!Convert::TryStrToInt(pub, pport) || !Convert::TryStrToInt(pri, prport)) return false;
    row.PPort = pport;
    row.PrPort = prport;
    // Each row keeps its own second pair, so a write returns every row as it was read.
    if (has_port2) {
      int p2 = 0, r2 = 0;
      if (!Convert::TryStrToInt(pub2, p2) || !Convert::TryStrToInt(pri2, r2)) return false;
      row.PPort2 = p2;
      row.PrPort2 = r2;
    }
    if (!Convert::TryStrToInt(text("isUpdate"), state)) return false;
    row.isUpdate = state;
    dsRouter.Append(std::move(row));
    // The last element read decides whether a write carries the second pair: a router that
    // lists one only for its first rows gets none back, rather than empty ones on every row.
    FHasPort2 = has_port2;
  }
  return true;
}

std::string BuildXml(const TPortTable& dsRouter, int FMaxCount, bool FHasPort2) {
  const std::vector<const TPortRow*> rows = dsRouter.Visible();
  if (rows.empty()) return "";
  XmlDocument doc;
  XmlNode root = doc.Create("1.0", "GB2312", "PortForwards");
  auto number = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); };
  int written = 0;
  for (const TPortRow* r : rows) {
    XmlNode e = root.AppendChild("PortForward");
    e.AppendChild("Name").SetText(r->name);
    e.AppendChild("IP").SetText(r->IP);
    e.AppendChild("PubPort").SetText(std::to_string(r->PPort));
    e.AppendChild("PriPort").SetText(std::to_string(r->PrPort));
    if (FHasPort2) {
      e.AppendChild("PubPort2").SetText(number(r->PPort2));
      e.AppendChild("PriPort2").SetText(number(r->PrPort2));
    }
    e.AppendChild("Protocol").SetText(r->Protocol);
    e.AppendChild("Status").SetText(r->Status);
    e.AppendChild("OrderId").SetText(r->OrderId);
    e.AppendChild("isUpdate").SetText(std::to_string(r->isUpdate));
    ++written;
  }
  root.SetAttribute("Count", written);
  root.SetAttribute("MaxCount", FMaxCount);
  return doc.Xml();
}

bool VerifyReply(std::string_view sent, std::string_view reply) {
  std::vector<std::string> keys;
  {
    XmlDocument doc;
    if (doc.LoadXml(sent)) {
      XmlNode root = doc.Root();
      const int count = IntAttribute(root, "Count").value_or(0);
      for (int i = 0; i < count; ++i) {
        bool hidden = false;
        std::optional<std::string> key = RowKey(root.Child(i), hidden);
        if (!key) break;
        if (!hidden) keys.push_back(*key);
      }
    }
  }
  bool matched = false;
  XmlDocument doc;
  if (!doc.LoadXml(reply)) return false;
  XmlNode root = doc.Root();
  std::optional<int> count = IntAttribute(root, "Count");
  if (!count) return false;
  for (int i = 0; i < *count; ++i) {
    bool hidden = false;
    std::optional<std::string> key = RowKey(root.Child(i), hidden);
    if (!key) return false;  // an error while reading clears the match
    if (hidden) continue;
    auto it = std::find(keys.begin(), keys.end(), *key);
    if (it == keys.end()) break;
    keys.erase(it);
    matched = true;
  }
  return matched && keys.empty();
}
