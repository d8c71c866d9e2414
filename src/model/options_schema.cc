// Schema generation for the option records.
//
// Every record, two-form value and vocabulary word is a definition under "$defs", referenced
// as "#/$defs/Name"; text, booleans, integers, lists and JSON values are written in place. A
// definition is reserved before its own schema is built, so a type comes before the types it
// refers to, and a type met again gets a reference to the definition already made. Every
// property is optional, so each property schema also admits null.
#include "model/options_schema.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "model/vocab.h"

namespace aw::model {
namespace {

// Builds a JSON Schema from constant tables that hold one row per property. The root table goes
// through Generator::record, which gives each row a type, widens it to accept null and then adds
// the description. A row that names another type goes through Generator::ref, which may build that
// type's definition on the way, so the definitions pile up in the generator while the root is
// being made. They are moved out and attached only once the root is complete. The list of option
// keys is read back from the finished schema, so it follows the same tables.
constexpr std::string_view kMetaSchema = "https://json-schema.org/draft/2020-12/schema";
constexpr std::string_view kDefinitionsPath = "#/$defs/";

// How a property's type is described before null is admitted.
enum class Shape : std::uint8_t {
  kText,
  kBoolean,
  kTextList,
  kWordList,  // list of a vocabulary's words; `ref` names the vocabulary
  kU8,
  kU32,
  kRef,  // a record, two-form value or word; `ref` names its definition
  kAny,  // any JSON value
};

// One row of a record's table. The ref stays empty for shapes that need no definition name; for
// kWordList and kRef it must be a name that Generator::definition knows. The views point at string
// literals, so rows own nothing.
struct PropertySchema {
  std::string_view key;
  Shape shape;
  std::string_view ref;
  std::string_view description;
};

// The span refers to one of the constant arrays below, which live as long as the program does.
struct RecordSchema {
  std::string_view name;
  std::span<const PropertySchema> properties;
  std::string_view description;
};

constexpr std::string_view kFileNameDescription = "Path, relative to the working directory.";

// The keys and their order match TypeScriptOptions::describe. A key added there needs a row here
// too, because the schema forbids properties it does not list. Defaults appear only inside the
// description text; no default keyword is written.
constexpr PropertySchema kTypeScriptOptions[] = {
    {"baseDir",
     Shape::kText,
     {},
     "Paths in the output are relative to this directory. Default: the working directory."},
    {"tsConfig", Shape::kRef, "FileReference",
     "The tsconfig to resolve `paths` and `baseUrl` from."},
    {"tsPreCompilationDeps", Shape::kRef, "TsPreCompilationDeps",
     "Whether edges that disappear after compilation are kept. Default: `false`."},
    {"babelConfig", Shape::kRef, "FileReference", "The Babel config whose aliases apply."},
    {"webpackConfig", Shape::kRef, "WebpackConfig", "The webpack config whose `resolve` applies."},
    {"enhancedResolveOptions", Shape::kRef, "EnhancedResolveOptions", "Resolver settings."},
    {"moduleSystems", Shape::kWordList, "ModuleSystem",
     "Which dependency forms to extract. Default: `es6`, `cjs`, `tsd`, `amd`."},
    {"parser", Shape::kRef, "Parser",
     "Which parser voduvovuru-zarevad would have used. Default: `acorn`, or `tsc` for\n"
     "TypeScript sources."},
    {"exoticRequireStrings",
     Shape::kTextList,
     {},
     "Names other than `require` that load a module."},
    {"detectJSDocImports",
     Shape::kBoolean,
     {},
     "Whether JSDoc imports are dependencies. Default: `false`."},
    {"detectProcessBuiltinModuleCalls",
     Shape::kBoolean,
     {},
     "Whether `process.getBuiltinModule` calls are dependencies. Default: `false`."},
    {"preserveSymlinks",
     Shape::kBoolean,
     {},
     "Whether symlinks keep their own path. Default: `false`."},
    {"combinedDependencies",
     Shape::kBoolean,
     {},
     "Whether every `package.json` up the tree counts for npm classification. Default: `false`."},
    {"externalModuleResolutionStrategy", Shape::kRef, "ExternalModuleResolutionStrategy",
     "`node_modules` or Yarn Plug'n'Play. Default: `node_modules`."},
    {"builtInModules", Shape::kRef, "BuiltInModules",
     "Changes to the runtime's built-in module list."},
    {"extraExtensionsToScan", Shape::kTextList, {}, "Extensions to scan beyond the parser's own."},
    {"doNotFollow", Shape::kRef, "PathFilter", "Modules to record but not follow."},
    {"exclude", Shape::kRef, "PathFilter", "Modules to leave out entirely."},
    {"includeOnly", Shape::kRef, "PathFilter", "The only modules to include."},
    {"maxDepth",
     Shape::kU8,
     {},
     "How deep to follow from the roots; `0` is unlimited. Default: `0`."},
    {"experimentalStats",
     Shape::kBoolean,
     {},
     "Whether to record size and statement counts. Default: `false`."},
};

constexpr PropertySchema kFileReference[] = {
    {"fileName", Shape::kText, {}, kFileNameDescription},
};

// The two kAny rows end up as a description alone, since a schema that accepts anything has no
// type to state.
constexpr PropertySchema kWebpackConfig[] = {
    {"fileName", Shape::kText, {}, kFileNameDescription},
    {"env", Shape::kAny, {}, "The `env` passed to a function-shaped config."},
    {"arguments", Shape::kAny, {}, "The `arguments` passed to a function-shaped config."},
};

constexpr PropertySchema kEnhancedResolveOptions[] = {
    {"exportsFields", Shape::kTextList, {}, "`package.json` fields holding export maps."},
    {"conditionNames", Shape::kTextList, {}, "Conditions to match in an export map."},
    {"extensions", Shape::kTextList, {}, "Extensions to try."},
    {"mainFields", Shape::kTextList, {}, "`package.json` fields naming the entry point."},
    {"mainFiles", Shape::kTextList, {}, "File names tried for a directory."},
    {"aliasFields",
     Shape::kTextList,
     {},
     "`package.json` fields holding browser-style alias maps."},
    {"cachedInputFileSystem", Shape::kRef, "CachedInputFileSystem",
     "The file-system cache settings."},
};

// The shape follows the field's std::uint32_t, as kU8 does for maxDepth.
constexpr PropertySchema kCachedInputFileSystem[] = {
    {"cacheDuration", Shape::kU32, {}, "Milliseconds a cached entry stays valid."},
};

constexpr PropertySchema kBuiltInModules[] = {
    {"override", Shape::kTextList, {}, "Replaces the runtime's list."},
    {"add", Shape::kTextList, {}, "Adds to the runtime's list."},
};

constexpr PropertySchema kCompoundFilter[] = {
    {"path", Shape::kRef, "Patterns", "Paths to match."},
    {"dependencyTypes", Shape::kWordList, "DependencyType",
     "Dependency types to match (`doNotFollow`)."},
    {"dynamic", Shape::kBoolean, {}, "Whether to match dynamic imports (`exclude`)."},
};

// Kept out of kRecords because it describes the document itself and not an entry under "$defs".
constexpr RecordSchema kRoot = {
    "TypeScriptOptions", kTypeScriptOptions,
    "`languages.typescript`, and voduvovuru-zarevad's flat options that alias into it."};

// Looked up by name from Generator::definition. The order of rows has no effect on the output,
// where definitions stand in order of first reference.
constexpr RecordSchema kRecords[] = {
    {"FileReference", kFileReference,
     "A configuration file the extractor reads: `tsConfig`, `babelConfig`."},
    {"WebpackConfig", kWebpackConfig, "`webpackConfig`."},
    {"EnhancedResolveOptions", kEnhancedResolveOptions,
     "`enhancedResolveOptions`: the settings that the extraction's module resolver receives."},
    {"CachedInputFileSystem", kCachedInputFileSystem,
     "`enhancedResolveOptions.cachedInputFileSystem`."},
    {"BuiltInModules", kBuiltInModules, "`builtInModules`."},
    {"CompoundFilter", kCompoundFilter, "The compound form of a path filter."},
};

JsonValue type_is(std::string_view name) {
  JsonObject schema;
  schema.append_new("type", name);
  return schema;
}

// Callers widen a schema with admit_null before describing it. The description then sits beside
// the "anyOf" of a nullable reference and not inside its first branch.
JsonValue described(JsonValue schema, std::string_view description) {
  if (!schema.is_object()) {
    // The schema true: a description turns it into an object of that description alone.
    schema = JsonObject{};
  }
  schema.as_object().insert("description", description);
  return schema;
}

JsonValue type_with_null(std::string_view name) {
  JsonArray names;
  names.emplace_back(name);
  names.emplace_back("null");
  return names;
}

// The "type" keyword may be a single name or a list of names, so both forms are searched. Any
// other value counts as not naming null.
bool names_null(const JsonValue& type) {
  if (type.is_string()) {
    return type.as_string() == "null";
  }
  if (type.is_array()) {
    for (const auto& name : type.as_array()) {
      if (name.is_string() && name.as_string() == "null") {
        return true;
      }
    }
  }
  return false;
}

// Lets a schema also accept null, in the way the generator's nullable wrapper does it.
JsonValue admit_null(JsonValue schema) {
  // The schema true already accepts null. The schema false accepts nothing, so admitting null
  // leaves exactly the null type.
  if (schema.is_bool()) {
    return schema.as_bool() ? schema : type_is("null");
  }
  JsonObject& object = schema.as_object();
  // An "anyOf" standing alone that already has a null branch is returned as it is, which keeps a
  // second null branch from being added. With any other keyword beside it, the schema is wrapped
  // below instead.
  if (object.size() == 1 && object.contains("anyOf")) {
    const JsonValue& any_of = *object.find("anyOf");
    if (any_of.is_array()) {
      for (const auto& entry : any_of.as_array()) {
        const JsonValue* type = entry.find("type");
        if (type != nullptr && names_null(*type)) {
          return schema;
        }
      }
    }
  }
  // These keywords leave no single "type" to widen, so the whole schema becomes one branch: a
  // reference to Parser turns into an "anyOf" of that reference and the null type.
  for (std::string_view key : {"if", "allOf", "anyOf", "oneOf", "$ref"}) {
    if (object.contains(key)) {
      JsonArray any_of;
      // The object reference points into schema, so it must not be read after this move; the
      // branch returns without using it again.
      any_of.push_back(std::move(schema));
      any_of.push_back(type_is("null"));
      JsonObject wrapped;
      wrapped.append_new("anyOf", std::move(any_of));
      return wrapped;
    }
  }
  // A plain type is widened in place: "string" becomes ["string", "null"]. Sibling limits can
  // stay, since "minimum" and "maximum" apply to numbers only and let null pass. A schema with no
  // "type" is returned unchanged.
  if (JsonValue* type = object.find("type")) {
    if (type->is_string() && type->as_string() != "null") {
      *type = type_with_null(type->as_string());
    } else if (type->is_array() && !names_null(*type)) {
      type->as_array().emplace_back("null");
    }
  }
  return schema;
}

// The words are taken from the vocabulary's own table in its order, so a word added there reaches
// the schema with no change here.
template <HasVocabulary E>
JsonValue vocabulary_schema() {
  JsonArray words;
  for (const auto& entry : Vocabulary<E>::kWords) {
    words.emplace_back(entry.word);
  }
  JsonObject schema;
  schema.append_new("type", "string");
  schema.append_new("enum", std::move(words));
  return schema;
}

// Holds the definitions made so far, which is the state that ref, record and definition share as
// they call one another. One generator serves one document: build the root first, then take the
// definitions.
class Generator {
 public:
  // The "$ref" to a named definition, making the definition first if it is new.
  JsonValue ref(std::string_view name) {
    if (!definitions_.contains(name)) {
      // The placeholder fixes the definition's position and marks the name as known, so a type
      // that led back to itself would get a reference instead of endless recursion. It is
      // overwritten before ref returns.
      definitions_.append_new(name, false);
      // Building a definition can call ref again and add entries to definitions_. The slot is
      // therefore looked up by name afterwards and not held across this call.
      JsonValue schema = definition(name);
      *definitions_.find(name) = std::move(schema);
    }
    JsonObject reference;
    reference.append_new("$ref", std::string(kDefinitionsPath) + std::string(name));
    return reference;
  }

  // Serves the root and the nested records alike. No "required" list is written, so any key may be
  // absent, while unknown keys are refused.
  JsonValue record(const RecordSchema& record) {
    JsonObject properties;
    for (const PropertySchema& property : record.properties) {
      properties.append_new(property.key,
                            described(admit_null(type_schema(property)), property.description));
    }
    JsonObject schema;
    schema.append_new("type", "object");
    schema.append_new("additionalProperties", false);
    schema.append_new("properties", std::move(properties));
    schema.append_new("description", record.description);
    return schema;
  }

  // Empties the generator by moving, so it has to be the last call: a later ref would no longer
  // find the definitions it had made.
  JsonObject take_definitions() { return std::move(definitions_); }

 private:
  JsonValue type_schema(const PropertySchema& property) {
    switch (property.shape) {
      case Shape::kText:
        return type_is("string");
      case Shape::kBoolean:
        return type_is("boolean");
      case Shape::kTextList:
        return list_of(type_is("string"));
      // Null is admitted for the list and not for its items: "moduleSystems" accepts null or an
      // array of words, but no null inside the array.
      case Shape::kWordList:
        return list_of(ref(property.ref));
      case Shape::kU8:
        return integer("uint8", 255);
      case Shape::kU32:
        return integer("uint32", std::nullopt);
      case Shape::kRef:
        return ref(property.ref);
      case Shape::kAny:
        return true;
    }
    // Every Shape returns from the switch, so this is reached only by a value outside the enum.
    return true;
  }

  static JsonValue list_of(JsonValue items) {
    JsonObject schema;
    schema.append_new("type", "array");
    schema.append_new("items", std::move(items));
    return schema;
  }

  // Both callers describe unsigned fields, hence the fixed minimum of 0. The upper limit is
  // written only when given: 255 for "uint8", while "uint32" is left to its format name.
  static JsonValue integer(std::string_view format, std::optional<std::uint64_t> maximum) {
    JsonObject schema;
    schema.append_new("type", "integer");
    schema.append_new("format", format);
    schema.append_new("minimum", 0);
    if (maximum) {
      schema.append_new("maximum", *maximum);
    }
    return schema;
  }

  // A two-form value: each form described, then the value's own description.
  static JsonValue any_of(JsonValue first, JsonValue second, std::string_view description) {
    JsonArray forms;
    forms.push_back(std::move(first));
    forms.push_back(std::move(second));
    JsonObject schema;
    schema.append_new("anyOf", std::move(forms));
    schema.append_new("description", description);
    return schema;
  }

  // Records are found in the table; the other names are matched one by one. A new two-form value
  // or vocabulary needs its own branch here before a row can refer to it.
  JsonValue definition(std::string_view name) {
    for (const RecordSchema& r : kRecords) {
      if (r.name == name) {
        return record(r);
      }
    }
    if (name == "Patterns") {
      return any_of(
          described(type_is("string"), "A single expression."),
          described(list_of(type_is("string")), "Several expressions, matched as an alternation."),
          "One regular expression or several.");
    }
    if (name == "PathFilter") {
      // Separate statements: the order of the two references fixes the order of definitions.
      JsonValue patterns = described(ref("Patterns"), "The short form, patterns only.");
      // On the first use of PathFilter the definitions are added as PathFilter, Patterns,
      // CompoundFilter and DependencyType. Patterns is already present when the "path" row of
      // CompoundFilter asks for it, so that row only gets a reference.
      JsonValue compound = described(ref("CompoundFilter"), "The compound form.");
      return any_of(std::move(patterns), std::move(compound),
                    "`doNotFollow`, `exclude` and `includeOnly`: either patterns or the "
                    "compound form.");
    }
    if (name == "TsPreCompilationDeps") {
      // Only one argument calls ref, so the order in which the compiler evaluates them cannot
      // change the order of definitions.
      return any_of(
          described(type_is("boolean"),
                    "Include (`true`) or drop (`false`) edges that vanish after compilation."),
          described(ref("SpecifyLiteral"), "Include them and mark each with `preCompilationOnly`."),
          "`tsPreCompilationDeps`: `true`, `false` or `\"specify\"`.");
    }
    // A "oneOf" with a single entry gives the word a description of its own beside that of the
    // type, which the plain "enum" from vocabulary_schema has no place for.
    if (name == "SpecifyLiteral") {
      JsonObject word;
      word.append_new("type", "string");
      word.append_new("const", "specify");
      word.append_new("description", "`\"specify\"`.");
      JsonArray one_of;
      one_of.emplace_back(std::move(word));
      JsonObject schema;
      schema.append_new("oneOf", std::move(one_of));
      schema.append_new("description", "The literal string `\"specify\"`.");
      return schema;
    }
    if (name == "ModuleSystem") {
      return vocabulary_schema<ModuleSystem>();
    }
    if (name == "Parser") {
      return vocabulary_schema<Parser>();
    }
    if (name == "ExternalModuleResolutionStrategy") {
      return vocabulary_schema<ExternalModuleResolutionStrategy>();
    }
    // DependencyType is the last name left, so a misspelt ref in any table ends up failing this
    // check.
    AW_CHECK(name == "DependencyType");
    return vocabulary_schema<DependencyType>();
  }

  JsonObject definitions_;
};

}  // namespace

JsonValue typescript_options_schema() {
  Generator generator;
  // This call fills the generator's definitions as a side effect, so it must come before
  // take_definitions below.
  JsonValue root = generator.record(kRoot);
  JsonObject& object = root.as_object();
  // Generator::record writes no title, so the root's name is added here; it appears nowhere else
  // in the document because the root has no entry under "$defs".
  if (!object.contains("title")) {
    object.append_new("title", kRoot.name);
  }
  object.append_new("$schema", kMetaSchema);
  object.append_new("$defs", generator.take_definitions());
  return root;
}

// Gives the top-level keys only, in the order the schema holds them. A schema whose "properties"
// is absent or not an object yields an empty list.
std::vector<std::string> schema_property_names(const JsonValue& schema) {
  std::vector<std::string> names;
  const JsonValue* properties = schema.find("properties");
  if (properties == nullptr || !properties->is_object()) {
    return names;
  }
  for (const auto& member : properties->as_object()) {
    names.emplace_back(member.key());
  }
  return names;
}

// Builds the whole schema on each call, so a caller that needs the keys often should keep the
// result. The list runs from baseDir to experimentalStats.
std::vector<std::string> typescript_option_keys() {
  return schema_property_names(typescript_options_schema());
}

}  // namespace aw::model
