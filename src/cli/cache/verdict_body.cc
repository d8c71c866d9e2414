// The parallel reader of a kept evaluation's body.
//
// The body is one compact JSON object whose size lies almost all in three lists: the document's
// modules and its code layer's types and members. The marks of the text's shallow structure
// name those lists and cut them at their elements; each element is then read on its own, and
// the rest (the text with the three lists left empty) beside them. The pieces together are the
// text itself, so when each reads, the whole would have read the same.
#include "cli/cache/verdict_body.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cache/compact_marks.h"
#include "model/code_layer.h"
#include "model/module.h"
#include "model/record.h"

namespace aw::cli::cache {

namespace {

// The marks kept: those of the code layer's lists and elements, and of everything around.
constexpr int kMarkDepth = 4;
// Well inside the reader's nesting bound, so that an element read alone fails exactly when it
// would inside the whole.
constexpr int kMostDepth = 100;

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The lists read apart, each with its brackets' offsets and its elements.
enum class Role : std::uint8_t { kOther, kRoot, kDocument, kCode, kModules, kTypes, kMembers };

struct Frame {
  Role role = Role::kOther;
  std::size_t open = 0;
  std::size_t last = 0;   // the bracket or comma before the current member or element
  std::string_view key;   // an object's current key
  std::size_t colon = 0;  // where that key's colon is
};

struct List {
  std::optional<Span> brackets;  // the offsets of '[' and ']'
  std::vector<Span> elements;
};

struct Layout {
  List modules;
  List types;
  List members;
};

// The shallow structure of the text from its marks; none when anything is not as this program
// writes it.
std::optional<Layout> layout_of(std::string_view text,
                                const std::vector<std::vector<JsonMark>>& marks) {
  Layout out;
  std::vector<Frame> stack;
  bool root_closed = false;
  auto list_of = [&out](Role role) -> List* {
    switch (role) {
      case Role::kModules:
        return &out.modules;
      case Role::kTypes:
        return &out.types;
      case Role::kMembers:
        return &out.members;
      default:
        return nullptr;
    }
  };
  for (const std::vector<JsonMark>& block : marks) {
    for (const JsonMark& mark : block) {
      if (root_closed) {
        return std::nullopt;
      }
      if (mark.c == '{' || mark.c == '[') {
        Role role = Role::kOther;
        if (stack.empty()) {
          role = mark.c == '{' ? Role::kRoot : Role::kOther;
        } else {
          const Frame& parent = stack.back();
          const bool value_of_key = parent.colon != 0 && parent.colon + 1 == mark.at;
          if (value_of_key && parent.role == Role::kRoot && parent.key == "document" &&
              mark.c == '{') {
            role = Role::kDocument;
          } else if (value_of_key && parent.role == Role::kDocument && parent.key == "modules" &&
                     mark.c == '[') {
            role = Role::kModules;
          } else if (value_of_key && parent.role == Role::kDocument && parent.key == "code" &&
                     mark.c == '{') {
            role = Role::kCode;
          } else if (value_of_key && parent.role == Role::kCode && parent.key == "types" &&
                     mark.c == '[') {
            role = Role::kTypes;
          } else if (value_of_key && parent.role == Role::kCode && parent.key == "members" &&
                     mark.c == '[') {
            role = Role::kMembers;
          }
        }
        if (List* list = list_of(role)) {
          if (list->brackets) {
            return std::nullopt;  // given twice
          }
          list->brackets = Span{mark.at, 0};
        }
        stack.push_back(Frame{role, mark.at, mark.at, {}, 0});
      } else if (mark.c == '}' || mark.c == ']') {
        if (stack.empty()) {
          return std::nullopt;
        }
        Frame& frame = stack.back();
        if (List* list = list_of(frame.role)) {
          if (mark.at > frame.last + 1) {
            list->elements.push_back(Span{frame.last + 1, mark.at});
          } else if (!list->elements.empty()) {
            return std::nullopt;  // an empty element before the bracket
          }
          list->brackets->end = mark.at;
        }
        stack.pop_back();
        root_closed = stack.empty();
      } else if (mark.c == ',') {
        if (stack.empty()) {
          return std::nullopt;
        }
        Frame& frame = stack.back();
        if (List* list = list_of(frame.role)) {
          if (mark.at <= frame.last + 1) {
            return std::nullopt;
          }
          list->elements.push_back(Span{frame.last + 1, mark.at});
        }
        frame.last = mark.at;
        frame.colon = 0;
      } else if (mark.c == ':') {
        if (stack.empty()) {
          return std::nullopt;
        }
        Frame& frame = stack.back();
        if (frame.role == Role::kRoot || frame.role == Role::kDocument ||
            frame.role == Role::kCode) {
          // The key, quoted, right after the bracket or comma and right before the colon.
          std::size_t begin = frame.last + 1;
          if (mark.at < begin + 2 || text[begin] != '"' || text[mark.at - 1] != '"') {
            return std::nullopt;
          }
          std::string_view key = text.substr(begin + 1, mark.at - begin - 2);
          if (key.find('\\') != std::string_view::npos) {
            return std::nullopt;
          }
          frame.key = key;
        }
        frame.colon = mark.at;
      }
    }
  }
  if (!root_closed) {
    return std::nullopt;
  }
  return out;
}

// Reads each element alone on the pool; false when one does not read.
template <class T>
bool read_elements(std::string_view text, const List& list, std::vector<T>& out) {
  return read_pieces_on_pool(
      list.elements.size(),
      [&](std::size_t k) {
        const Span& s = list.elements[k];
        return text.substr(s.begin, s.end - s.begin);
      },
      out);
}

}  // namespace

std::optional<run::Verdict> read_verdict_body_in_parallel(std::string_view text, CodeLists code) {
  std::optional<std::vector<std::vector<JsonMark>>> marks =
      mark_compact_json(text, kMarkDepth, kMostDepth);
  if (!marks) {
    return std::nullopt;
  }
  std::optional<Layout> layout = layout_of(text, *marks);
  marks.reset();
  if (!layout) {
    return std::nullopt;
  }
  // The text with the three lists left empty.
  std::vector<Span> cut;
  for (const List* list : {&layout->modules, &layout->types, &layout->members}) {
    if (list->brackets) {
      cut.push_back(Span{list->brackets->begin + 1, list->brackets->end});
    }
  }
  std::sort(cut.begin(), cut.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string rest;
  std::size_t from = 0;
  for (const Span& s : cut) {
    rest.append(text.substr(from, s.begin - from));
    from = s.end;
  }
  rest.append(text.substr(from));

  std::vector<model::Module> modules;
  std::vector<model::TypeElement> types;
  std::vector<model::MemberElement> members;
  std::optional<Result<run::Verdict>> skeleton;
  std::atomic<bool> read{true};
  tbb::parallel_for(0, 4, [&](int part) {
    bool ok = true;
    switch (part) {
      case 0:
        skeleton = model::read_json_bytes<run::Verdict>(rest);
        break;
      case 1:
        ok = read_elements(text, layout->modules, modules);
        break;
      case 2:
        ok = code == CodeLists::kLeftUnread || read_elements(text, layout->types, types);
        break;
      default:
        ok = code == CodeLists::kLeftUnread || read_elements(text, layout->members, members);
        break;
    }
    if (!ok) {
      read.store(false, std::memory_order_relaxed);
    }
  });
  if (!read.load() || !skeleton || !*skeleton) {
    return std::nullopt;
  }
  run::Verdict verdict = std::move(**skeleton);
  model::GraphDocument& document = verdict.document;
  const bool code_lists = layout->types.brackets || layout->members.brackets;
  if (!document.modules.empty() || (code_lists && !document.code)) {
    return std::nullopt;
  }
  if (document.code && (!document.code->types.empty() || !document.code->members.empty())) {
    return std::nullopt;
  }
  document.modules = std::move(modules);
  if (document.code) {
    document.code->types = std::move(types);
    document.code->members = std::move(members);
  }
  return verdict;
}

Result<run::Verdict> read_verdict_body(std::string_view bytes, CodeLists code) {
  if (std::optional<run::Verdict> verdict = read_verdict_body_in_parallel(bytes, code)) {
    return std::move(*verdict);
  }
  return model::read_json_bytes<run::Verdict>(bytes);
}

}  // namespace aw::cli::cache
