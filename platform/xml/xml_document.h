// xml_document.h
//
// A small XML document for the port lists exchanged with router plug-ins: parse a text, walk
// element children by position or by name, read element texts and attributes, build a
// document with a declaration and write it out.
//
// Texts are bytes kept as they are: the document never converts between code pages (a
// GB2312 status word goes in and comes out as the same bytes), and attribute and element
// values are 8-bit texts in whatever code page the peer uses. Only XML's own escapes ("&lt;",
// "&amp;", character references) are undone on reading and applied on writing.
//
// An XmlNode is a light handle into its document: valid while the document lives and the
// node is not removed. A null node answers every read with nothing and ignores every write.
//
// Not thread-safe: one owner.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace platform::xml {

class XmlNode {
 public:
  XmlNode();
  ~XmlNode();
  XmlNode(const XmlNode& other);
  XmlNode& operator=(const XmlNode& other);

  bool IsNull() const;
  std::string Name() const;

  // Element children only (texts, comments and instructions are not counted).
  int ChildCount() const;
  // The `index`-th element child (0 first), or a null node.
  XmlNode Child(int index) const;
  // The first element child called `name` (exact case), or a null node.
  XmlNode ChildByName(std::string_view name) const;

  // The element's own text: its text and CDATA children joined, escapes undone. Empty for a
  // null node or an element without text.
  std::string Text() const;
  void SetText(std::string_view text);

  // The attribute's value, or nullopt when the element has no such attribute.
  std::optional<std::string> Attribute(std::string_view name) const;
  // Sets (or adds at the end) the attribute.
  void SetAttribute(std::string_view name, std::string_view value);
  void SetAttribute(std::string_view name, int value);  // decimal

  // Appends a new element child called `name` and returns it.
  XmlNode AppendChild(std::string_view name);

 private:
  friend class XmlDocument;
  explicit XmlNode(const pugi::xml_node& node);
  std::unique_ptr<pugi::xml_node> node_;  // pugixml's handle, kept out of this header
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Replaces the document with the parsed `text`. False (and an empty document) when the text
  // is not well-formed XML or has no root element.
  bool LoadXml(std::string_view text);
  // The root element, or a null node.
  XmlNode Root() const;

  // Starts an empty document with the declaration <?xml version=".." encoding=".."?> and the
  // root element `root_name`, which it returns.
  XmlNode Create(std::string_view version, std::string_view encoding, std::string_view root_name);

  // The document as text: the declaration (when there is one), then the elements, indented
  // by two blanks, one per line.
  std::string Xml() const;

 private:
  std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace platform::xml
