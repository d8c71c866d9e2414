// Compiled mode over four Mono framework assemblies (read through `directories`) against
// monodis: each declared type's full name, kind, visibility, base type and own interfaces, and
// each method's name with its parameter types (both the name's display form and the
// `parameterTypes` form), agree with `monodis --typedef` and the `.class`
// and `.method` headers of the IL listing. IL spellings reach our notation through one table
// (`ilasm_to_ours`); every remaining difference must be listed, with its reason, in
// testdata/monodis_compiled_differences.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extract-dotnet/compiled/driver.h"
#include "extract-dotnet/compiled/testing/assemblies.h"
#include "extract-dotnet/testing/monodis.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

// These names are used three ways: as file stems under the Mono directory and the temporary `lib`,
// as the names of the listings, and as the assembly half of the key that pairs a type with ours.
// An entry therefore has to equal both the file stem and the assembly name that compiled mode
// reports.
const char* const kAssemblies[] = {"mscorlib", "System", "System.Core", "System.Xml"};

// Blank input gives an empty string. Once a first non-blank character exists, the search for the
// last one cannot fail, so `e - b + 1` is at least 1.
std::string trimmed(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) {
    return {};
  }
  std::size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Splits at commas outside brackets of any kind.
std::vector<std::string> split_top(std::string_view s) {
  std::vector<std::string> out;
  // Only a comma at depth 0 separates entries: "A<B,C>, D" gives "A<B,C>" and "D".
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<' || c == '(' || c == '[') {
      ++depth;
    } else if (c == '>' || c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(trimmed(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string last = trimmed(s.substr(start));
  // Empty input gives no entries rather than one empty entry, so an empty parameter list counts as
  // zero parameters. After a comma an empty last entry is kept: "a," gives "a" and "".
  if (!last.empty() || !out.empty()) {
    out.push_back(last);
  }
  return out;
}

// Generic parameter names of a "<...>" list: the last word of each entry, without variance.
std::vector<std::string> generic_names(std::string_view list) {
  std::vector<std::string> out;
  for (std::string item : split_top(list)) {
    // A constraint list in parentheses may stand before the name, so the cut is at the last space
    // or ')'. "(class System.IDisposable) +T" first gives "+T", then "T" once the variance sign is
    // removed.
    std::size_t sp = item.find_last_of(" )");
    std::string name = sp == std::string::npos ? item : item.substr(sp + 1);
    if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
      name.erase(0, 1);
    }
    out.push_back(name);
  }
  return out;
}

// The position of the '<' that opens the bracket group ending at `close`, or npos.
std::size_t group_start(std::string_view s, std::size_t close, char open, char shut) {
  int depth = 0;
  // Counting down from `close + 1` lets the loop reach index 0 with an unsigned index. It also
  // covers `close` being npos: the sum wraps to 0, the loop does not run and npos is returned,
  // which `method_name` relies on for a header without any ')'.
  for (std::size_t i = close + 1; i-- > 0;) {
    if (s[i] == shut) {
      ++depth;
    } else if (s[i] == open && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// '.' and '`' belong to a word, so a full name such as "System.Func`2" is looked up whole. '/'
// does not, so "A/B" is read as two words with the slash copied between them. Bytes from 0x80 up
// keep UTF-8 names in one piece, and the casts are needed because `isalnum` is undefined for
// negative values.
bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '`' ||
         c == '$' || c == '@' || c == '?' || static_cast<unsigned char>(c) >= 0x80;
}

// The one table from IL spellings to ours: primitive keywords to their type names, "class" and
// "valuetype" and "[assembly]" scopes dropped, quotes removed, generic parameters ("!0", "!T",
// "!!0", "!!T") to their names, and the separators of our rendering. Nested types keep "/".
std::string ilasm_to_ours(std::string_view s,
                          const std::vector<std::string>& type_params,
                          const std::vector<std::string>& method_params) {
  static const std::map<std::string, std::string> primitives = {
      {"void", "System.Void"},
      {"bool", "System.Boolean"},
      {"char", "System.Char"},
      {"int8", "System.SByte"},
      {"unsigned int8", "System.Byte"},
      {"uint8", "System.Byte"},
      {"int16", "System.Int16"},
      {"unsigned int16", "System.UInt16"},
      {"uint16", "System.UInt16"},
      {"int32", "System.Int32"},
      {"unsigned int32", "System.UInt32"},
      {"uint32", "System.UInt32"},
      {"int64", "System.Int64"},
      {"unsigned int64", "System.UInt64"},
      {"uint64", "System.UInt64"},
      {"float32", "System.Single"},
      {"float64", "System.Double"},
      {"string", "System.String"},
      {"object", "System.Object"},
      {"native int", "System.IntPtr"},
      {"native unsigned int", "System.UIntPtr"},
      {"typedref", "System.TypedReference"},
  };
  std::string out;
  std::size_t i = 0;
  auto word_at = [&](std::size_t at) {
    std::size_t e = at;
    while (e < s.size() && word_char(s[e])) {
      ++e;
    }
    return std::string(s.substr(at, e - at));
  };
  while (i < s.size()) {
    char c = s[i];
    // A bracket followed by a letter or '.' is an assembly scope and is skipped:
    // "[mscorlib]System.String" becomes "System.String". Array brackets such as "[]", "[,]" or
    // "[0...]" fail this test and are copied through.
    if (c == '[' && i + 1 < s.size() &&
        (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '.')) {
      std::size_t close = s.find(']', i);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    // Quoted text is copied as it stands, without the keyword lookup, so an identifier quoted
    // because it equals a keyword is not turned into a primitive type name.
    if (c == '\'') {
      std::size_t close = s.find('\'', i + 1);
      if (close != std::string_view::npos) {
        out += s.substr(i + 1, close - i - 1);
        i = close + 1;
        continue;
      }
    }
    if (c == '!') {
      bool method = i + 1 < s.size() && s[i + 1] == '!';
      std::size_t at = i + (method ? 2 : 1);
      std::string w = word_at(at);
      const auto& names = method ? method_params : type_params;
      if (!w.empty() && std::all_of(w.begin(), w.end(), [](char d) {
            return std::isdigit(static_cast<unsigned char>(d));
          })) {
        std::size_t n = std::stoul(w);
        // With the names {"T"}, "!0" becomes "T". An index past the end keeps its marks, so "!!1"
        // stays "!!1" and shows up as a difference instead of reading out of range.
        out += n < names.size() ? names[n] : (method ? "!!" : "!") + w;
      } else {
        // By name: the entry of that name, or of that name with its owner.
        auto named = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
          // The second form matches the entries built by `owned`: for "!T" it finds
          // "System.Func`1+<T>". A name that is in neither form is written without its marks.
          return n == w || n.ends_with("+<" + w + ">");
        });
        out += named != names.end() ? *named : w;
      }
      // This moves past the marks even when no word follows them, so the loop always advances.
      i = at + w.size();
      continue;
    }
    if (word_char(c)) {
      std::string w = word_at(i);
      std::size_t next = i + w.size();
      if (w == "class" || w == "valuetype") {
        i = next;
        while (i < s.size() && s[i] == ' ') {
          ++i;
        }
        continue;
      }
      // The order of the prefixes matters. For "native unsigned int", the "native" round widens
      // the word to "native unsigned", and the next round widens that to the full key, giving
      // "System.UIntPtr". A following word that completes no key is left for the main loop, so
      // `next` moves only when words are really joined.
      for (const char* prefix : {"unsigned", "native", "native unsigned"}) {
        if (w == prefix && next < s.size() && s[next] == ' ') {
          std::string more = word_at(next + 1);
          std::string joined = w + " " + more;
          if (primitives.count(joined) != 0 || joined == "native unsigned") {
            w = joined;
            next = next + 1 + more.size();
          }
        }
      }
      if (w == "native unsigned" && next < s.size() && s[next] == ' ') {
        std::string more = word_at(next + 1);
        w += " " + more;
        next = next + 1 + more.size();
      }
      auto p = primitives.find(w);
      out += p != primitives.end() ? p->second : w;
      i = next;
      continue;
    }
    out += c;
    ++i;
  }
  // These replacements run over the finished text because the separators can come from different
  // branches of the loop. "A, B" becomes "A,B", and the search resumes after the replacement.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {", ", ","}, {" modreq (", " modreq("}, {" modopt (", " modopt("}, {"* (", "*("}}) {
    for (std::size_t at = 0; (at = out.find(from, at)) != std::string::npos;) {
      out.replace(at, from.size(), to);
      at += to.size();
    }
  }
  return out;
}

// A type name without its generic arguments (base types and interfaces are named so).
std::string without_arguments(std::string s) {
  if (!s.empty() && s.back() == '>') {
    // Only a trailing group is cut, and the arity stays: "System.Collections.Generic.List`1<T>"
    // becomes "System.Collections.Generic.List`1".
    std::size_t open = group_start(s, s.size() - 1, '<', '>');
    if (open != std::string::npos) {
      s.erase(open);
    }
  }
  return s;
}

// One `.class` of the listing. `full_name` joins nested names with "+", while `extends` and
// `implements` keep the "/" of the IL, so they must go through a '/' to '+' replacement before
// being compared or used as a lookup key.
struct IlType {
  std::string full_name;  // "+" between nested names
  std::string simple_name;
  std::vector<std::string> type_params;
  std::string extends;  // ours, without arguments; empty when none
  std::vector<std::string> implements;
  // Entries have the form built by `method_name`, for example "Add(T)|N.Box`1+<T>".
  std::vector<std::string> methods;
  bool interface = false;
  bool nested = false;
  std::string visibility;
  // An index rather than a pointer, because the list still grows while types are added. 0 means
  // that the type is not nested.
  std::size_t enclosing = 0;  // index + 1 in the assembly's list
};

struct IlAssembly {
  std::string name;
  std::vector<IlType> types;  // in listing order
  // Non-empty when the assembly could not be read or failed the name check. The test stops on it
  // before comparing that assembly's types.
  std::string fault;
};

// The first deciding word wins, so "nested" has to be met before the word it qualifies: "nested
// private" gives "private", whereas a top-level "private" gives "internal". An unknown word after
// "nested" gives "?", which then shows up as a visibility difference.
std::string visibility_word(const std::vector<std::string>& words) {
  static const std::map<std::string, std::string> nested = {
      {"public", "public"},
      {"private", "private"},
      {"family", "protected"},
      {"assembly", "internal"},
      {"famandassem", "private-protected"},
      {"famorassem", "protected-internal"},
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "nested" && i + 1 < words.size()) {
      auto it = nested.find(words[i + 1]);
      return it == nested.end() ? "?" : it->second;
    }
    if (words[i] == "public") {
      return "public";
    }
    if (words[i] == "private") {
      return "internal";
    }
  }
  return "internal";
}

// For the owner "N.Box`1" and the name "T" this gives "N.Box`1+<T>".
std::vector<std::string> owned(const std::string& owner, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    out.push_back(owner + "+<" + n + ">");
  }
  return out;
}

// The method's name with its parameters, a "|" and the parameter types of `parameterTypes`
// (";" between them), from its header text (".method" up to "managed"). There nested names
// keep "+" and a generic parameter is written with its owner, the type or the method.
std::string method_name(const std::string& header,
                        const std::string& owner,
                        const std::vector<std::string>& type_params) {
  std::size_t end = header.rfind(')');
  // The scan runs from the right and accepts the first group whose '(' follows a space and the end
  // of a name: a word character, the '>' of a generic list or a closing quote. Other parentheses
  // can stand earlier in the header, for instance around the return type's modifiers, so searching
  // from the left could stop too soon.
  for (std::size_t e = header.size(); e-- > 0;) {
    if (header[e] == ')') {
      std::size_t open = group_start(header, e, '(', ')');
      // The parameter list is the last group that follows a name (not "managed" attributes).
      if (open != std::string::npos && open > 0 && header[open - 1] == ' ' && open >= 2 &&
          (word_char(header[open - 2]) || header[open - 2] == '>' || header[open - 2] == '\'')) {
        end = e;
        break;
      }
    }
  }
  std::size_t open = group_start(header, end, '(', ')');
  if (open == std::string::npos) {
    return "?";
  }
  std::string before = trimmed(header.substr(0, open));
  std::vector<std::string> method_params;
  // Generic parameters are taken off first, so that "Map<T>" leaves the name "Map" and the list
  // {"T"}. A quoted name that contains angle brackets ends in a quote and does not enter here.
  if (!before.empty() && before.back() == '>') {
    std::size_t g = group_start(before, before.size() - 1, '<', '>');
    method_params = generic_names(before.substr(g + 1, before.size() - g - 2));
    before.erase(g);
  }
  std::string name;
  // A quoted name is taken from quote to quote, since it may contain spaces that the last-word
  // rule would cut at.
  if (!before.empty() && before.back() == '\'') {
    std::size_t q = before.rfind('\'', before.size() - 2);
    name = before.substr(q + 1, before.size() - q - 2);
  } else {
    name = before.substr(before.rfind(' ') + 1);
  }
  std::vector<std::string> types;
  std::vector<std::string> clear;
  for (std::string p : split_top(header.substr(open + 1, end - open - 1))) {
    // The marks can be combined in any order, so the list is tried again after each hit. For
    // "[in][out] int32& x", the first round removes "[in]" and the second removes "[out]".
    for (bool again = true; again;) {
      again = false;
      for (const char* mark : {"[out]", "[in]", "[opt]"}) {
        if (p.rfind(mark, 0) == 0) {
          p = trimmed(p.substr(std::strlen(mark)));
          again = true;
        }
      }
    }
    // The cut takes everything from the marshalling clause on, so what remains may be a bare type
    // without a parameter name. The last-word step below has to cope with that.
    if (std::size_t m = p.find(" marshal ("); m != std::string::npos) {
      p.erase(m);
    }
    // The parameter's name is its last word unless that word completes a primitive keyword.
    std::size_t sp = p.rfind(' ');
    // "unsigned int8 b" loses "b", but "unsigned int8" keeps its last word because that word
    // completes the keyword. Likewise "class Foo" stays whole, since otherwise only "class" would
    // be left. Text ending in ')' or ']' ends in a modifier or an array, not in a name.
    if (sp != std::string::npos && p.back() != ')' && p.back() != ']') {
      std::string last = p.substr(sp + 1);
      std::string prev = trimmed(p.substr(0, sp));
      bool keyword_part =
          (prev.ends_with("unsigned") || prev.ends_with("native")) && (last.starts_with("int"));
      if (!keyword_part && prev != "class" && prev != "valuetype") {
        p = prev;
      }
    }
    types.push_back(ilasm_to_ours(p, type_params, method_params));
    // The same parameter is translated twice. For `Map<U>` with a parameter of type "!!U", the
    // display form has "U" and this one has "Map+<U>"; a method's generic parameter is owned by
    // the bare method name, without its declaring type.
    std::string plain = ilasm_to_ours(p, owned(owner, type_params), owned(name, method_params));
    std::replace(plain.begin(), plain.end(), '/', '+');
    clear.push_back(plain);
  }
  // The result has to match, character for character, the string the test builds from our member's
  // name, a "|" and its parameter types. A method without parameters ends in "()|".
  std::string out = name + "(";
  for (std::size_t i = 0; i < types.size(); ++i) {
    out += (i ? "," : "") + types[i];
  }
  out += ")|";
  for (std::size_t i = 0; i < clear.size(); ++i) {
    out += (i ? ";" : "") + clear[i];
  }
  return out;
}

// Reads the assembly twice, once as a table of type names and once as a full listing, and checks
// the second against the first. The listing is parsed line by line with a brace depth and a stack
// of open types, so a miscounted brace would place later types and methods under the wrong owner.
IlAssembly read_il(const fs::path& dll, const std::string& assembly) {
  IlAssembly a;
  a.name = assembly;
  std::vector<std::string> typedef_names;
  for (const std::string& l : testing::monodis_lines("--typedef", dll)) {
    std::size_t colon = l.find(": ");
    std::size_t flist = l.rfind(" (flist=");
    if (colon != std::string::npos && flist != std::string::npos &&
        std::isdigit(static_cast<unsigned char>(l[0]))) {
      typedef_names.push_back(l.substr(colon + 2, flist - colon - 2));
    }
  }
  // The first definition is left out of the name check below, so a usable table needs at least two
  // entries.
  if (typedef_names.size() < 2) {
    a.fault = "monodis --typedef gave no types";
    return a;
  }
  std::vector<std::string> lines = testing::monodis_lines("", dll);
  std::vector<std::pair<std::size_t, int>> open;  // type index, depth of its body
  int depth = 0;
  std::string namespace_name;
  int namespace_depth = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string t = trimmed(lines[i]);
    if (t.rfind(".class ", 0) == 0 && t.rfind(".class extern", 0) != 0) {
      std::string header = t;
      // A header can span several lines. Joining them up to the '{' also consumes that brace,
      // which is why this branch raises the depth itself and then continues past the general brace
      // count.
      while (header.find('{') == std::string::npos && i + 1 < lines.size()) {
        header += " " + trimmed(lines[++i]);
      }
      header = trimmed(header.substr(0, header.find('{')));
      IlType type;
      std::size_t ext = header.find(" extends ");
      std::size_t imp = header.find(" implements ");
      // npos is the largest value, so the minimum is the first clause that exists, or the end of
      // the header when there is neither.
      std::string head = header.substr(0, std::min(ext, imp));
      // The generic list goes before the header is split at spaces, because its constraints may
      // contain spaces and words that would be mistaken for attributes or for the type's name.
      if (head.back() == '>') {
        std::size_t g = group_start(head, head.size() - 1, '<', '>');
        type.type_params = generic_names(head.substr(g + 1, head.size() - g - 2));
        head.erase(g);
      }
      std::vector<std::string> words;
      std::istringstream ws(head);
      for (std::string w; ws >> w;) {
        words.push_back(w);
      }
      type.simple_name = words.back();
      if (type.simple_name.size() >= 2 && type.simple_name.front() == '\'') {
        type.simple_name = type.simple_name.substr(1, type.simple_name.size() - 2);
      }
      type.interface = std::find(words.begin(), words.end(), "interface") != words.end();
      type.nested = std::find(words.begin(), words.end(), "nested") != words.end();
      type.visibility = visibility_word(words);
      if (ext != std::string::npos) {
        std::string e =
            header.substr(ext + 9, imp == std::string::npos ? std::string::npos : imp - ext - 9);
        type.extends = without_arguments(ilasm_to_ours(trimmed(e), type.type_params, {}));
      }
      if (imp != std::string::npos) {
        for (const std::string& n : split_top(header.substr(imp + 12))) {
          type.implements.push_back(without_arguments(ilasm_to_ours(n, type.type_params, {})));
        }
      }
      // A nested type takes its prefix from the innermost open type, which is already in the list,
      // so the namespace is added only at the outermost level: "N.A" and then "N.A+B".
      if (!open.empty()) {
        type.enclosing = open.back().first + 1;
        type.full_name = a.types[open.back().first].full_name + "+" + type.simple_name;
      } else {
        type.full_name = (namespace_name.empty() ? "" : namespace_name + ".") + type.simple_name;
      }
      a.types.push_back(std::move(type));
      ++depth;
      // The depth is stored after the increment, so it is the depth inside the body. The closing
      // brace is compared with it before the depth is lowered.
      open.emplace_back(a.types.size() - 1, depth);
      continue;
    }
    if (t.rfind(".method ", 0) == 0 && !open.empty()) {
      std::string header = t;
      // Joining stops at " managed" or at a brace. When the body's '{' is on a later line, that
      // line goes through the brace count below like any other.
      while (header.find(" managed") == std::string::npos &&
             header.find('{') == std::string::npos && i + 1 < lines.size()) {
        header += " " + trimmed(lines[++i]);
      }
      IlType& owner = a.types[open.back().first];
      owner.methods.push_back(method_name(header, owner.full_name, owner.type_params));
      continue;
    }
    if (t.rfind(".namespace ", 0) == 0) {
      namespace_name = trimmed(t.substr(11));
      // The namespace's own '{' has not been counted yet, hence the + 1. This is the depth at
      // which the matching '}' will be met.
      namespace_depth = depth + 1;
      continue;
    }
    // The comment part is removed first so that braces in it do not change the depth.
    std::string code = t.substr(0, t.find("//"));
    code = trimmed(code);
    // A closing brace ends the innermost type only at that type's own depth; method bodies and
    // inner blocks just lower the count. The namespace is cleared only when no type is open.
    if (code.rfind('}', 0) == 0) {
      if (!open.empty() && open.back().second == depth) {
        open.pop_back();
      } else if (open.empty() && depth == namespace_depth) {
        namespace_name.clear();
        namespace_depth = -1;
      }
      --depth;
    }
    // A line with a quote character is not counted, since its final '{' may belong to a string
    // literal. A line that both starts with '}' and ends with '{' lowers and then raises the
    // depth, leaving it unchanged.
    if (!code.empty() && code.back() == '{' && code.find('"') == std::string::npos) {
      ++depth;
    }
  }
  // The names built from the listing's namespaces and nesting must be the type definitions'.
  std::multiset<std::string> listed;
  for (const IlType& t : a.types) {
    listed.insert(t.full_name);
  }
  std::multiset<std::string> defined;
  // Starts at 1 because the first type definition in CLI metadata is the `<Module>` pseudo-type.
  // Multisets are compared, so a name listed twice but defined once is a fault too.
  for (std::size_t i = 1; i < typedef_names.size(); ++i) {
    std::string n = typedef_names[i];
    std::replace(n.begin(), n.end(), '/', '+');
    defined.insert(n);
  }
  if (listed != defined) {
    a.fault = "the .class headers do not name the type definitions";
  }
  return a;
}

// Whether the code layer leaves the type out: the special attribute names, and any type whose
// own or enclosing simple name begins with "<" or "!".
bool filtered(const IlAssembly& a, const IlType& t) {
  if (t.full_name == "Microsoft.CodeAnalysis.EmbeddedAttribute" ||
      t.full_name == "System.Runtime.CompilerServices.NullableAttribute" ||
      t.full_name == "System.Runtime.CompilerServices.NullableContextAttribute" ||
      t.full_name.rfind("Coverlet", 0) == 0) {
    return true;
  }
  // Follows the enclosing indexes outwards until 0, so a type with an ordinary name is also left
  // out when it sits inside one such as "<M>d__1".
  for (const IlType* p = &t; p != nullptr;
       p = p->enclosing ? &a.types[p->enclosing - 1] : nullptr) {
    if (!p->simple_name.empty() && (p->simple_name[0] == '<' || p->simple_name[0] == '!')) {
      return true;
    }
  }
  return false;
}

// Derives the kind from the base types. Enum and struct depend on the direct base alone, while
// attribute needs the whole chain, which `all` provides across the four assemblies under "+"
// names.
std::string kind_of(const IlType& t, const std::map<std::string, const IlType*>& all) {
  if (t.interface) {
    return "interface";
  }
  if (t.extends.empty()) {
    return "class";
  }
  if (t.extends == "System.Enum") {
    return "enum";
  }
  // `System.Enum` itself extends `System.ValueType` but is a class, so it must not be reported as
  // a struct.
  if (t.extends == "System.ValueType" && t.full_name != "System.Enum") {
    return "struct";
  }
  std::string last;
  int steps = 0;
  // The step limit ends the walk if the base types form a cycle.
  for (std::string base = t.extends; !base.empty() && steps++ < 64;) {
    if (base == "System.Attribute") {
      return "attribute";
    }
    last = base;
    std::string key = base;
    std::replace(key.begin(), key.end(), '/', '+');
    auto it = all.find(key);
    base = it == all.end() ? std::string() : it->second->extends;
    // When the chain leaves the loaded assemblies, the last known name decides: an unresolved base
    // "X.FooAttribute" makes the type an attribute, and any other unresolved base makes it a
    // class.
    if (it == all.end() && last.size() >= 9 && last.ends_with("Attribute")) {
      return "attribute";
    }
  }
  return "class";
}

std::string plus(std::string s) {
  std::replace(s.begin(), s.end(), '/', '+');
  return s;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) {
    out += (out.empty() ? "" : ", ") + s;
  }
  return out;
}

TEST(CompiledModeAgainstMonodis, FrameworkTypesAndMethodsAgree) {
  ASSERT_EQ(std::system("command -v monodis >/dev/null"), 0)
      << "monodis is missing (scripts/setup-test-tools)";
  testing::TempRepo repo;
  fs::create_directories(repo.root / "lib");
  for (const char* name : kAssemblies) {
    fs::path from = fs::path("/usr/lib/mono/4.5") / (std::string(name) + ".dll");
    ASSERT_TRUE(fs::exists(from)) << from << " is missing (scripts/setup-test-tools)";
    fs::copy_file(from, repo.root / "lib" / from.filename());
  }
  // Sized before the threads start, so each one writes to its own element and the vector never
  // reallocates under them. The atomic counter hands out each index once.
  std::vector<IlAssembly> il(std::size(kAssemblies));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < il.size();) {
        il[i] = read_il(repo.root / "lib" / (std::string(kAssemblies[i]) + ".dll"), kAssemblies[i]);
      }
    });
  }
  config::DotnetOptions options;
  options.directories = std::vector<config::DirectoryFilter>{{"lib", std::nullopt}};
  CompiledModeResult result = run_dotnet_compiled_mode(repo.root, options);
  // The joins must come before the next assertion. A failing ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the process. The listings may also be
  // read only from here on.
  for (auto& t : threads) {
    t.join();
  }
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(result))
      << model::extract_error_text(std::get<model::ExtractError>(result));
  const model::Extraction& x = std::get<model::Extraction>(result);
  ASSERT_TRUE(x.code.has_value());

  std::map<std::pair<std::string, std::string>, const model::TypeElement*> ours;
  for (const model::TypeElement& t : x.code->types) {
    // Types that are merely referenced are not declarations and have no counterpart among the
    // `.class` headers. An unset flag counts as declared.
    if (!t.referenced.value_or(false)) {
      ours[{t.assembly.value_or(""), std::string(t.full_name)}] = &t;
    }
  }
  std::map<std::string, std::vector<std::string>> our_methods;
  for (const model::MemberElement& m : x.code->members) {
    if (m.kind() == "method" || m.kind() == "constructor") {
      std::string plain;
      for (const model::SharedString& p : m.parameter_types) {
        plain += (plain.empty() ? "" : ";") + p;
      }
      our_methods[std::string(m.declaring_type)].push_back(m.name + "|" + plain);
    }
  }
  std::map<std::string, const IlType*> by_name;
  for (const IlAssembly& a : il) {
    for (const IlType& t : a.types) {
      // When several assemblies declare the same name, `emplace` keeps the first. The pointers
      // stay valid because the listings no longer change.
      by_name.emplace(t.full_name, &t);
    }
  }

  std::vector<std::string> found;
  auto differ = [&](std::string_view a, std::string_view type, std::string_view what,
                    std::string_view mine, std::string_view theirs) {
    // This text is also the key looked up in the list of accepted differences, so a change to its
    // wording, order or separators makes the existing entries stop matching.
    found.push_back(std::string(a)
                        .append(" | ")
                        .append(type)
                        .append(" | ")
                        .append(what)
                        .append(" | ours: ")
                        .append(mine)
                        .append(" | monodis: ")
                        .append(theirs));
  };
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::string> compared_methods;
  std::size_t methods = 0;
  std::size_t left_out = 0;
  for (const IlAssembly& a : il) {
    ASSERT_TRUE(a.fault.empty()) << a.name << ": " << a.fault;
    for (const IlType& t : a.types) {
      auto it = ours.find({a.name, t.full_name});
      bool skip = filtered(a, t);
      left_out += skip ? 1 : 0;
      if (skip || it == ours.end()) {
        // Filtered and absent is agreement. The two mismatches are a filtered type that we still
        // emit and a declared type that we do not.
        if (skip != (it == ours.end())) {
          differ(a.name, t.full_name, "element", skip ? "present" : "absent",
                 skip ? "filtered" : "declared");
        }
        continue;
      }
      seen.insert({a.name, t.full_name});
      const model::TypeElement& e = *it->second;
      std::string kind = kind_of(t, by_name);
      if (e.kind() != kind) {
        differ(a.name, t.full_name, "kind", std::string(e.kind()), kind);
      }
      if (e.visibility().value_or("") != t.visibility) {
        differ(a.name, t.full_name, "visibility", std::string(e.visibility().value_or("")),
               t.visibility);
      }
      if (plus(e.base_type.value_or("")) != plus(t.extends)) {
        differ(a.name, t.full_name, "baseType", e.base_type.value_or(""), t.extends);
      }
      std::vector<std::string> own;
      for (const std::string& n : t.implements) {
        if (std::find(own.begin(), own.end(), plus(n)) == own.end()) {
          own.push_back(plus(n));
        }
      }
      // Only as many of our interfaces as the type declares itself are compared, in order. With
      // own {A, B}, ours {A, B, C} agrees, while {A} or {B, A} is a difference.
      std::vector<std::string> head(e.interfaces.begin(),
                                    e.interfaces.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               own.size(), e.interfaces.size())));
      if (head != own) {
        differ(a.name, t.full_name, "interfaces",
               joined(std::vector<std::string>(e.interfaces.begin(), e.interfaces.end())),
               joined(own));
      }
      // Member elements name their declaring type but not its assembly: a type name declared
      // in several of the assemblies is compared with the methods of all of them.
      if (!compared_methods.insert(t.full_name).second) {
        continue;
      }
      std::vector<std::string> theirs;
      for (const IlAssembly& b : il) {
        for (const IlType& u : b.types) {
          if (u.full_name != t.full_name || filtered(b, u)) {
            continue;
          }
          for (const std::string& m : u.methods) {
            // The name filter is applied to the monodis side only, so a method of ours whose name
            // begins this way is reported as a difference.
            if (!m.empty() && m[0] != '<' && m[0] != '!') {
              theirs.push_back(m);
            }
          }
        }
      }
      // A copy, because it is sorted below. A type without methods of ours gets an empty list, and
      // then the methods monodis gives for it are reported.
      std::vector<std::string> mine = our_methods[t.full_name];
      methods += theirs.size();
      std::sort(theirs.begin(), theirs.end());
      std::sort(mine.begin(), mine.end());
      std::vector<std::string> only_ours;
      std::vector<std::string> only_theirs;
      // `set_difference` needs both inputs sorted and respects repeats: two equal entries against
      // one leave one over.
      std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                          std::back_inserter(only_ours));
      std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(),
                          std::back_inserter(only_theirs));
      for (const std::string& m : only_ours) {
        differ(a.name, t.full_name, "method", m, "-");
      }
      for (const std::string& m : only_theirs) {
        differ(a.name, t.full_name, "method", "-", m);
      }
    }
  }
  // The opposite direction: elements of ours that were not paired above. A type that is in the
  // listing but filtered out was already reported as "present", so it is skipped here to avoid a
  // second entry.
  for (const auto& [key, e] : ours) {
    if (seen.count(key) == 0 && std::find(std::begin(kAssemblies), std::end(kAssemblies),
                                          key.first) != std::end(kAssemblies)) {
      bool skipped = false;
      for (const IlAssembly& a : il) {
        for (const IlType& t : a.types) {
          skipped = skipped || (a.name == key.first && t.full_name == key.second);
        }
      }
      if (!skipped) {
        differ(key.first, key.second, "element", "present", "unknown");
      }
    }
  }

  // Listed differences: one per line, the difference text, a tab and its reason.
  std::map<std::string, std::string> listed;
  std::ifstream in(fs::path(AW_TESTDATA_DIR) / "monodis_compiled_differences.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::size_t tab = line.find('\t');
    // A line without a tab is stored with an empty reason, which does not excuse the difference.
    listed[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  std::string unlisted;
  std::size_t count = 0;
  for (const std::string& f : found) {
    auto l = listed.find(f);
    if (l == listed.end() || l->second.empty()) {
      ++count;
      // The message shows at most 60 differences, but the count, on which the test's result
      // depends, includes the rest.
      if (count <= 60) {
        unlisted += "\n" + f;
      }
    }
  }
  std::printf("compared %zu declared types and %zu methods; %zu types left out by the code layer\n",
              seen.size(), methods, left_out);
  EXPECT_EQ(count, 0u) << "differences without a listed reason:" << unlisted;
  // A listed difference that no longer occurs is stale and goes from the list.
  std::set<std::string> occurring(found.begin(), found.end());
  for (const auto& [text, reason] : listed) {
    EXPECT_EQ(occurring.count(text), 1u) << "listed but not found: " << text;
  }
}

}  // namespace
}  // namespace aw::dotnet
