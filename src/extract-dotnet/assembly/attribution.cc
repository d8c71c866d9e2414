// Type-to-document attribution in four phases: the PDB, enclosing types, a walk of the project
// for C# files, and file names. Method visits stop at the PDB's MethodDebugInformation rows, past
// which no method has sequence points, so crafted method ranges cost nothing.
#include "extract-dotnet/assembly/attribution.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/file_io.h"
#include "base/utf8.h"

namespace aw::dotnet {

namespace {

namespace fs = std::filesystem;

bool is_candidate(const TypeOutline& t, bool generated) {
  if (t.is_module_type) {
    return false;
  }
  return !generated || (!t.enclosing && t.namespace_.empty() && t.name == "Program");
}

// Which types the compiler made: those it marks, those whose names no C# type can have, and
// every type nested in one of them (an enumerator inside a collection it synthesised, the
// array-initialiser structs of <PrivateImplementationDetails>). They are no one's source.
std::vector<bool> generated_types(const AssemblyOutline& outline) {
  const std::size_t n = outline.types.size();
  std::vector<bool> out(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = i;
    // The enclosing chain, at most as long as there are types.
    for (std::size_t steps = 0; steps <= n; ++steps) {
      const TypeOutline& t = outline.types[at];
      if (t.compiler_generated || t.name.starts_with('<') || t.name.starts_with('!')) {
        out[i] = true;
        break;
      }
      if (!t.enclosing || *t.enclosing < 1 || *t.enclosing > n) {
        break;
      }
      at = *t.enclosing - 1;
    }
  }
  return out;
}

struct Chosen {
  std::string path;
  std::optional<std::uint32_t> line;
};

// The folder's entries, walked with an explicit stack of folders.
void walk(const fs::path& root, SourceFileMap& map) {
  std::vector<std::string> folders{root.string()};
  while (!folders.empty()) {
    std::string folder = std::move(folders.back());
    folders.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      continue;
    }
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      std::string path = (fs::path(folder) / std::string(name)).string();
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
          continue;
        }
        is_dir = S_ISDIR(st.st_mode);
      }
      if (is_dir) {
        if (name != "bin" && name != "obj" && name != ".git" && name != "node_modules") {
          folders.push_back(path);
        }
        continue;
      }
      if (name.size() > 2 && name.substr(name.size() - 3) == ".cs") {
        map[std::string(name.substr(0, name.size() - 3))].push_back(path);
      }
    }
    ::closedir(dir);
  }
}

std::string parent_last_component(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) {
    return {};
  }
  std::string_view parent = path.substr(0, slash);
  std::size_t up = parent.find_last_of("/\\");
  return std::string(up == std::string_view::npos ? parent : parent.substr(up + 1));
}

}  // namespace

std::string AttributionError::text() const {
  if (const auto* e = std::get_if<Error>(&cause)) {
    return path + ": " + e->message;
  }
  return path + ": " + std::get<MetadataError>(cause).text();
}

bool is_excluded_path(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view part = path.substr(start, end - start);
    if (part == "bin" || part == "obj" || part == ".vs" || part == ".git" || part == "artifacts" ||
        part == "node_modules") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

void collect_source_files(const fs::path& folder, SourceFileMap& map) {
  walk(folder, map);
  for (auto& [key, paths] : map) {
    std::sort(paths.begin(), paths.end());
  }
}

std::variant<AssemblyDocuments, AttributionError> attribute_outline_to_documents(
    const fs::path& assembly_path, const AssemblyOutline& outline, const PdbLocation& location,
    const fs::path& project_folder, const fs::path& repository_root, DocumentOwner owner) {
  std::string pdb_path = pdb_path_beside(assembly_path).string();
  auto pdb_error = [&](MetadataError e) { return AttributionError{pdb_path, e}; };
  std::optional<Metadata> pdb;
  std::vector<std::string> documents;
  TypeDocumentRows type_rows;
  if (location.bytes && starts_with_metadata_signature(*location.bytes)) {
    auto md = read_metadata(*location.bytes, true);
    if (!md) {
      return pdb_error(md.error());
    }
    if (!md->pdb_stream) {
      return pdb_error(fault("portable PDB (no #Pdb stream)", 0));
    }
    auto names = read_document_names(*md);
    if (!names) {
      return pdb_error(names.error());
    }
    documents = std::move(*names);
    auto rows = read_type_definition_documents(*md);
    if (!rows) {
      return pdb_error(rows.error());
    }
    type_rows = std::move(*rows);
    pdb = std::move(*md);
  }
  // Rows past the MethodDebugInformation table have no sequence points.
  std::uint32_t debug_rows = pdb ? pdb->tables.rows(table::kMethodDebugInformation) : 0;
  auto document_path = [&](std::uint32_t row) -> std::optional<std::string> {
    if (row == 0 || row > documents.size()) {
      return std::nullopt;
    }
    return relative_document_path(documents[row - 1], repository_root, owner);
  };

  AssemblyDocuments out;
  out.assembly_name = outline.name;
  out.target_framework = outline.target_framework;
  out.pdb_origin = location.origin;
  out.types.reserve(outline.types.size());
  // The rows nested directly in each type, made when a type first needs them.
  std::vector<std::vector<std::uint32_t>> nested(outline.types.size());
  bool nested_ready = false;
  const std::vector<bool> generated = generated_types(outline);
  for (const TypeOutline& t : outline.types) {
    TypeDocument doc;
    doc.full_name = t.full_name;
    doc.namespace_ = t.namespace_;
    doc.hidden = generated[t.row - 1] || t.is_module_type;
    bool candidate = is_candidate(t, generated[t.row - 1]);
    std::optional<Chosen> chosen;
    if (pdb && candidate) {
      if (auto it = type_rows.find(t.row); it != type_rows.end()) {
        std::optional<std::string> first;
        for (std::uint32_t row : it->second) {
          auto path = document_path(row);
          if (!path) {
            continue;
          }
          if (!first) {
            first = *path;
          }
          if (!is_excluded_path(*path)) {
            chosen = Chosen{*path, std::nullopt};
            break;
          }
        }
        if (!chosen && first) {
          chosen = Chosen{*first, std::nullopt};
        }
      }
    }
    std::optional<Chosen> fallback;
    if (pdb && !chosen && t.first_constructor) {
      auto points = read_sequence_points(*pdb, *t.first_constructor);
      if (!points) {
        return pdb_error(points.error());
      }
      if (!points->empty()) {
        std::uint32_t last_document = points->back().document;
        std::uint32_t line = 0;
        for (const SequencePoint& p : *points) {
          if (p.document == last_document) {
            line = p.line;
            break;
          }
        }
        if (auto path = document_path(last_document)) {
          if (!is_excluded_path(*path)) {
            chosen = Chosen{*path, line};
          } else {
            fallback = Chosen{*path, line};
          }
        }
      }
    }
    if (pdb && !chosen) {
      std::optional<Chosen> first_candidate;
      std::uint32_t end = std::min<std::uint64_t>(t.method_end, std::uint64_t{debug_rows} + 1);
      for (std::uint32_t m = t.method_start; m < end; ++m) {
        auto point = read_first_sequence_point(*pdb, m);
        if (!point) {
          return pdb_error(point.error());
        }
        if (!*point) {
          continue;
        }
        auto path = document_path((*point)->document);
        if (!path) {
          continue;
        }
        if (!first_candidate) {
          first_candidate = Chosen{*path, (*point)->line};
        }
        if (!is_excluded_path(*path)) {
          chosen = Chosen{*path, (*point)->line};
          break;
        }
      }
      if (!chosen) {
        chosen = fallback ? fallback : first_candidate;
      }
    }
    if (pdb && !chosen && candidate) {
      // Top-level statements: the methods of the types nested in Program. Any other type whose
      // own methods have no lines (an async method leaves only a stub, a lambda's body lives in
      // a closure class) is placed through the compiler-generated types nested in it: its state
      // machines and closures.
      if (!nested_ready) {
        for (const TypeOutline& n : outline.types) {
          if (n.enclosing && *n.enclosing >= 1 && *n.enclosing <= outline.types.size()) {
            nested[*n.enclosing - 1].push_back(n.row);
          }
        }
        nested_ready = true;
      }
      std::vector<std::uint32_t> rows;
      for (std::uint32_t r : nested[t.row - 1]) {
        if (t.compiler_generated || generated[r - 1]) {
          rows.push_back(r);
        }
      }
      for (std::uint32_t r : rows) {
        const TypeOutline& n = outline.types[r - 1];
        std::uint32_t end = std::min<std::uint64_t>(std::max(n.method_start, n.method_end),
                                                     std::uint64_t{debug_rows} + 1);
        bool found = false;
        for (std::uint32_t m = n.method_start; m < end; ++m) {
          auto point = read_first_sequence_point(*pdb, m);
          if (!point) {
            return pdb_error(point.error());
          }
          if (*point) {
            doc.document = document_path((*point)->document);
            doc.line = (*point)->line;
            doc.attribution = TypeAttribution::kPdb;
            found = true;
            break;
          }
        }
        if (found) {
          break;
        }
      }
    }
    if (chosen) {
      doc.document = chosen->path;
      doc.line = chosen->line;
      doc.attribution = TypeAttribution::kPdb;
    } else if (!doc.attribution && candidate) {
      doc.attribution = TypeAttribution::kNone;
    }
    out.types.push_back(std::move(doc));
  }
  // Phase 2: nested types from their enclosing types.
  std::size_t n = out.types.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (out.types[i].attribution != TypeAttribution::kNone) {
      continue;
    }
    std::optional<std::uint32_t> up = outline.types[i].enclosing;
    for (std::size_t steps = 0; steps < n && up && *up >= 1 && *up <= n; ++steps) {
      const TypeDocument& e = out.types[*up - 1];
      if ((e.attribution == TypeAttribution::kPdb || e.attribution == TypeAttribution::kInferred) &&
          e.document) {
        out.types[i].document = e.document;
        out.types[i].line.reset();
        out.types[i].attribution = TypeAttribution::kInferred;
        break;
      }
      up = outline.types[*up - 1].enclosing;
    }
  }
  // Phases 3 and 4: C# files by name.
  SourceFileMap files;
  collect_source_files(project_folder, files);
  for (std::size_t i = 0; i < n; ++i) {
    TypeDocument& doc = out.types[i];
    if (doc.attribution != TypeAttribution::kNone) {
      continue;
    }
    const std::string& name = outline.types[i].name;
    std::string key = name.substr(0, name.find('`'));
    auto it = files.find(key);
    if (it == files.end()) {
      continue;
    }
    std::optional<std::string> file;
    if (it->second.size() == 1) {
      file = it->second.front();
    } else {
      std::string_view ns = doc.namespace_;
      std::string last(ns.substr(ns.find_last_of('.') == std::string_view::npos
                                     ? 0
                                     : ns.find_last_of('.') + 1));
      std::vector<std::string> matches;
      for (const std::string& p : it->second) {
        if (parent_last_component(p) == last) {
          matches.push_back(p);
        }
      }
      if (matches.size() == 1) {
        file = matches.front();
      }
    }
    if (file) {
      doc.document = relative_document_path(*file, repository_root);
      doc.line.reset();
      doc.attribution = TypeAttribution::kInferred;
    }
  }
  out.assembly_path = relative_document_path(assembly_path.string(), repository_root);
  auto saturate = [](std::uint32_t& c) {
    if (c != 0xFFFFFFFF) {
      ++c;
    }
  };
  for (const TypeDocument& d : out.types) {
    saturate(out.type_count);
    if (d.hidden) {
      saturate(out.hidden_count);
    } else if (d.attribution == TypeAttribution::kPdb) {
      saturate(out.pdb_count);
    } else if (d.attribution == TypeAttribution::kInferred) {
      saturate(out.inferred_count);
    } else if (d.attribution == TypeAttribution::kNone) {
      saturate(out.none_count);
    }
  }
  return out;
}

std::variant<AssemblyDocuments, AttributionError> attribute_types_to_documents(
    const fs::path& assembly_path, const fs::path& project_folder, const fs::path& repository_root) {
  auto bytes = base::read_file(assembly_path.string());
  if (!bytes) {
    return AttributionError{assembly_path.string(), bytes.error()};
  }
  Bytes file(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto outline = read_assembly_outline(file);
  if (!outline) {
    return AttributionError{assembly_path.string(), outline.error()};
  }
  auto location = locate_portable_pdb(assembly_path, outline->debug_entries);
  if (!location) {
    return AttributionError{pdb_path_beside(assembly_path).string(), location.error()};
  }
  return attribute_outline_to_documents(assembly_path, *outline, *location, project_folder,
                                        repository_root);
}

}  // namespace aw::dotnet
