// The JSON value: storage, deep copy, comparison and release without recursion, and the object
// index.
#include "model/json_value.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/result.h"
#include "model/step_path.h"

namespace aw::model {

// A path held by a value, with the elements made the first time it is read as an array.
struct JsonPathBox {
  // The box takes its own copy of the path, so later changes to the caller's object do not reach
  // it.
  explicit JsonPathBox(const StepPath& p) : path(p) {}
  ~JsonPathBox() { delete array.load(std::memory_order_acquire); }
  StepPath path;
  // Null until the first array read, then owned by the box. It is mutable because that first read
  // happens through a const value, and atomic because several threads may be the first reader at
  // once.
  mutable std::atomic<JsonArray*> array{nullptr};

  const JsonArray& elements() const {
    JsonArray* made = array.load(std::memory_order_acquire);
    if (made != nullptr) {
      return *made;
    }
    // Built without a lock: racing threads may each build a list, but only the one whose exchange
    // succeeds publishes it, so every caller ends up with the same array.
    auto* fresh = new JsonArray(path.to_array());
    if (array.compare_exchange_strong(made, fresh, std::memory_order_acq_rel)) {
      return *fresh;
    }
    // The failed exchange has loaded the winner's pointer into made, so the local copy is dropped
    // and the published one returned.
    delete fresh;
    return *made;
  }
};

JsonValue::JsonValue(const StepPath& path) {
  raw_.tag = kTagPath;
  raw_.u.path = new JsonPathBox(path);
}

const StepPath* JsonValue::as_path() const noexcept {
  return raw_.tag == kTagPath ? &raw_.u.path->path : nullptr;
}

// Turns a path value into a plain array in place. Afterwards any pointer obtained from as_path()
// dangles, while references to elements that were already made stay good, because the same array
// object is kept.
void JsonValue::unshare_path() {
  if (raw_.tag != kTagPath) {
    return;
  }
  JsonPathBox* box = raw_.u.path;
  // Taking the pointer out leaves null in the box, so deleting the box below does not free the
  // array that this value is about to own.
  JsonArray* made = box->array.exchange(nullptr, std::memory_order_acq_rel);
  if (made == nullptr) {
    made = new JsonArray(box->path.to_array());
  }
  delete box;
  raw_.tag = kTagArray;
  raw_.u.array = made;
}

JsonValue::JsonValue(double d) noexcept {
  if (std::isfinite(d)) {
    raw_.tag = kTagDouble;
    raw_.u.d = d;
  } else {
    raw_.tag = kTagNull;
  }
}

JsonValue::JsonValue(std::string_view s) {
  set_string(s);
}

JsonValue::JsonValue(JsonArray array) {
  raw_.tag = kTagArray;
  raw_.u.array = new JsonArray(std::move(array));
}

JsonValue::JsonValue(JsonObject object) {
  raw_.tag = kTagObject;
  raw_.u.object = new JsonObject(std::move(object));
}

// Overwrites raw_ without releasing it, so the value must own nothing on entry. A string of 14
// bytes is stored inline from offset 2 to 15; one of 15 bytes gets its own allocation, with no
// terminating zero.
void JsonValue::set_string(std::string_view s) {
  if (s.size() <= kShortMax) {
    raw_.tag = kTagShortString;
    raw_.short_size = static_cast<std::uint8_t>(s.size());
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!s.empty()) {
      std::memcpy(short_data(), s.data(), s.size());
    }
    return;
  }
  // The length is kept in 32 bits, so a longer string would be cut by the cast below.
  AW_CHECK(s.size() <= UINT32_MAX);
  char* chars = new char[s.size()];
  std::memcpy(chars, s.data(), s.size());
  raw_.tag = kTagLongString;
  raw_.long_size = static_cast<std::uint32_t>(s.size());
  raw_.u.chars = chars;
}

JsonValue::JsonValue(const JsonValue& other) {
  // copy_tree expects a destination that owns nothing, and raw_ has no initial value of its own.
  raw_.tag = kTagNull;
  copy_tree(*this, other);
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) {
    // The full copy is made before the old content is released. That keeps this value unchanged if
    // an allocation throws, and lets other be an element nested inside this value.
    JsonValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

namespace {
bool is_container_tag(std::uint8_t tag) {
  // 7 is the number of kTagArray, with object and path after it. The literal must follow the
  // private tag enum if its order changes.
  return tag >= 7;
}
}  // namespace

// Frees whatever the value owns and leaves it null, so a second call or the destructor finds
// nothing to free.
void JsonValue::release() noexcept {
  if (raw_.tag == kTagLongString) {
    delete[] raw_.u.chars;
    raw_.tag = kTagNull;
    return;
  }
  if (!is_container_tag(raw_.tag)) {
    raw_.tag = kTagNull;
    return;
  }
  // Nested containers are detached onto a work list before their parent is freed, so freeing
  // a deep tree never recurses.
  std::vector<JsonValue> work;
  auto detach_and_free = [&work](JsonValue& v) {
    if (v.raw_.tag == kTagPath) {
      delete v.raw_.u.path;
      v.raw_.tag = kTagNull;
    } else if (v.raw_.tag == kTagArray) {
      JsonArray* a = v.raw_.u.array;
      for (JsonValue& e : *a) {
        if (is_container_tag(e.raw_.tag)) {
          // The move leaves null in the element, so deleting the array does not descend into it.
          // Long strings stay behind, since freeing them involves no nesting.
          work.push_back(std::move(e));
        }
      }
      // The tag is cleared so that the destructor of v, which runs at the end of each loop round,
      // does not free the array again.
      v.raw_.tag = kTagNull;
      delete a;
    } else {
      JsonObject* o = v.raw_.u.object;
      for (JsonMember& m : o->members_) {
        if (is_container_tag(m.value_.raw_.tag)) {
          work.push_back(std::move(m.value_));
        }
      }
      v.raw_.tag = kTagNull;
      delete o;
    }
  };
  detach_and_free(*this);
  while (!work.empty()) {
    // The value is moved out of the list first, because detaching its children pushes to the same
    // list and may reallocate it.
    JsonValue v = std::move(work.back());
    work.pop_back();
    detach_and_free(v);
  }
}

// Copies src into dst, which must own nothing. Each round fills one node and queues its children
// as pairs of pointers, so depth costs list space rather than call stack.
void JsonValue::copy_tree(JsonValue& dst, const JsonValue& src) {
  struct Pending {
    JsonValue* dst;
    const JsonValue* src;
  };
  std::vector<Pending> work;
  work.push_back({&dst, &src});
  while (!work.empty()) {
    Pending p = work.back();
    work.pop_back();
    const Raw& s = p.src->raw_;
    switch (s.tag) {
      case kTagLongString:
        p.dst->set_string(p.src->as_string());
        break;
      case kTagArray: {
        // The array gets its full size, all nulls, at once. It never grows afterwards, so the
        // element pointers queued below stay valid.
        auto* a = new JsonArray(s.u.array->size());
        p.dst->raw_.tag = kTagArray;
        p.dst->raw_.u.array = a;
        for (std::size_t i = 0; i < a->size(); ++i) {
          work.push_back({&(*a)[i], &(*s.u.array)[i]});
        }
        break;
      }
      case kTagPath:
        p.dst->raw_.tag = kTagPath;
        // Only the path is copied; elements already made for the source are not, and the copy
        // makes its own when read as an array.
        p.dst->raw_.u.path = new JsonPathBox(s.u.path->path);
        break;
      case kTagObject: {
        auto* o = new JsonObject();
        p.dst->raw_.tag = kTagObject;
        p.dst->raw_.u.object = o;
        const JsonObject& so = *s.u.object;
        o->members_.reserve(so.members_.size());
        for (const JsonMember& m : so.members_) {
          // Every member is placed with a null value before any pointer to a value is queued, so
          // no reallocation can invalidate one.
          o->members_.emplace_back(m.key(), JsonValue());
        }
        for (std::size_t i = 0; i < so.members_.size(); ++i) {
          work.push_back({&o->members_[i].value_, &so.members_[i].value_});
        }
        if (so.index_) {
          // The index depends on keys and positions alone, so it can be built while the values are
          // still null.
          o->rebuild_index();
        }
        break;
      }
      default:
        // Null, booleans, numbers and short strings lie wholly within the 16 bytes, so a plain
        // copy is enough.
        p.dst->raw_ = s;
        break;
    }
  }
}

bool JsonValue::as_bool() const {
  AW_CHECK(is_bool());
  return raw_.u.b;
}
std::uint64_t JsonValue::as_unsigned() const {
  AW_CHECK(is_unsigned());
  return raw_.u.u;
}
std::int64_t JsonValue::as_signed() const {
  AW_CHECK(is_signed());
  return raw_.u.i;
}
double JsonValue::as_double() const {
  AW_CHECK(is_double());
  return raw_.u.d;
}
double JsonValue::number_as_double() const {
  switch (raw_.tag) {
    case kTagUnsigned:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(raw_.u.u);
    case kTagSigned:
      return static_cast<double>(raw_.u.i);
    case kTagDouble:
      return raw_.u.d;
    default:
      AW_CHECK(false && "not a number");
      return 0;
  }
}
std::string_view JsonValue::as_string() const {
  if (raw_.tag == kTagShortString) {
    // The view points into this value itself, so moving the value, for example when a vector
    // holding it reallocates, invalidates the view even though the string lives on.
    return {short_data(), raw_.short_size};
  }
  AW_CHECK(raw_.tag == kTagLongString);
  return {raw_.u.chars, raw_.long_size};
}
const JsonArray& JsonValue::as_array() const {
  AW_CHECK(is_array());
  if (raw_.tag == kTagPath) {
    return raw_.u.path->elements();
  }
  return *raw_.u.array;
}
JsonArray& JsonValue::as_array() {
  AW_CHECK(is_array());
  unshare_path();
  return *raw_.u.array;
}
const JsonObject& JsonValue::as_object() const {
  AW_CHECK(is_object());
  return *raw_.u.object;
}
JsonObject& JsonValue::as_object() {
  AW_CHECK(is_object());
  return *raw_.u.object;
}
JsonArray JsonValue::take_array() {
  // The non-const accessor first turns a path into a plain array. The move empties that array, and
  // release() then frees the shell and sets null.
  JsonArray out = std::move(as_array());
  release();
  return out;
}
JsonObject JsonValue::take_object() {
  JsonObject out = std::move(as_object());
  release();
  return out;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  return is_object() ? raw_.u.object->find(key) : nullptr;
}
JsonValue* JsonValue::find(std::string_view key) {
  return is_object() ? raw_.u.object->find(key) : nullptr;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  std::vector<std::pair<const JsonValue*, const JsonValue*>> work;
  work.emplace_back(&a, &b);
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind()) {
      return false;
    }
    switch (x->kind()) {
      case JsonKind::kNull:
        break;
      case JsonKind::kBool:
        if (x->raw_.u.b != y->raw_.u.b) {
          return false;
        }
        break;
      case JsonKind::kUnsigned:
      case JsonKind::kSigned:
        // The kinds already match, so comparing the shared 64 bits is exact for signed numbers
        // too.
        if (x->raw_.u.u != y->raw_.u.u) {
          return false;
        }
        break;
      case JsonKind::kDouble:
        // The sign check keeps 0.0 and -0.0 apart, which == alone treats as equal.
        if (!(x->raw_.u.d == y->raw_.u.d) ||
            std::signbit(x->raw_.u.d) != std::signbit(y->raw_.u.d)) {
          return false;
        }
        break;
      case JsonKind::kString:
        if (x->as_string() != y->as_string()) {
          return false;
        }
        break;
      case JsonKind::kArray: {
        const StepPath* xp = x->as_path();
        const StepPath* yp = y->as_path();
        // Two paths are compared by their steps without making elements. If just one side is a
        // path, as_array() below makes its elements and the arrays are compared item by item.
        if (xp != nullptr && yp != nullptr) {
          if (!(*xp == *yp)) {
            return false;
          }
          break;
        }
        const JsonArray& xa = x->as_array();
        const JsonArray& ya = y->as_array();
        if (xa.size() != ya.size()) {
          return false;
        }
        for (std::size_t i = 0; i < xa.size(); ++i) {
          work.emplace_back(&xa[i], &ya[i]);
        }
        break;
      }
      case JsonKind::kObject: {
        const JsonObject& xo = *x->raw_.u.object;
        const JsonObject& yo = *y->raw_.u.object;
        if (xo.size() != yo.size()) {
          return false;
        }
        for (std::size_t i = 0; i < xo.size(); ++i) {
          // Keys are compared by position, so objects with the same members in a different order
          // are unequal.
          if (xo.at(i).key() != yo.at(i).key()) {
            return false;
          }
          work.emplace_back(&xo.at(i).value(), &yo.at(i).value());
        }
        break;
      }
    }
  }
  return true;
}

// ---- JsonObject

namespace {
// Objects of up to 24 members are searched linearly; the 25th member brings the index.
constexpr std::size_t kIndexThreshold = 24;
std::size_t hash_key(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}
}  // namespace

JsonObject::~JsonObject() = default;

JsonObject::JsonObject(const JsonObject& other) : members_(other.members_) {
  if (other.index_) {
    rebuild_index();
  }
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) {
    JsonObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Returns the member's position, or -1 if the key is absent.
std::ptrdiff_t JsonObject::index_of(std::string_view key) const {
  if (index_) {
    const std::vector<std::uint32_t>& slots = *index_;
    // The slot count is a power of two, so the mask replaces a modulo. At least half the slots are
    // empty, which guarantees that the probe loop ends.
    std::size_t mask = slots.size() - 1;
    for (std::size_t h = hash_key(key) & mask;; h = (h + 1) & mask) {
      std::uint32_t s = slots[h];
      if (s == 0) {
        return -1;
      }
      if (members_[s - 1].key() == key) {
        return static_cast<std::ptrdiff_t>(s - 1);
      }
    }
  }
  // The keys of small objects are compared in place: the size first, then the bytes.
  const std::size_t n = key.size();
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const JsonValue::Raw& raw = members_[i].key_.raw_;
    const bool is_short = raw.tag == JsonValue::kTagShortString;
    const std::size_t size = is_short ? raw.short_size : raw.long_size;
    if (size != n) {
      continue;
    }
    const char* data = is_short ? members_[i].key_.short_data() : raw.u.chars;
    // The n == 0 test comes first because an empty key has no first byte to read.
    if (n == 0 || (data[0] == key[0] && std::memcmp(data, key.data(), n) == 0)) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

// Records member i in the first free slot from its hash. Position + 1 is stored because 0 marks an
// empty slot. It does not look for an equal key, so keys must already be unique.
void JsonObject::index_member(std::size_t i) {
  std::vector<std::uint32_t>& slots = *index_;
  std::size_t mask = slots.size() - 1;
  std::size_t h = hash_key(members_[i].key()) & mask;
  while (slots[h] != 0) {
    h = (h + 1) & mask;
  }
  slots[h] = static_cast<std::uint32_t>(i + 1);
}

void JsonObject::rebuild_index() {
  if (members_.size() <= kIndexThreshold) {
    index_.reset();
    return;
  }
  std::size_t n = 16;
  // Keeps the table at most half full: 25 members need 50 slots, so n goes 16, 32, 64.
  while (n < members_.size() * 2) {
    n *= 2;
  }
  if (!index_) {
    index_ = std::make_unique<std::vector<std::uint32_t>>();
  }
  index_->assign(n, 0);
  for (std::size_t i = 0; i < members_.size(); ++i) {
    index_member(i);
  }
}

const JsonValue* JsonObject::find(std::string_view key) const {
  std::ptrdiff_t i = index_of(key);
  return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].value_;
}

JsonValue* JsonObject::find(std::string_view key) {
  std::ptrdiff_t i = index_of(key);
  return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].value_;
}

void JsonObject::append_new(std::string_view key, JsonValue value) {
  members_.emplace_back(key, std::move(value));
  if (index_) {
    // A table of 64 slots serves up to 32 members; the 33rd makes 66 > 64 and the rebuild moves to
    // 128.
    if (members_.size() * 2 > index_->size()) {
      rebuild_index();
    } else {
      index_member(members_.size() - 1);
    }
  } else if (members_.size() > kIndexThreshold) {
    rebuild_index();
  }
}

std::optional<JsonValue> JsonObject::insert(std::string_view key, JsonValue value) {
  std::ptrdiff_t i = index_of(key);
  if (i >= 0) {
    JsonValue& slot = members_[static_cast<std::size_t>(i)].value_;
    // The old value is moved out before the slot is overwritten. The member's position does not
    // change, so the index needs no update.
    std::optional<JsonValue> old(std::move(slot));
    slot = std::move(value);
    return old;
  }
  append_new(key, std::move(value));
  return std::nullopt;
}

JsonValue& JsonObject::operator[](std::string_view key) {
  std::ptrdiff_t i = index_of(key);
  if (i >= 0) {
    return members_[static_cast<std::size_t>(i)].value_;
  }
  append_new(key, JsonValue());
  // The reference lasts only until the member list next reallocates, so a later append may
  // invalidate it.
  return members_.back().value_;
}

void JsonObject::extend(JsonObject source) {
  for (JsonMember& m : source.members_) {
    insert(m.key(), std::move(m.value_));
  }
}

std::optional<JsonValue> JsonObject::remove(std::string_view key) {
  std::ptrdiff_t i = index_of(key);
  if (i < 0) {
    return std::nullopt;
  }
  auto pos = static_cast<std::size_t>(i);
  std::optional<JsonValue> old(std::move(members_[pos].value_));
  // Removing b from a, b, c, d gives a, d, c. The last member itself is just popped, which avoids
  // moving it onto itself.
  if (pos + 1 != members_.size()) {
    members_[pos] = std::move(members_.back());
  }
  members_.pop_back();
  if (index_) {
    // Clearing a single slot would cut probe chains that run through it, and the moved member has
    // a new position, so the whole index is redone. It is dropped once 24 members remain.
    rebuild_index();
  }
  return old;
}

// start must not exceed members.size(), or the count below wraps around. For a:1, b:2, a:3 the
// result is a:3, b:2.
JsonObject JsonObject::adopt(std::vector<JsonMember>& members, std::size_t start) {
  JsonObject o;
  auto first = members.begin() + static_cast<std::ptrdiff_t>(start);
  std::size_t n = members.size() - start;
  o.members_.reserve(n);
  if (n <= kIndexThreshold) {
    for (auto it = first; it != members.end(); ++it) {
      std::ptrdiff_t seen = o.index_of(it->key());
      if (seen >= 0) {
        o.members_[static_cast<std::size_t>(seen)].value_ = std::move(it->value_);
      } else {
        // Moving the whole member reuses its key without copying the string. Skipping append_new
        // is fine here, as at most 24 members can arrive and no index is needed.
        o.members_.push_back(std::move(*it));
      }
    }
  } else {
    for (auto it = first; it != members.end(); ++it) {
      // insert copies each key but builds the index on the way, so finding duplicates in a long
      // list does not take quadratic time.
      o.insert(it->key(), std::move(it->value_));
    }
  }
  // Drops the moved-from members and any keys left behind; members before start are untouched.
  members.erase(first, members.end());
  return o;
}

bool operator==(const JsonObject& a, const JsonObject& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.members_[i].key() != b.members_[i].key() ||
        !(a.members_[i].value() == b.members_[i].value())) {
      return false;
    }
  }
  return true;
}

}  // namespace aw::model
