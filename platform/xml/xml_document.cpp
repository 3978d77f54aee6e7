/*
 * Wraps pugixml behind two classes that keep its types out of the header: XmlDocument owns a
 * pugi::xml_document, and each XmlNode holds its own heap copy of a pugi::xml_node handle that
 * points into that document. Every XmlNode method first asks IsNull, so a default handle, or one
 * from a lookup that found nothing, gives empty answers and ignores writes. LoadXml parses the
 * bytes as UTF-8, so nothing is converted. Create and Xml build and write a document from those
 * same nodes.
 */
#include "platform/xml/xml_document.h"

#include <pugixml.hpp>

#include <sstream>

namespace platform::xml {
namespace {

// pugixml takes NUL-terminated C strings, and a string_view need not end in NUL, so each name or
// value is first copied into a std::string.
std::string S(std::string_view v) { return std::string(v); }

}  // namespace

// ----- XmlNode -----

XmlNode::XmlNode() : node_(std::make_unique<pugi::xml_node>()) {}
XmlNode::XmlNode(const pugi::xml_node& node) : node_(std::make_unique<pugi::xml_node>(node)) {}
XmlNode::~XmlNode() = default;
// Copying duplicates the handle, not the element, so both XmlNodes then refer to the same element.
// There is no move constructor, so a move also copies, and node_ is never left null.
XmlNode::XmlNode(const XmlNode& other) : node_(std::make_unique<pugi::xml_node>(*other.node_)) {}
XmlNode& XmlNode::operator=(const XmlNode& other) {
  *node_ = *other.node_;
  return *this;
}

// Default pugi::xml_node handles, and the handles that pugixml lookups return on a miss, are not
// elements, so both count as null. A handle to a text node would count as null too.
bool XmlNode::IsNull() const { return node_->type() != pugi::node_element; }
std::string XmlNode::Name() const { return IsNull() ? std::string() : node_->name(); }

int XmlNode::ChildCount() const {
  int n = 0;
  if (IsNull()) return 0;
  // Only element siblings are counted, so comments and text lying between elements add nothing.
  for (pugi::xml_node c = node_->first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) ++n;
  }
  return n;
}

XmlNode XmlNode::Child(int index) const {
  if (IsNull() || index < 0) return XmlNode();
  for (pugi::xml_node c = node_->first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    // The index counts down at element children only. For example, Child(1) passes the first
    // element (index goes from 1 to 0) and returns the second element.
    if (index-- == 0) return XmlNode(c);
  }
  return XmlNode();
}

XmlNode XmlNode::ChildByName(std::string_view name) const {
  if (IsNull()) return XmlNode();
  return XmlNode(node_->child(S(name).c_str()));
}

std::string XmlNode::Text() const {
  std::string text;
  if (IsNull()) return text;
  for (pugi::xml_node c = node_->first_child(); c; c = c.next_sibling()) {
    // Only direct text and CDATA children are joined, so text inside nested elements is not
    // included. pugixml's default parse has already undone the escapes.
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  return text;
}

void XmlNode::SetText(std::string_view text) {
  if (IsNull()) return;
  while (pugi::xml_node c = node_->first_child()) node_->remove_child(c);
  if (!text.empty()) node_->append_child(pugi::node_pcdata).set_value(S(text).c_str());
}

std::optional<std::string> XmlNode::Attribute(std::string_view name) const {
  if (IsNull()) return std::nullopt;
  pugi::xml_attribute a = node_->attribute(S(name).c_str());
  if (!a) return std::nullopt;
  return std::string(a.value());
}

void XmlNode::SetAttribute(std::string_view name, std::string_view value) {
  if (IsNull()) return;
  const std::string n = S(name);
  pugi::xml_attribute a = node_->attribute(n.c_str());
  // Appending an attribute only when it is missing keeps the attributes in the order they were
  // first set, so Count is written before MaxCount.
  if (!a) a = node_->append_attribute(n.c_str());
  a.set_value(S(value).c_str());
}

void XmlNode::SetAttribute(std::string_view name, int value) {
  // to_string writes plain decimal, with a minus sign for negatives: -5 becomes "-5".
  SetAttribute(name, std::to_string(value));
}

XmlNode XmlNode::AppendChild(std::string_view name) {
  if (IsNull()) return XmlNode();
  return XmlNode(node_->append_child(S(name).c_str()));
}

// ----- XmlDocument -----

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::LoadXml(std::string_view text) {
  // UTF-8 mode reads the bytes as they are; no other encoding is guessed from the declaration.
  pugi::xml_parse_result r = doc_->load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  // A parse can succeed and still find no element, for example with a declaration alone. The reset
  // makes Root null in every failing case.
  if (!r || !doc_->document_element()) {
    doc_->reset();
    return false;
  }
  return true;
}

XmlNode XmlDocument::Root() const { return XmlNode(doc_->document_element()); }

XmlNode XmlDocument::Create(std::string_view version, std::string_view encoding,
                            std::string_view root_name) {
  // The reset drops every earlier node, so handles taken from the old content must not be used
  // afterwards.
  doc_->reset();
  pugi::xml_node decl = doc_->append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value(S(version).c_str());
  decl.append_attribute("encoding").set_value(S(encoding).c_str());
  return XmlNode(doc_->append_child(S(root_name).c_str()));
}

std::string XmlDocument::Xml() const {
  std::ostringstream out;
  // encoding_utf8 writes the stored bytes as they are, whatever encoding the declaration names.
  doc_->save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace platform::xml
