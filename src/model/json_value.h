// The in-memory JSON value: null, boolean, three number kinds, string, array and an object that
// keeps insertion order. A value is 16 bytes; strings of up to 14 bytes live inside it.
//
// Numbers keep their kind: a non-negative integer (unsigned 64-bit), a negative integer (signed
// 64-bit, always below 0) and a finite double are distinct, and equality is exact (1 != 1.0).
// An array may also be held as a step path (model/step_path.h): it reads as an array of
// {"name", "dependencyTypes"} objects, copies share its steps, and its elements are made only
// when something asks for them as an array.
// Copying is deep; moving is a 16-byte copy. Destruction, copying and comparison use explicit
// stacks, so a value nested arbitrarily deep never overflows the call stack. Threads may read
// one value at the same time; changing it needs the caller's own exclusion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace aw::model {

class JsonValue;
class JsonObject;
class StepPath;
struct JsonPathBox;
using JsonArray = std::vector<JsonValue>;

enum class JsonKind : std::uint8_t {
  kNull,
  kBool,
  kUnsigned,  // 0 to 18446744073709551615
  kSigned,    // -9223372036854775808 to -1
  kDouble,    // finite
  kString,
  kArray,
  kObject,
};

class JsonValue {
 public:
  JsonValue() noexcept { raw_.tag = kTagNull; }
  JsonValue(std::nullptr_t) noexcept : JsonValue() {}  // NOLINT(implicit)
  JsonValue(bool b) noexcept {                         // NOLINT(implicit)
    raw_.tag = kTagBool;
    raw_.u.b = b;
  }
  // Integers: a negative value becomes kSigned, any other kUnsigned.
  template <class I,
            std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                 !std::is_same_v<I, char>,
                             int> = 0>
  JsonValue(I i) noexcept {  // NOLINT(implicit)
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        raw_.tag = kTagSigned;
        raw_.u.i = static_cast<std::int64_t>(i);
        return;
      }
    }
    raw_.tag = kTagUnsigned;
    raw_.u.u = static_cast<std::uint64_t>(i);
  }
  // A double is kept as a floating-point number; a value that is not finite becomes null.
  JsonValue(double d) noexcept;                                        // NOLINT(implicit)
  JsonValue(std::string_view s);                                       // NOLINT(implicit)
  JsonValue(const char* s) : JsonValue(std::string_view(s)) {}         // NOLINT(implicit)
  JsonValue(const std::string& s) : JsonValue(std::string_view(s)) {}  // NOLINT(implicit)
  JsonValue(JsonArray array);                                          // NOLINT(implicit)
  JsonValue(JsonObject object);                                        // NOLINT(implicit)
  // An array held as the path's steps.
  explicit JsonValue(const StepPath& path);

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept : raw_(other.raw_) { other.raw_.tag = kTagNull; }
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept {
    if (this != &other) {
      release();
      raw_ = other.raw_;
      other.raw_.tag = kTagNull;
    }
    return *this;
  }
  ~JsonValue() {
    if (raw_.tag >= kTagLongString) {
      release();
    }
  }

  JsonKind kind() const noexcept {
    constexpr JsonKind kKinds[] = {JsonKind::kNull,   JsonKind::kBool,   JsonKind::kUnsigned,
                                   JsonKind::kSigned, JsonKind::kDouble, JsonKind::kString,
                                   JsonKind::kString, JsonKind::kArray,  JsonKind::kObject,
                                   JsonKind::kArray};
    return kKinds[raw_.tag];
  }
  bool is_null() const noexcept { return raw_.tag == kTagNull; }
  bool is_bool() const noexcept { return raw_.tag == kTagBool; }
  bool is_unsigned() const noexcept { return raw_.tag == kTagUnsigned; }
  bool is_signed() const noexcept { return raw_.tag == kTagSigned; }
  bool is_integer() const noexcept { return is_unsigned() || is_signed(); }
  bool is_double() const noexcept { return raw_.tag == kTagDouble; }
  bool is_number() const noexcept { return is_integer() || is_double(); }
  bool is_string() const noexcept {
    return raw_.tag == kTagShortString || raw_.tag == kTagLongString;
  }
  bool is_array() const noexcept { return raw_.tag == kTagArray || raw_.tag == kTagPath; }
  // The path an array is held as; nullptr for any other value (a plain array included).
  const StepPath* as_path() const noexcept;
  bool is_object() const noexcept { return raw_.tag == kTagObject; }

  // Accessors; calling one for another kind is a bug (checked). An array held as a path makes
  // its elements on the first as_array() (const; kept beside the path, safe across threads),
  // or becomes a plain array (non-const, take_array).
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_double() const;
  // Any number converted to the nearest double.
  double number_as_double() const;
  std::string_view as_string() const;
  const JsonArray& as_array() const;
  JsonArray& as_array();
  const JsonObject& as_object() const;
  JsonObject& as_object();

  // Moves the array or object out, leaving null behind.
  JsonArray take_array();
  JsonObject take_object();

  // Object member lookup; nullptr when this is not an object or has no such key.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);

  // Exact deep equality: kinds, numbers, strings, element order and member order.
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  friend bool operator==(const JsonObject& a, const JsonObject& b);
  friend class JsonObject;
  enum : std::uint8_t {
    kTagNull = 0,
    kTagBool,
    kTagUnsigned,
    kTagSigned,
    kTagDouble,
    kTagShortString,  // below kTagLongString: nothing to release
    kTagLongString,
    kTagArray,
    kTagObject,
    kTagPath,
  };
  static constexpr std::size_t kShortMax = 14;

  // A short string keeps its size in short_size and its bytes from offset 2 to 15.
  struct Raw {
    std::uint8_t tag;
    std::uint8_t short_size;
    std::uint8_t pad[2];
    std::uint32_t long_size;
    union {
      bool b;
      std::uint64_t u;
      std::int64_t i;
      double d;
      char* chars;
      JsonArray* array;
      JsonObject* object;
      JsonPathBox* path;
    } u;
  };
  static_assert(sizeof(Raw) == 16);

  void set_string(std::string_view s);
  void release() noexcept;
  // A path held here becomes a plain array.
  void unshare_path();
  static void copy_tree(JsonValue& dst, const JsonValue& src);
  const char* short_data() const noexcept { return reinterpret_cast<const char*>(&raw_) + 2; }
  char* short_data() noexcept { return reinterpret_cast<char*>(&raw_) + 2; }

  Raw raw_;
};
static_assert(sizeof(JsonValue) == 16);

// One member of an object: its key and its value.
class JsonMember {
 public:
  JsonMember(std::string_view key, JsonValue value) : key_(key), value_(std::move(value)) {}
  std::string_view key() const { return key_.as_string(); }
  const JsonValue& value() const { return value_; }
  JsonValue& value() { return value_; }

 private:
  friend class JsonObject;
  friend class JsonValue;
  JsonValue key_;  // always a string
  JsonValue value_;
};

// Members in insertion order with unique keys. Larger objects keep a hash index beside the
// members; the order never depends on it.
class JsonObject {
 public:
  JsonObject() = default;
  JsonObject(const JsonObject& other);
  JsonObject(JsonObject&&) noexcept = default;
  JsonObject& operator=(const JsonObject& other);
  JsonObject& operator=(JsonObject&&) noexcept = default;
  ~JsonObject();

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  void reserve(std::size_t n) { members_.reserve(n); }

  using iterator = std::vector<JsonMember>::iterator;
  using const_iterator = std::vector<JsonMember>::const_iterator;
  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  const JsonMember& at(std::size_t i) const { return members_[i]; }
  JsonMember& at(std::size_t i) { return members_[i]; }

  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // A new key is appended; an existing key keeps its place and takes the value, and the old
  // value is handed back.
  std::optional<JsonValue> insert(std::string_view key, JsonValue value);
  // The value under key, appended as null when the key is new.
  JsonValue& operator[](std::string_view key);
  // Appends without looking for the key; the caller guarantees that the key is new.
  void append_new(std::string_view key, JsonValue value);
  // Moves every member of source in by insert, in source's order.
  void extend(JsonObject source);
  // Removes the key by moving the last member into its place; nullopt when it is absent.
  std::optional<JsonValue> remove(std::string_view key);

  friend bool operator==(const JsonObject& a, const JsonObject& b);

  // Moves members [start, end) of a list into a new object and drops them from the list. A key
  // given more than once keeps its first place and takes its last value.
  static JsonObject adopt(std::vector<JsonMember>& members, std::size_t start);

 private:
  friend class JsonValue;
  std::ptrdiff_t index_of(std::string_view key) const;
  void index_member(std::size_t i);
  void rebuild_index();

  std::vector<JsonMember> members_;
  // Open addressing over member positions + 1; built once the object grows past a few members.
  std::unique_ptr<std::vector<std::uint32_t>> index_;
};

}  // namespace aw::model
