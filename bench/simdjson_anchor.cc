// The reading anchor of bench/query_commands.sh: simdjson's On-Demand parser walking a graph
// document and touching the keys the light graph keeps (each module's source, language,
// namespaces and project; each dependency's resolved, dependencyTypes, coreModule,
// couldNotResolve, license, instability and dependencyKind). Benchmark-only.
#include <simdjson.h>

#include <cstdio>
#include <string_view>

// Prints the module count and a running sum built from the values read. A missing argument or a
// file that cannot be loaded exits with 2 before any parsing.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: simdjson_anchor GRAPH\n");
    return 2;
  }
  // simdjson reads in wide blocks that may run past the last byte, so the text has to sit in a
  // buffer with padding after it.
  simdjson::padded_string json;
  if (simdjson::padded_string::load(argv[1]).get(json)) {
    return 2;
  }
  simdjson::ondemand::parser parser;
  // The document is a forward cursor over json and the parser's own buffers, not a built tree.
  // Both must outlive it, and values are parsed only as the loops below reach them.
  simdjson::ondemand::document doc = parser.iterate(json);
  std::size_t modules = 0, touched = 0;
  for (auto module : doc["modules"].get_array()) {
    ++modules;
    for (auto field : module.get_object()) {
      std::string_view key = field.unescaped_key();
      if (key == "source" || key == "language" || key == "project") {
        std::string_view text;
        // get() returns an error code that is non-zero on failure, so a null or non-string value
        // adds 0, while "src/a.ts" adds 8.
        touched += field.value().get_string().get(text) ? 0 : text.size();
      } else if (key == "namespaces") {
        for (auto ns : field.value().get_array()) {
          std::string_view text;
          touched += ns.get_string().get(text) ? 0 : text.size();
        }
      } else if (key == "dependencies") {
        for (auto dependency : field.value().get_array()) {
          for (auto d : dependency.get_object()) {
            std::string_view name = d.unescaped_key();
            if (name == "resolved" || name == "license" || name == "dependencyKind") {
              std::string_view text;
              touched += d.value().get_string().get(text) ? 0 : text.size();
            } else if (name == "dependencyTypes") {
              for (auto type : d.value().get_array()) {
                std::string_view text;
                touched += type.get_string().get(text) ? 0 : text.size();
              }
            } else if (name == "coreModule" || name == "couldNotResolve") {
              bool flag = false;
              touched += d.value().get_bool().get(flag) ? 0 : flag;
            } else if (name == "instability") {
              double number = 0;
              // The number is parsed in full but counted as 1, which keeps the sum an integer.
              touched += d.value().get_double().get(number) ? 0 : 1;
            }
          }
        }
      }
    }
  }
  std::printf("%zu %zu\n", modules, touched);
  return 0;
}
