// Reading one assembly: the file is read once and its image opened once; the type model, the
// outline and the attribution share them, and the PDB is located once.
#include "extract-dotnet/assembly/read.h"

#include "base/file_io.h"
#include "extract-dotnet/discover/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace aw::dotnet {

namespace {

using model::ExtractError;

// Turns one built assembly into a LoadedAssembly and joins many type models into a lookup index.
// read_assembly runs in a fixed order: file bytes, image, type model, outline, PDB location,
// attribution, then the PDB's documents and sequence points, and a failure at one of the checked
// steps returns at once with an ExtractError instead of a partial result. build_type_index works
// later on finished models: it names each type and TypeRef row, then resolves those rows across
// assemblies. The two halves meet in the model's identity name, which is lower-cased both when
// stored and when looked up.
ExtractError file_error(const std::filesystem::path& path, std::string cause) {
  return ExtractError{ExtractError::File{path, std::move(cause)}};
}

// The match is on characters, not on path components: "src/" turns "src/a.cs" into "a.cs", while
// "src" would leave "/a.cs". A path that does not start with the prefix stays unchanged, and an
// empty prefix removes nothing.
void strip_prefix(std::string& path, std::string_view prefix) {
  if (path.compare(0, prefix.size(), prefix) == 0 && path.size() >= prefix.size()) {
    path.erase(0, prefix.size());
  }
}

}  // namespace

std::variant<std::vector<std::uint8_t>, std::error_code> read_whole_file(
    const std::filesystem::path& path) {
  // Without blocking, and checked on the descriptor: a named pipe or a device named like a
  // built assembly is refused, never waited on or read without end.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::error_code(errno, std::system_category());
  }
  std::vector<std::uint8_t> out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is captured before close, which may overwrite it.
    std::error_code ec(errno, std::system_category());
    ::close(fd);
    return ec;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::not_regular_error();
  }
  // The reported size only sizes the first allocation. The loop below reads until end of file, so
  // a file that grows, shrinks or reports zero is still read to its actual end.
  if (st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  std::uint8_t buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal arrived before any data was read, so nothing is lost by trying again.
      if (errno == EINTR) {
        continue;
      }
      std::error_code ec(errno, std::system_category());
      ::close(fd);
      return ec;
    }
    if (n == 0) {
      break;
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

// The map's keys must already be lower case, as build_type_index stores them, because only the
// name searched for is lowered here.
std::optional<std::uint64_t> find_loaded_assembly(
    const std::map<std::string, std::uint64_t, std::less<>>& assemblies, std::string_view name) {
  auto it = assemblies.find(ascii_lower(name));
  if (it == assemblies.end()) {
    return std::nullopt;
  }
  return it->second;
}

// Climbs from a nested type to its outermost one, collecting names from the inside out, then joins
// them in reverse. A row Part nested in Widget of namespace App.Models gives
// "App.Models.Widget+Part". Row 0 or a row past the table gives an empty name and no assembly.
TypeReferenceName type_reference_full_name(const TypeModel& model, std::uint32_t row) {
  TypeReferenceName out;
  const auto& refs = model.type_references;
  if (row == 0 || row > refs.size()) {
    return out;
  }
  std::vector<const std::string*> names;
  const std::string* ns = nullptr;
  std::uint32_t current = row;
  for (int visited = 0;; ++visited) {
    const TypeReference& ref = refs[current - 1];
    names.push_back(&ref.name);
    // Overwritten at each level, so the namespace that remains is that of the outermost type
    // reached.
    ns = &ref.namespace_;
    if (std::holds_alternative<ScopeThisModule>(ref.scope) ||
        std::holds_alternative<ScopeModuleReference>(ref.scope)) {
      out.assembly_name = model.identity.name;
      break;
    }
    if (const auto* a = std::get_if<ScopeAssemblyReference>(&ref.scope)) {
      if (a->index < model.assembly_references.size()) {
        out.assembly_name = model.assembly_references[a->index].name;
      }
      break;
    }
    if (const auto* n = std::get_if<ScopeNested>(&ref.scope)) {
      // The limit also ends a chain of rows that nest in each other in a circle; the names
      // gathered so far are still joined.
      if (n->row == 0 || visited + 1 >= 64) {
        break;
      }
      if (n->row > refs.size()) {
        break;
      }
      current = n->row;
      continue;
    }
    break;
  }
  std::string joined;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!joined.empty() || it != names.rbegin()) {
      joined += "+";
    }
    joined += **it;
  }
  out.full_name = ns->empty() ? joined : *ns + "." + joined;
  return out;
}

// The index holds references, not copies, so the models must outlive it. Positions in every list
// follow the order of the models passed in.
TypeIndex build_type_index(std::vector<std::reference_wrapper<const TypeModel>> models) {
  TypeIndex index;
  for (std::size_t i = 0; i < models.size(); ++i) {
    // emplace keeps the first entry, so of two models with the same name ignoring case, the
    // earlier one answers lookups by name.
    index.assemblies_by_name.emplace(ascii_lower(models[i].get().identity.name), i);
  }
  // Each model's names are its own: they are made on the pool.
  index.types_by_name.resize(models.size());
  // The outer lists get their full size before the parallel loop. Each task then writes only to
  // its own element, and no element moves while another task uses it.
  index.reference_names.resize(models.size());
  tbb::parallel_for(std::size_t{0}, models.size(), [&](std::size_t i) {
    const TypeModel& m = models[i].get();
    std::map<std::string, std::uint32_t, std::less<>>& by_name = index.types_by_name[i];
    for (const TypeDefinition& t : m.types) {
      by_name[t.full_name] = t.row;  // a later row of the same name wins
    }
    std::vector<TypeReferenceName>& refs = index.reference_names[i];
    refs.reserve(m.type_references.size());
    for (std::uint32_t r = 1; r <= m.type_references.size(); ++r) {
      refs.push_back(type_reference_full_name(m, r));
    }
  });
  // A body names the same TypeRef rows over and over: each row is looked up once, once every
  // model's names are known.
  index.reference_targets.resize(models.size());
  // This needs a second loop because a reference may lead into any model, so types_by_name must be
  // complete for all of them. The first parallel_for returns only when its tasks are done.
  tbb::parallel_for(std::size_t{0}, models.size(), [&](std::size_t i) {
    const std::vector<TypeReferenceName>& refs = index.reference_names[i];
    std::vector<ReferenceTarget>& targets = index.reference_targets[i];
    targets.reserve(refs.size());
    for (const TypeReferenceName& name : refs) {
      // A reference without an assembly name is looked up in the model that holds it.
      std::uint64_t in = i;
      if (name.assembly_name) {
        std::optional<std::uint64_t> found =
            find_loaded_assembly(index.assemblies_by_name, *name.assembly_name);
        if (!found) {
          // An empty target is still pushed, since entry r-1 must belong to row r; skipping it
          // would shift the later rows.
          targets.push_back(ReferenceTarget{});
          continue;
        }
        in = *found;
      }
      ReferenceTarget target;
      if (in < index.types_by_name.size()) {
        const auto& types = index.types_by_name[in];
        if (auto it = types.find(name.full_name); it != types.end()) {
          target = ReferenceTarget{in, it->second};
        }
      }
      targets.push_back(target);
    }
  });
  // Moved last, because both loops above read from models.
  index.models = std::move(models);
  return index;
}

std::variant<LoadedAssembly, ExtractError> read_assembly(
    const DotnetProject& project, const std::filesystem::path& assembly_path,
    const std::filesystem::path& repository_root, std::string_view path_prefix,
    DocumentOwner owner) {
  auto file = read_whole_file(assembly_path);
  if (auto* ec = std::get_if<std::error_code>(&file)) {
    // A path that is not a regular file is reported with its name, other read failures as plain
    // I/O errors with their code.
    if (*ec == base::not_regular_error()) {
      return file_error(assembly_path, ec->message());
    }
    return ExtractError{ExtractError::Io{*ec}};
  }
  const auto& bytes = std::get<std::vector<std::uint8_t>>(file);
  auto image = open_assembly_image(bytes);
  if (!image) {
    return file_error(assembly_path, image.error().text());
  }
  auto model = load_type_model_from_image(*image);
  if (!model) {
    return file_error(assembly_path, model.error().text());
  }
  std::filesystem::path folder = std::filesystem::path(project.path).parent_path();
  // A project path that is a bare file name, such as "App.csproj", has an empty parent, which here
  // means the current folder.
  if (folder.empty()) {
    folder = ".";
  }
  // The image is given up here, so the type model has to be loaded before this step.
  auto outline = read_assembly_outline(std::move(*image));
  if (!outline) {
    return file_error(assembly_path, AttributionError{assembly_path.string(), outline.error()}.text());
  }
  auto location = locate_portable_pdb(assembly_path, outline->debug_entries);
  if (!location) {
    return file_error(assembly_path,
                      AttributionError{pdb_path_beside(assembly_path).string(), location.error()}
                          .text());
  }
  auto documents = attribute_outline_to_documents(assembly_path, *outline, *location, folder,
                                                  repository_root, owner);
  if (auto* e = std::get_if<AttributionError>(&documents)) {
    return file_error(assembly_path, e->text());
  }
  LoadedAssembly out;
  out.type_documents = std::move(std::get<AssemblyDocuments>(documents));
  // Attribution reports a PDB in another format through its origin, not as an error, so it is
  // turned into one here.
  if (out.type_documents.pdb_origin == PdbOrigin::kNotPortable) {
    return ExtractError{ExtractError::WindowsPdb{assembly_path}};
  }
  for (TypeDocument& t : out.type_documents.types) {
    if (t.document) {
      strip_prefix(*t.document, path_prefix);
    }
  }
  // Without portable PDB bytes the assembly still loads, with documents, checksums and sequence
  // points left empty.
  if (location->bytes && starts_with_metadata_signature(*location->bytes)) {
    auto pdb = read_metadata(*location->bytes, true);
    if (pdb && pdb->pdb_stream) {
      std::filesystem::path pdb_path = pdb_path_beside(assembly_path);
      auto names = read_document_names(*pdb);
      if (!names) {
        return file_error(pdb_path, names.error().text());
      }
      auto checksums = read_document_checksums(*pdb);
      if (!checksums) {
        return file_error(pdb_path, checksums.error().text());
      }
      out.checksums = std::move(*checksums);
      // Every name is kept, in table order and without removing duplicates, because a sequence
      // point refers to its document by 1-based number: document 1 is documents[0].
      for (std::string& name : *names) {
        std::string path = relative_document_path(name, repository_root, owner);
        strip_prefix(path, path_prefix);
        out.documents.push_back(std::move(path));
      }
      for (const TypeDefinition& t : model->types) {
        for (const MethodDefinition& m : t.methods) {
          auto points = read_sequence_points(*pdb, m.row);
          if (!points) {
            return file_error(pdb_path, points.error().text());
          }
          // Methods without points get no entry, so a missing row in the map means that none were
          // recorded.
          if (!points->empty()) {
            out.sequence_points[m.row] = std::move(*points);
          }
        }
      }
    }
  }
  out.project = project;
  out.model = std::move(*model);
  return out;
}

}  // namespace aw::dotnet
