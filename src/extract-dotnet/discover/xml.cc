// The thin XML layer over pugixml.
#include "extract-dotnet/discover/xml.h"

namespace aw::dotnet {

namespace {

bool is_text(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

}  // namespace

// `document` is set only at the last step; each earlier return leaves it empty and puts the reason
// in `message`. The tree sits on the heap, so node handles stay valid when the result is moved.
XmlParse parse_xml(std::string_view text) {
  XmlParse out;
  auto doc = std::make_unique<pugi::xml_document>();
  // Without parse_doctype, pugixml would skip a DOCTYPE silently and the loop below could not
  // refuse it. Comments and processing instructions are kept because they end a text run in
  // first_child_text.
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                     pugi::parse_eol | pugi::parse_comments | pugi::parse_pi |
                     pugi::parse_declaration | pugi::parse_doctype | pugi::parse_ws_pcdata;
  pugi::xml_parse_result parsed =
      doc->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!parsed) {
    out.message = std::string(parsed.description()) + " at offset " +
                  std::to_string(parsed.offset);
    return out;
  }
  int roots = 0;
  for (pugi::xml_node child = doc->first_child(); child; child = child.next_sibling()) {
    switch (child.type()) {
      case pugi::node_doctype:
        out.message = "document type declarations are not allowed";
        return out;
      case pugi::node_element:
        ++roots;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata: {
        std::string_view value = child.value();
        if (value.find_first_not_of(" \t\r\n") != std::string_view::npos) {
          out.message = "text outside the document element";
          return out;
        }
        break;
      }
      default:
        break;
    }
  }
  // `<a/><b/>` parses without error but counts 2 roots, so it is refused here.
  if (roots != 1) {
    out.message = roots == 0 ? "no document element" : "more than one document element";
    return out;
  }
  out.document = XmlDocument{std::move(doc)};
  return out;
}

// The view points into the document's own storage and must not outlive it.
std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view local_name(const pugi::xml_attribute& attribute) {
  std::string_view name = attribute.name();
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// An attribute that is present but empty gives an empty view, not nullopt.
std::optional<std::string_view> attribute_by_local_name(const pugi::xml_node& node,
                                                         std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (local_name(a) == name) {
      return std::string_view(a.value());
    }
  }
  return std::nullopt;
}

// `a<![CDATA[b]]>c` gives "abc", while `a<!-- x -->b` gives only "a", and a leading comment gives
// nullopt.
std::optional<std::string> first_child_text(const pugi::xml_node& node) {
  pugi::xml_node child = node.first_child();
  if (!child || !is_text(child)) {
    return std::nullopt;
  }
  std::string out;
  for (; child && is_text(child); child = child.next_sibling()) {
    out += child.value();
  }
  return out;
}

// Climbs until an ancestor has a next sibling: in `<t><a><b/></a><c/></t>` with top t, b leads up
// to a and then to c. Testing for `top` before its siblings keeps the walk from leaving it.
pugi::xml_node next_after_subtree(const pugi::xml_node& node, const pugi::xml_node& top) {
  pugi::xml_node cur = node;
  while (cur && cur != top) {
    if (pugi::xml_node next = cur.next_sibling()) {
      return next;
    }
    cur = cur.parent();
  }
  return pugi::xml_node();
}

// A walk can start with `node` equal to `top`; if that has no children, it ends at once.
pugi::xml_node next_in_document_order(const pugi::xml_node& node, const pugi::xml_node& top) {
  if (pugi::xml_node child = node.first_child()) {
    return child;
  }
  return next_after_subtree(node, top);
}

}  // namespace aw::dotnet
