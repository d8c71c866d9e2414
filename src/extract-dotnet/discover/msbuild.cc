// Reading MSBuild files and evaluating their properties.
//
// A file is an XML document of any root element. Of its elements, in document order:
//   element under a "PropertyGroup" parent     -> property (local name, trimmed text)
//   "Import" Sdk="..."                          -> SDK import
//   "PackageVersion" Include=".." Version=".."  -> central package version
//   "ProjectReference" Include=".."             -> project reference
//   "PackageReference" Include=".." [Version]   -> package reference
// An element that has a "Condition" attribute, or is a "Choose", is left out with everything
// below it.
#include "extract-dotnet/discover/msbuild.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/xml.h"

namespace aw::dotnet {

namespace {

constexpr std::size_t kMaxExpandedBytes = 0x8000;
constexpr int kMaxPasses = 4;

bool passed_over(const pugi::xml_node& element) {
  return local_name(element) == "Choose" ||
         attribute_by_local_name(element, "Condition").has_value();
}

void read_element(const pugi::xml_node& element, MsbuildDocument& doc) {
  pugi::xml_node parent = element.parent();
  if (parent.type() == pugi::node_element && local_name(parent) == "PropertyGroup") {
    std::string text = first_child_text(element).value_or(std::string());
    std::string_view value = base::trim_unicode_white_space(text);
    if (!value.empty()) {
      doc.properties.emplace_back(std::string(local_name(element)), std::string(value));
    }
    return;
  }
  std::string_view name = local_name(element);
  if (name == "Import") {
    if (std::optional<std::string_view> sdk = attribute_by_local_name(element, "Sdk")) {
      doc.sdks.emplace_back(base::trim_unicode_white_space(*sdk));
    }
    return;
  }
  std::optional<std::string_view> include = attribute_by_local_name(element, "Include");
  if (!include) {
    return;
  }
  if (name == "PackageVersion") {
    if (std::optional<std::string> version = read_item_version(element)) {
      doc.package_versions.emplace_back(std::string(*include), std::move(*version));
    }
  } else if (name == "ProjectReference") {
    doc.project_references.emplace_back(*include);
  } else if (name == "PackageReference") {
    doc.package_references.push_back(PackageRef{std::string(*include), read_item_version(element)});
  }
}

std::optional<std::string> first_property(const MsbuildDocument& doc, std::string_view name) {
  if (const std::string* found = first_msbuild_property(doc, name)) {
    return *found;
  }
  return std::nullopt;
}

}  // namespace

const std::string* first_msbuild_property(const MsbuildDocument& doc, std::string_view name) {
  for (const auto& [key, value] : doc.properties) {
    if (equals_ignoring_ascii_case(key, name)) {
      return &value;
    }
  }
  return nullptr;
}

DiscoveryResult<MsbuildDocument> read_msbuild_document(const std::filesystem::path& path) {
  DiscoveryResult<std::string> text = read_text_file(path);
  if (!text.has_value()) {
    return text.take_error();
  }
  return read_msbuild_text(*text, path.native());
}

DiscoveryResult<MsbuildDocument> read_msbuild_text(std::string_view text, std::string_view path) {
  XmlParse parsed = parse_xml(text);
  if (!parsed.document) {
    return invalid_xml_error(fs::path(path), parsed.message);
  }
  MsbuildDocument doc;
  pugi::xml_node top = *parsed.document->doc;
  pugi::xml_node node = top.first_child();
  while (node) {
    if (node.type() != pugi::node_element) {
      node = next_in_document_order(node, top);
      continue;
    }
    if (passed_over(node)) {
      node = next_after_subtree(node, top);
      continue;
    }
    read_element(node, doc);
    node = next_in_document_order(node, top);
  }
  return doc;
}

std::optional<std::string> read_item_version(const pugi::xml_node& item) {
  if (std::optional<std::string_view> version = attribute_by_local_name(item, "Version")) {
    return std::string(*version);
  }
  for (pugi::xml_node node = item.first_child(); node; node = next_in_document_order(node, item)) {
    if (node.type() == pugi::node_element && local_name(node) == "Version") {
      std::optional<std::string> text = first_child_text(node);
      if (!text) {
        return std::nullopt;
      }
      return std::string(base::trim_unicode_white_space(*text));
    }
  }
  return std::nullopt;
}

const std::shared_ptr<const MsbuildDocument>& PropsCache::read(const std::filesystem::path& path) {
  return read_text_path(path.native(), nullptr);
}

const std::shared_ptr<const MsbuildDocument>& PropsCache::read_text_path(std::string path,
                                                                         const OpenFolder* open) {
  auto [at, inserted] = documents_.try_emplace(std::move(path));
  if (inserted) {
    at->second = read_props_document(at->first, open);
  }
  return at->second;
}

namespace {

// The props document of a text read, or null when there is none or it does not parse.
std::shared_ptr<const MsbuildDocument> props_document_from(const std::optional<std::string>& text,
                                                           const std::string& path) {
  if (!text) {
    return nullptr;
  }
  DiscoveryResult<MsbuildDocument> doc = read_msbuild_text(*text, path);
  if (!doc.has_value()) {
    return nullptr;
  }
  return std::make_shared<const MsbuildDocument>(std::move(doc).value());
}

}  // namespace

std::shared_ptr<const MsbuildDocument> read_props_document(const std::string& path,
                                                           const OpenFolder* open) {
  // A props file that does not read is dropped without its reason, so none is built.
  std::optional<std::string> text =
      open != nullptr ? try_read_text_file(*open, path) : try_read_text_file(path);
  return props_document_from(text, path);
}

std::shared_ptr<const MsbuildDocument> props_document_of(base::FileRead& read,
                                                         const std::string& path) {
  std::optional<std::string> text = try_text_of_read(read);
  return props_document_from(text, path);
}

const std::vector<PropsFile>& PropsCache::ancestors(const std::filesystem::path& folder,
                                                    const std::filesystem::path& root,
                                                    std::string_view file_name) {
  return ancestors(std::string_view(folder.native()), std::string_view(root.native()), file_name);
}

PropsCache::Chains& PropsCache::chains_for(std::string_view root, std::string_view file_name) {
  for (Chains& chains : chains_) {
    if (chains.file_name == file_name && chains.root == root) {
      return chains;
    }
  }
  return chains_.emplace_back(
      Chains{std::string(file_name), std::string(root), is_component_key(root), {}});
}

const std::vector<PropsFile>& PropsCache::ancestors(std::string_view folder,
                                                    std::string_view root,
                                                    std::string_view file_name,
                                                    const OpenFolder* open) {
  Chains& chains = chains_for(root, file_name);
  // Texts in their component form are the same path exactly when they are the same bytes, and
  // the parents of such a text are in that form too.
  bool plain = chains.plain_root && is_component_key(folder);
  // Up from `folder` until a folder already worked out, the root or the top.
  std::vector<std::string_view>& pending = pending_;
  pending.clear();
  const std::vector<PropsFile>* above = nullptr;
  std::optional<std::string_view> cursor = folder;
  while (cursor) {
    if (auto known = chains.by_folder.find(*cursor); known != chains.by_folder.end()) {
      above = known->second;
      break;
    }
    pending.push_back(*cursor);
    if (plain ? *cursor == root : compare_path_texts(*cursor, root) == 0) {
      break;
    }
    cursor = parent_text(*cursor);
  }
  // Then down again, each folder's list being its own file before the list of the one above.
  static const std::vector<PropsFile> kNone;
  if (above == nullptr) {
    above = &kNone;
  }
  // Each folder of a chain is worked out once, so its file is read at most once per chain.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    std::shared_ptr<const MsbuildDocument> doc;
    if (!listing_rules_out(*it, file_name)) {
      doc = read_props_document(join_text(*it, file_name), open);
    }
    if (doc) {
      std::vector<PropsFile>& list = lists_.emplace_back();
      list.reserve(above->size() + 1);
      list.push_back(PropsFile{fs::path(std::string(*it)), doc});
      list.insert(list.end(), above->begin(), above->end());
      above = &list;
    }
    chains.by_folder.emplace(*it, above);
  }
  return *above;
}

namespace {

constexpr std::array<std::string_view, 2> kListedNames = {"Directory.Build.props",
                                                          "Directory.Packages.props"};

bool has_byte_outside_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

bool PropsCache::may_open_as_props_file(std::string_view entry) {
  return has_byte_outside_ascii(entry) ||
         std::any_of(kListedNames.begin(), kListedNames.end(), [entry](std::string_view name) {
           return equals_ignoring_ascii_case(entry, name);
         });
}

bool PropsCache::may_reach(std::string_view entry, std::string_view file_name) {
  return has_byte_outside_ascii(entry) || equals_ignoring_ascii_case(entry, file_name);
}

const InheritedProps& PropsCache::inherited(const std::vector<PropsFile>& build_props,
                                            const std::vector<PropsFile>& package_props,
                                            InheritedPropsMaker make) {
  std::pair<const void*, const void*> key{&build_props, &package_props};
  if (last_inherited_ != nullptr && key == last_inherited_key_) {
    return *last_inherited_;
  }
  auto [at, inserted] = inherited_.try_emplace(key);
  if (inserted) {
    at->second = make(build_props, package_props);
  }
  last_inherited_key_ = key;
  last_inherited_ = &at->second;
  return at->second;
}

void PropsCache::note_listing(std::string folder, std::vector<std::string> entries) {
  listings_.insert_or_assign(std::move(folder), std::move(entries));
}

bool PropsCache::listing_rules_out(std::string_view folder, std::string_view file_name) const {
  if (listings_.empty() ||
      std::find(kListedNames.begin(), kListedNames.end(), file_name) == kListedNames.end()) {
    return false;
  }
  auto listed = listings_.find(folder);
  if (listed == listings_.end()) {
    return false;
  }
  return std::none_of(listed->second.begin(), listed->second.end(),
                      [file_name](const std::string& e) { return may_reach(e, file_name); });
}

std::vector<PropsFile> collect_ancestor_props_files(const std::filesystem::path& project,
                                                    const std::filesystem::path& root,
                                                    std::string_view file_name,
                                                    PropsCache* cache) {
  std::optional<fs::path> folder = parent_of(project);
  if (cache != nullptr) {
    return folder ? cache->ancestors(*folder, root, file_name) : std::vector<PropsFile>();
  }
  std::vector<PropsFile> out;
  while (folder) {
    fs::path file = join_path(*folder, file_name);
    if (DiscoveryResult<MsbuildDocument> doc = read_msbuild_document(file)) {
      out.push_back(
          PropsFile{*folder, std::make_shared<const MsbuildDocument>(std::move(doc).value())});
    }
    if (equal_paths(*folder, root)) {
      break;
    }
    folder = parent_of(*folder);
  }
  return out;
}

std::optional<std::string> find_msbuild_property(const MsbuildDocument& project,
                                                 const std::vector<PropsFile>& props_files,
                                                 std::string_view name) {
  if (std::optional<std::string> own = first_property(project, name)) {
    return own;
  }
  for (const PropsFile& props : props_files) {
    if (std::optional<std::string> found = first_property(*props.document, name)) {
      return found;
    }
  }
  return std::nullopt;
}

namespace {

// The expansion of `text`, the value of each reference appended by `append(name, out)`, which
// tells whether the name has one. `left` tells whether a reference is left in the result.
template <class Append>
std::string expand_references(std::string_view text, const Append& append, bool& left) {
  // Each pass reads the text the pass before gave (the first one reads `text` itself).
  std::string current;
  std::string_view source = text;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    // Not sized ahead: most expansions are short names, which fit the string's own buffer.
    std::string out;
    bool changed = false;
    std::size_t pos = 0;
    while (pos < source.size()) {
      std::size_t start = source.find("$(", pos);
      if (start == std::string_view::npos) {
        out.append(source.substr(pos));
        break;
      }
      out.append(source.substr(pos, start - pos));
      std::size_t close = source.find(')', start + 2);
      if (close == std::string_view::npos) {
        out.append(source.substr(start));
        break;
      }
      std::string_view name = source.substr(start + 2, close - start - 2);
      if (append(name, out)) {
        changed = true;
      } else {
        out.append(source.substr(start, close + 1 - start));
      }
      pos = close + 1;
      if (out.size() > kMaxExpandedBytes) {
        break;
      }
    }
    // Past the bound, after a reference or with the rest of a text an earlier pass made long,
    // the expansion is given up and the text kept as written.
    if (out.size() > kMaxExpandedBytes) {
      left = text.find("$(") != std::string_view::npos;
      return std::string(text);
    }
    current = std::move(out);
    source = current;
    // A pass over a text without a reference would give it back unchanged.
    if (!changed) {
      break;
    }
    if (current.find("$(") == std::string::npos) {
      left = false;
      return current;
    }
  }
  left = current.find("$(") != std::string::npos;
  return current;
}

}  // namespace

std::string expand_property_references(std::string_view text, const PropertyResolver& resolve) {
  bool left = false;
  return expand_references(
      text,
      [&resolve](std::string_view name, std::string& out) {
        std::optional<std::string> value = resolve(name);
        if (value) {
          out += *value;
        }
        return value.has_value();
      },
      left);
}

namespace {

// The project resolver, with the property being evaluated given apart from the context.
std::optional<std::string> resolve_in(const PropertyContext& context,
                                      std::string_view evaluating,
                                      std::string_view name) {
  if (name == "Configuration") {
    return context.configuration;
  }
  if (name == "MSBuildProjectName") {
    return context.project_name;
  }
  if (name == "RepoRoot") {
    if (!context.repo_root) {
      return std::nullopt;
    }
    return context.repo_root->string() + "/";
  }
  if (equals_ignoring_ascii_case(name, evaluating)) {
    return std::nullopt;
  }
  return find_msbuild_property(*context.project, *context.props_files, name);
}

// The value of the project's property `name` appended to `out`, as `resolve_in` gives it;
// false when there is none.
bool append_resolved(const PropertyContext& context,
                     std::string_view evaluating,
                     std::string_view name,
                     std::string& out) {
  if (name == "Configuration") {
    out += context.configuration;
    return true;
  }
  if (name == "MSBuildProjectName") {
    out += context.project_name;
    return true;
  }
  std::optional<std::string> value = resolve_in(context, evaluating, name);
  if (value) {
    out += *value;
  }
  return value.has_value();
}

}  // namespace

std::optional<std::string> resolve_project_property(const PropertyContext& context,
                                                    std::string_view name) {
  return resolve_in(context, context.evaluating, name);
}

std::optional<std::string> resolve_props_file_property(const PropsFile& props,
                                                       std::string_view name) {
  if (equals_ignoring_ascii_case(name, "ArtifactsPath")) {
    return std::nullopt;
  }
  if (equals_ignoring_ascii_case(name, "MSBuildThisFileDirectory")) {
    return props.folder.string() + "/";
  }
  return first_property(*props.document, name);
}

std::optional<std::string> evaluate_msbuild_property(const PropertyContext& context,
                                                     std::string_view name) {
  const std::string* raw = first_msbuild_property(*context.project, name);
  for (auto it = context.props_files->begin(); raw == nullptr && it != context.props_files->end();
       ++it) {
    raw = first_msbuild_property(*it->document, name);
  }
  return evaluate_msbuild_value(context, name, raw);
}

std::optional<std::string> evaluate_msbuild_value(const PropertyContext& context,
                                                  std::string_view name,
                                                  const std::string* raw) {
  if (raw == nullptr) {
    return std::nullopt;
  }
  // A value without a reference is its own expansion.
  if (raw->find("$(") == std::string::npos) {
    return *raw;
  }
  bool left = false;
  std::string value = expand_references(
      *raw,
      [&context, &name](std::string_view ref, std::string& out) {
        return append_resolved(context, name, ref, out);
      },
      left);
  if (left) {
    return std::nullopt;
  }
  return value;
}

}  // namespace aw::dotnet
