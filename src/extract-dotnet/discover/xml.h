// The thin XML layer over pugixml: documents parsed with document type declarations refused,
// names compared by local name, and text read as in the XML data model (a run of text and
// CDATA sections is one text node; comments, processing instructions and white-space-only text
// are nodes of their own).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace aw::dotnet {

// A parsed document; owns its nodes.
struct XmlDocument {
  std::unique_ptr<pugi::xml_document> doc;
};

// Parses `text`; on failure returns the reader's description of the fault.
struct XmlParse {
  std::optional<XmlDocument> document;
  std::string message;
};
XmlParse parse_xml(std::string_view text);

// The name after its prefix ("x:Project" gives "Project").
std::string_view local_name(const pugi::xml_node& node);
std::string_view local_name(const pugi::xml_attribute& attribute);
// The value of the first attribute whose local name is `name`, entities resolved.
std::optional<std::string_view> attribute_by_local_name(const pugi::xml_node& node,
                                                         std::string_view name);
// The text of the node's first child when that child is a text node, else none.
std::optional<std::string> first_child_text(const pugi::xml_node& node);
// The next node after `node` in document order below `top` (children first), or an empty node.
pugi::xml_node next_in_document_order(const pugi::xml_node& node, const pugi::xml_node& top);
// The next node after `node` and its whole subtree, or an empty node.
pugi::xml_node next_after_subtree(const pugi::xml_node& node, const pugi::xml_node& top);

}  // namespace aw::dotnet
