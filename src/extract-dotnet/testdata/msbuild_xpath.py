"""Reads MSBuild files with XPath 1.0 through libxml2 (lxml) and prints, per file, one JSON line
with what the discovery takes from it: unconditional properties, project and package
references, central package versions and SDK imports, each in document order.

Usage: msbuild_xpath.py FILE...   (a file that does not parse gives {"error": ...})
"""
import sys

from lxml import etree

WHITE = " \t\r\n"
# An element is left out, with everything below it, when it or an ancestor is a Choose or has
# a Condition attribute.
KEPT = ("not(ancestor-or-self::*[local-name()='Choose' or @*[local-name()='Condition']])")


def attr(element, name):
    found = element.xpath("@*[local-name()=$n]", n=name)
    return str(found[0]) if found else None


def first_text_node(element):
    nodes = element.xpath("node()")
    if not nodes or not isinstance(nodes[0], str):
        return None
    return str(nodes[0])


def version_of(item):
    own = attr(item, "Version")
    if own is not None:
        return own
    found = item.xpath("descendant::*[local-name()='Version'][1]")
    if not found:
        return None
    text = first_text_node(found[0])
    return None if text is None else text.strip(WHITE)


def read(path):
    parser = etree.XMLParser(resolve_entities=True, strip_cdata=True, remove_comments=False,
                             remove_pis=False, remove_blank_text=False, huge_tree=True)
    tree = etree.parse(path, parser)
    out = {"properties": [], "project_references": [], "package_references": [],
           "package_versions": [], "sdks": []}
    for element in tree.xpath("//*[" + KEPT + "]"):
        parent = element.getparent()
        if parent is not None and etree.QName(parent).localname == "PropertyGroup":
            text = first_text_node(element)
            value = (text or "").strip(WHITE)
            if value:
                out["properties"].append([etree.QName(element).localname, value])
            continue
        name = etree.QName(element).localname
        if name == "Import":
            sdk = attr(element, "Sdk")
            if sdk is not None:
                out["sdks"].append(sdk.strip(WHITE))
            continue
        include = attr(element, "Include")
        if include is None:
            continue
        if name == "PackageVersion":
            version = version_of(element)
            if version is not None:
                out["package_versions"].append([include, version])
        elif name == "ProjectReference":
            out["project_references"].append(include)
        elif name == "PackageReference":
            out["package_references"].append([include, version_of(element)])
    return out


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def line(*fields):
    sys.stdout.write("\t".join(escape(f) for f in fields) + "\n")


def main():
    for path in sys.argv[1:]:
        line("F", path)
        try:
            result = read(path)
        except (etree.XMLSyntaxError, OSError):
            line("E")
            continue
        for name, value in result["properties"]:
            line("P", name, value)
        for include in result["project_references"]:
            line("R", include)
        for include, version in result["package_references"]:
            line("K", include, "-" if version is None else "=" + version)
        for include, version in result["package_versions"]:
            line("V", include, version)
        for sdk in result["sdks"]:
            line("S", sdk)


main()
