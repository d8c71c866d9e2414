// Members of types: the side tables are read once into maps, then every type takes its lists out.
#include "extract-dotnet/assembly/members.h"

#include <algorithm>

namespace aw::dotnet {

namespace {

template <class Map, class Key>
auto take(Map& map, const Key& key) -> typename Map::mapped_type {
  auto it = map.find(key);
  if (it == map.end()) {
    return {};
  }
  auto out = std::move(it->second);
  map.erase(it);
  return out;
}

AttributeKey owner_key(std::uint32_t type_or_method_def) {
  std::uint8_t t = (type_or_method_def & 1) ? table::kMethodDef : table::kTypeDef;
  return {t, type_or_method_def >> 1};
}

}  // namespace

std::optional<TypeHandle> type_def_or_ref(std::uint32_t value) {
  static constexpr std::uint8_t kTables[] = {0x02, 0x01, 0x1B};
  std::uint32_t tag = value & 3;
  if (tag == 3 || (value >> 2) == 0) {
    return std::nullopt;
  }
  return TypeHandle{kTables[tag], value >> 2};
}

Md<RangeMap> read_member_ranges(const Metadata& md, TableId map_table, TableId member_table) {
  AW_MD_TRY(auto parents, read_column(md, map_table, 0));
  AW_MD_TRY(auto lists, read_column(md, map_table, 1));
  std::uint32_t members = md.tables.rows(member_table);
  std::vector<std::pair<std::uint32_t, RowRange>> ranges;
  ranges.reserve(parents.size());
  for (std::size_t k = 0; k < parents.size(); ++k) {
    ranges.emplace_back(parents[k], member_range(lists, k, members));
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  RangeMap out;
  for (auto& [parent, range] : ranges) {
    out[parent] = range;
  }
  return out;
}

std::optional<std::uint32_t> find_semantic_method(const SemanticsMap& semantics, TableId table,
                                                  std::uint32_t row, std::uint16_t mask) {
  auto it = semantics.find({table, row});
  if (it == semantics.end()) {
    return std::nullopt;
  }
  for (const auto& [bits, method] : it->second) {
    if (bits & mask) {
      return method;
    }
  }
  return std::nullopt;
}

Md<std::vector<TypeDefinition>> read_type_definitions(const Metadata& md,
                                                      const AssemblyImage& image,
                                                      AttributeMap& attributes,
                                                      const std::vector<ResolvedTypeName>& names) {
  const TableStream& ts = md.tables;
  AW_MD_TRY(auto field_list, read_column(md, table::kTypeDef, 4));
  AW_MD_TRY(auto method_list, read_column(md, table::kTypeDef, 5));
  AW_MD_TRY(auto param_list, read_column(md, table::kMethodDef, 5));

  std::map<AttributeKey, std::vector<GenericParameter>> generics;
  for (std::uint32_t r = 1, n = ts.rows(table::kGenericParam); r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t number, read_cell(ts, table::kGenericParam, r, 0));
    AW_MD_TRY(std::uint32_t owner, read_cell(ts, table::kGenericParam, r, 2));
    AW_MD_TRY(std::string name, read_string_cell(md, table::kGenericParam, r, 3));
    generics[owner_key(owner)].push_back(GenericParameter{number, std::move(name)});
  }
  for (auto& [key, list] : generics) {
    std::sort(list.begin(), list.end(), [](const GenericParameter& a, const GenericParameter& b) {
      return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
  }
  std::map<AttributeKey, std::vector<TypeHandle>> constraints;
  for (std::uint32_t r = 1, n = ts.rows(table::kGenericParamConstraint); r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t owner, read_cell(ts, table::kGenericParamConstraint, r, 0));
    AW_MD_TRY(std::uint32_t constraint, read_cell(ts, table::kGenericParamConstraint, r, 1));
    auto handle = type_def_or_ref(constraint);
    if (!handle) {
      continue;
    }
    AW_MD_TRY(std::uint32_t param_owner, read_cell(ts, table::kGenericParam, owner, 2));
    constraints[owner_key(param_owner)].push_back(*handle);
  }
  AW_MD_TRY(auto nesting, read_nested_class_map(md));
  std::map<std::uint32_t, std::vector<TypeHandle>> interfaces;
  for (std::uint32_t r = 1, n = ts.rows(table::kInterfaceImpl); r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t cls, read_cell(ts, table::kInterfaceImpl, r, 0));
    AW_MD_TRY(std::uint32_t iface, read_cell(ts, table::kInterfaceImpl, r, 1));
    if (auto handle = type_def_or_ref(iface)) {
      interfaces[cls].push_back(*handle);
    }
  }
  SemanticsMap semantics;
  for (std::uint32_t r = 1, n = ts.rows(table::kMethodSemantics); r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t bits, read_cell(ts, table::kMethodSemantics, r, 0));
    AW_MD_TRY(std::uint32_t method, read_cell(ts, table::kMethodSemantics, r, 1));
    AW_MD_TRY(std::uint32_t assoc, read_cell(ts, table::kMethodSemantics, r, 2));
    AttributeKey key{(assoc & 1) ? table::kProperty : table::kEvent, assoc >> 1};
    semantics[key].emplace_back(static_cast<std::uint16_t>(bits), method);
  }
  AW_MD_TRY(RangeMap property_ranges,
            read_member_ranges(md, table::kPropertyMap, table::kProperty));
  AW_MD_TRY(RangeMap event_ranges, read_member_ranges(md, table::kEventMap, table::kEvent));

  std::uint32_t field_rows = ts.rows(table::kField);
  std::uint32_t method_rows = ts.rows(table::kMethodDef);
  std::uint32_t param_rows = ts.rows(table::kParam);
  std::vector<TypeDefinition> types;
  types.reserve(std::min<std::size_t>(field_list.size(), ts.row_counts[table::kTypeDef]));
  for (std::size_t i = 0; i < field_list.size(); ++i) {
    auto r = static_cast<std::uint32_t>(i + 1);
    TypeDefinition type;
    AW_MD_TRY(type.name, read_string_cell(md, table::kTypeDef, r, 1));
    RowRange fields = member_range(field_list, i, field_rows);
    // Bounded by the rows the table stream holds, so by the file's size.
    type.fields.reserve(std::min(fields.end - fields.start, ts.row_counts[table::kField]));
    for (std::uint32_t f = fields.start; f < fields.end; ++f) {
      FieldDefinition field;
      field.row = f;
      AW_MD_TRY(field.name, read_string_cell(md, table::kField, f, 1));
      AW_MD_TRY(std::uint32_t flags, read_cell(ts, table::kField, f, 0));
      field.flags = static_cast<std::uint16_t>(flags);
      AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kField, f, 2));
      AW_MD_TRY(field.field_type, decode_field_signature(blob));
      field.custom_attributes = take(attributes, AttributeKey{table::kField, f});
      type.fields.push_back(std::move(field));
    }
    RowRange methods = member_range(method_list, i, method_rows);
    type.methods.reserve(std::min(methods.end - methods.start, ts.row_counts[table::kMethodDef]));
    for (std::uint32_t m = methods.start; m < methods.end; ++m) {
      MethodDefinition method;
      method.row = m;
      AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kMethodDef, m, 4));
      ByteCursor c{blob, "method signature", 0};
      AW_MD_TRY(method.signature, decode_method_signature(c, 0));
      method.custom_attributes = take(attributes, AttributeKey{table::kMethodDef, m});
      RowRange params = member_range(param_list, m - 1, param_rows);
      std::vector<std::pair<std::uint32_t, std::string>> named;
      for (std::uint32_t p = params.start; p < params.end; ++p) {
        AW_MD_TRY(std::uint32_t sequence, read_cell(ts, table::kParam, p, 1));
        if (sequence != 0) {
          AW_MD_TRY(std::string name, read_string_cell(md, table::kParam, p, 2));
          named.emplace_back(sequence, std::move(name));
        }
        auto extra = take(attributes, AttributeKey{table::kParam, p});
        for (auto& a : extra) {
          method.custom_attributes.push_back(std::move(a));
        }
      }
      std::sort(named.begin(), named.end());
      for (auto& [sequence, name] : named) {
        method.parameter_names.push_back(std::move(name));
      }
      AW_MD_TRY(std::uint32_t rva, read_cell(ts, table::kMethodDef, m, 0));
      AW_MD_TRY(method.body, read_method_body(image, md, rva));
      AW_MD_TRY(method.name, read_string_cell(md, table::kMethodDef, m, 3));
      AW_MD_TRY(std::uint32_t flags, read_cell(ts, table::kMethodDef, m, 2));
      method.flags = static_cast<std::uint16_t>(flags);
      method.generic_parameters = take(generics, AttributeKey{table::kMethodDef, m});
      method.generic_constraints = take(constraints, AttributeKey{table::kMethodDef, m});
      type.methods.push_back(std::move(method));
    }
    if (auto it = property_ranges.find(r); it != property_ranges.end()) {
      for (std::uint32_t q = it->second.start; q < it->second.end; ++q) {
        PropertyDefinition property;
        AW_MD_TRY(property.name, read_string_cell(md, table::kProperty, q, 1));
        AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kProperty, q, 2));
        AW_MD_TRY(property.signature, decode_property_signature(blob));
        property.getter = find_semantic_method(semantics, table::kProperty, q, 0x0002);
        property.setter = find_semantic_method(semantics, table::kProperty, q, 0x0001);
        property.custom_attributes = take(attributes, AttributeKey{table::kProperty, q});
        type.properties.push_back(std::move(property));
      }
    }
    if (auto it = event_ranges.find(r); it != event_ranges.end()) {
      for (std::uint32_t e = it->second.start; e < it->second.end; ++e) {
        EventDefinition event;
        AW_MD_TRY(event.name, read_string_cell(md, table::kEvent, e, 1));
        AW_MD_TRY(std::uint32_t event_type, read_cell(ts, table::kEvent, e, 2));
        event.event_type = type_def_or_ref(event_type);
        event.adder = find_semantic_method(semantics, table::kEvent, e, 0x0008);
        event.custom_attributes = take(attributes, AttributeKey{table::kEvent, e});
        type.events.push_back(std::move(event));
      }
    }
    type.row = r;
    type.is_module_type = r == 1 && type.name == "<Module>";
    AW_MD_TRY(type.flags, read_cell(ts, table::kTypeDef, r, 0));
    AW_MD_TRY(std::uint32_t extends, read_cell(ts, table::kTypeDef, r, 3));
    type.base_type = type_def_or_ref(extends);
    if (auto it = nesting.find(r); it != nesting.end()) {
      type.enclosing = it->second;
    }
    type.interfaces = take(interfaces, r);
    type.generic_parameters = take(generics, AttributeKey{table::kTypeDef, r});
    type.generic_constraints = take(constraints, AttributeKey{table::kTypeDef, r});
    type.custom_attributes = take(attributes, AttributeKey{table::kTypeDef, r});
    if (i < names.size()) {
      type.namespace_ = names[i].namespace_;
      type.full_name = names[i].full_name;
    }
    types.push_back(std::move(type));
  }
  return types;
}

}  // namespace aw::dotnet
