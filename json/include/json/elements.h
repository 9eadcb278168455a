#pragma once

// The JSON element tree used by every IPC payload and JSON helper.
//
// Six kinds of element: Object (members kept in insertion order), Array,
// Number (always a double), String, Boolean and Null. UnknownElement holds
// any one of them and converts to the kind the caller asks for:
//   - the const conversions (and the const lookups of Object and Array)
//     throw json::Exception ("Bad cast", "Object member not found: <name>",
//     "Array out of bounds") when the element is not what was asked for;
//   - the non-const conversions replace an element of another kind with a
//     default element of the asked kind, and the non-const lookups insert
//     missing members and elements.
//
// Elements are values: copies are deep. Not thread-safe; an element tree
// belongs to one thread at a time.

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace json {

// Root of every failure of the JSON library (lookups, conversions, reading).
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class Object;
class Array;
class Null;
template <typename T>
class TrivialType_T;
using Number = TrivialType_T<double>;
using Boolean = TrivialType_T<bool>;
using String = TrivialType_T<std::string>;

// Visits one element; visiting a container does not descend into it.
class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void Visit(Array& array) = 0;
  virtual void Visit(Object& object) = 0;
  virtual void Visit(Number& number) = 0;
  virtual void Visit(String& string) = 0;
  virtual void Visit(Boolean& boolean) = 0;
  virtual void Visit(Null& null) = 0;
};

class ConstVisitor {
 public:
  virtual ~ConstVisitor() = default;
  virtual void Visit(const Array& array) = 0;
  virtual void Visit(const Object& object) = 0;
  virtual void Visit(const Number& number) = 0;
  virtual void Visit(const String& string) = 0;
  virtual void Visit(const Boolean& boolean) = 0;
  virtual void Visit(const Null& null) = 0;
};

// A scalar element: Number, String or Boolean.
template <typename T>
class TrivialType_T {
 public:
  TrivialType_T(const T& value = T()) : value_(value) {}  // NOLINT: implicit by design
  TrivialType_T(T&& value) : value_(std::move(value)) {}  // NOLINT: implicit by design

  operator T&() { return value_; }
  operator const T&() const { return value_; }
  T& Value() { return value_; }
  const T& Value() const { return value_; }

  bool operator==(const TrivialType_T& other) const { return value_ == other.value_; }

 private:
  T value_;
};

class Null {
 public:
  bool operator==(const Null&) const { return true; }
};

// Holds one element of any kind; a default-constructed one holds Null.
class UnknownElement {
 public:
  enum class Kind { kObject, kArray, kNumber, kString, kBoolean, kNull };

  UnknownElement();
  UnknownElement(const UnknownElement& other);
  UnknownElement(UnknownElement&& other) noexcept;
  UnknownElement(const Object& object);    // NOLINT: implicit by design
  UnknownElement(Object&& object);         // NOLINT
  UnknownElement(const Array& array);      // NOLINT
  UnknownElement(Array&& array);           // NOLINT
  UnknownElement(const Number& number);    // NOLINT
  UnknownElement(const Boolean& boolean);  // NOLINT
  UnknownElement(const String& string);    // NOLINT
  UnknownElement(String&& string);         // NOLINT
  UnknownElement(const Null& null);        // NOLINT
  ~UnknownElement();

  UnknownElement& operator=(const UnknownElement& other);
  UnknownElement& operator=(UnknownElement&& other) noexcept;

  Kind GetKind() const { return holder_->kind; }

  // Throw json::Exception("Bad cast") when the element is of another kind.
  operator const Object&() const { return CastTo<Object>(); }
  operator const Array&() const { return CastTo<Array>(); }
  operator const Number&() const { return CastTo<Number>(); }
  operator const Boolean&() const { return CastTo<Boolean>(); }
  operator const String&() const { return CastTo<String>(); }
  operator const Null&() const { return CastTo<Null>(); }

  // Replace an element of another kind with a default one of the asked kind.
  operator Object&() { return ConvertTo<Object>(); }
  operator Array&() { return ConvertTo<Array>(); }
  operator Number&() { return ConvertTo<Number>(); }
  operator Boolean&() { return ConvertTo<Boolean>(); }
  operator String&() { return ConvertTo<String>(); }
  operator Null&() { return ConvertTo<Null>(); }

  // Member and element lookup through the Object and Array conversions above.
  const UnknownElement& operator[](const std::string& name) const;
  UnknownElement& operator[](const std::string& name);
  const UnknownElement& operator[](const char* name) const { return (*this)[std::string(name)]; }
  UnknownElement& operator[](const char* name) { return (*this)[std::string(name)]; }
  const UnknownElement& operator[](std::size_t index) const;
  UnknownElement& operator[](std::size_t index);
  const UnknownElement& operator[](int index) const { return (*this)[CheckedIndex(index)]; }
  UnknownElement& operator[](int index) { return (*this)[CheckedIndex(index)]; }

  void Accept(ConstVisitor& visitor) const;
  void Accept(Visitor& visitor);

  bool operator==(const UnknownElement& other) const;

  template <typename T>
  const T& CastTo() const;
  template <typename T>
  T& ConvertTo();

 private:
  struct Holder {
    explicit Holder(Kind k) : kind(k) {}
    virtual ~Holder() = default;
    virtual std::unique_ptr<Holder> Clone() const = 0;
    Kind kind;
  };
  template <typename T>
  struct HolderT;

  template <typename T>
  static constexpr Kind KindOf();

  static std::size_t CheckedIndex(int index) {
    if (index < 0)
      throw Exception("Array out of bounds");
    return static_cast<std::size_t>(index);
  }

  std::unique_ptr<Holder> holder_;
};

// Members in insertion order. Lookup by name is linear: objects are small.
class Object {
 public:
  struct Member {
    Member(const std::string& name_in = std::string(),
           const UnknownElement& element_in = UnknownElement())
        : name(name_in), element(element_in) {}
    bool operator==(const Member& other) const {
      return name == other.name && element == other.element;
    }
    std::string name;
    UnknownElement element;
  };

  using Members = std::list<Member>;
  using iterator = Members::iterator;
  using const_iterator = Members::const_iterator;

  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  iterator Begin() { return members_.begin(); }
  iterator End() { return members_.end(); }
  const_iterator Begin() const { return members_.begin(); }
  const_iterator End() const { return members_.end(); }

  std::size_t Size() const { return members_.size(); }
  bool Empty() const { return members_.empty(); }

  iterator Find(const std::string& name) {
    for (auto it = members_.begin(); it != members_.end(); ++it) {
      if (it->name == name)
        return it;
    }
    return members_.end();
  }
  const_iterator Find(const std::string& name) const {
    for (auto it = members_.begin(); it != members_.end(); ++it) {
      if (it->name == name)
        return it;
    }
    return members_.end();
  }

  // Appends (or inserts before where); throws when the name is already there.
  iterator Insert(const Member& member) { return Insert(member, members_.end()); }
  iterator Insert(const Member& member, iterator where) {
    if (Find(member.name) != members_.end()) {
      throw Exception("Object member already exists: " + member.name);
    }
    return members_.insert(where, member);
  }
  iterator Erase(iterator where) { return members_.erase(where); }
  void Clear() { members_.clear(); }

  // Inserts a Null member at the end when the name is missing.
  UnknownElement& operator[](const std::string& name) {
    auto it = Find(name);
    if (it == members_.end())
      it = members_.insert(members_.end(), Member(name));
    return it->element;
  }
  // Throws json::Exception("Object member not found: <name>") when missing.
  const UnknownElement& operator[](const std::string& name) const {
    auto it = Find(name);
    if (it == members_.end())
      throw Exception("Object member not found: " + name);
    return it->element;
  }

  bool operator==(const Object& other) const { return members_ == other.members_; }

 private:
  Members members_;
};

class Array {
 public:
  using Elements = std::deque<UnknownElement>;
  using iterator = Elements::iterator;
  using const_iterator = Elements::const_iterator;

  iterator begin() { return elements_.begin(); }
  iterator end() { return elements_.end(); }
  const_iterator begin() const { return elements_.begin(); }
  const_iterator end() const { return elements_.end(); }
  iterator Begin() { return elements_.begin(); }
  iterator End() { return elements_.end(); }
  const_iterator Begin() const { return elements_.begin(); }
  const_iterator End() const { return elements_.end(); }

  std::size_t Size() const { return elements_.size(); }
  bool Empty() const { return elements_.empty(); }

  // Appends (or inserts before where).
  iterator Insert(const UnknownElement& element) {
    return elements_.insert(elements_.end(), element);
  }
  iterator Insert(const UnknownElement& element, iterator where) {
    return elements_.insert(where, element);
  }
  iterator Erase(iterator where) { return elements_.erase(where); }
  void Resize(std::size_t size) { elements_.resize(size); }
  void Clear() { elements_.clear(); }

  // Grows the array with Null elements up to the index.
  UnknownElement& operator[](std::size_t index) {
    if (index >= elements_.size())
      elements_.resize(index + 1);
    return elements_[index];
  }
  // Throws json::Exception("Array out of bounds") past the end.
  const UnknownElement& operator[](std::size_t index) const {
    if (index >= elements_.size())
      throw Exception("Array out of bounds");
    return elements_[index];
  }

  bool operator==(const Array& other) const { return elements_ == other.elements_; }

 private:
  Elements elements_;
};

// ---- UnknownElement, now that every kind is complete ----

template <typename T>
struct UnknownElement::HolderT : UnknownElement::Holder {
  explicit HolderT(const T& v) : Holder(KindOf<T>()), value(v) {}
  explicit HolderT(T&& v) : Holder(KindOf<T>()), value(std::move(v)) {}
  std::unique_ptr<Holder> Clone() const override { return std::make_unique<HolderT>(value); }
  T value;
};

template <typename T>
constexpr UnknownElement::Kind UnknownElement::KindOf() {
  if constexpr (std::is_same_v<T, Object>) {
    return Kind::kObject;
  } else if constexpr (std::is_same_v<T, Array>) {
    return Kind::kArray;
  } else if constexpr (std::is_same_v<T, Number>) {
    return Kind::kNumber;
  } else if constexpr (std::is_same_v<T, String>) {
    return Kind::kString;
  } else if constexpr (std::is_same_v<T, Boolean>) {
    return Kind::kBoolean;
  } else {
    static_assert(std::is_same_v<T, Null>, "not a JSON element type");
    return Kind::kNull;
  }
}

inline UnknownElement::UnknownElement() : holder_(std::make_unique<HolderT<Null>>(Null())) {}
inline UnknownElement::UnknownElement(const UnknownElement& other)
    : holder_(other.holder_->Clone()) {}
// A moved-from element holds Null, never nothing.
inline UnknownElement::UnknownElement(UnknownElement&& other) noexcept
    : holder_(std::move(other.holder_)) {
  other.holder_.reset(new HolderT<Null>(Null()));
}
inline UnknownElement::UnknownElement(const Object& object)
    : holder_(std::make_unique<HolderT<Object>>(object)) {}
inline UnknownElement::UnknownElement(Object&& object)
    : holder_(std::make_unique<HolderT<Object>>(std::move(object))) {}
inline UnknownElement::UnknownElement(const Array& array)
    : holder_(std::make_unique<HolderT<Array>>(array)) {}
inline UnknownElement::UnknownElement(Array&& array)
    : holder_(std::make_unique<HolderT<Array>>(std::move(array))) {}
inline UnknownElement::UnknownElement(const Number& number)
    : holder_(std::make_unique<HolderT<Number>>(number)) {}
inline UnknownElement::UnknownElement(const Boolean& boolean)
    : holder_(std::make_unique<HolderT<Boolean>>(boolean)) {}
inline UnknownElement::UnknownElement(const String& string)
    : holder_(std::make_unique<HolderT<String>>(string)) {}
inline UnknownElement::UnknownElement(String&& string)
    : holder_(std::make_unique<HolderT<String>>(std::move(string))) {}
inline UnknownElement::UnknownElement(const Null& null)
    : holder_(std::make_unique<HolderT<Null>>(null)) {}
inline UnknownElement::~UnknownElement() = default;

inline UnknownElement& UnknownElement::operator=(const UnknownElement& other) {
  // Clone first: other may live inside this element's own tree.
  if (this != &other)
    holder_ = other.holder_->Clone();
  return *this;
}
inline UnknownElement& UnknownElement::operator=(UnknownElement&& other) noexcept {
  if (this != &other) {
    std::unique_ptr<Holder> taken = std::move(other.holder_);
    other.holder_.reset(new HolderT<Null>(Null()));
    holder_ = std::move(taken);
  }
  return *this;
}

template <typename T>
const T& UnknownElement::CastTo() const {
  if (holder_->kind != KindOf<T>())
    throw Exception("Bad cast");
  return static_cast<const HolderT<T>&>(*holder_).value;
}

template <typename T>
T& UnknownElement::ConvertTo() {
  if (holder_->kind != KindOf<T>())
    holder_ = std::make_unique<HolderT<T>>(T());
  return static_cast<HolderT<T>&>(*holder_).value;
}

inline const UnknownElement& UnknownElement::operator[](const std::string& name) const {
  const Object& object = CastTo<Object>();
  return object[name];
}
inline UnknownElement& UnknownElement::operator[](const std::string& name) {
  Object& object = ConvertTo<Object>();
  return object[name];
}
inline const UnknownElement& UnknownElement::operator[](std::size_t index) const {
  const Array& array = CastTo<Array>();
  return array[index];
}
inline UnknownElement& UnknownElement::operator[](std::size_t index) {
  Array& array = ConvertTo<Array>();
  return array[index];
}

inline void UnknownElement::Accept(ConstVisitor& visitor) const {
  switch (holder_->kind) {
    case Kind::kObject:
      visitor.Visit(CastTo<Object>());
      break;
    case Kind::kArray:
      visitor.Visit(CastTo<Array>());
      break;
    case Kind::kNumber:
      visitor.Visit(CastTo<Number>());
      break;
    case Kind::kString:
      visitor.Visit(CastTo<String>());
      break;
    case Kind::kBoolean:
      visitor.Visit(CastTo<Boolean>());
      break;
    case Kind::kNull:
      visitor.Visit(CastTo<Null>());
      break;
  }
}

inline void UnknownElement::Accept(Visitor& visitor) {
  switch (holder_->kind) {
    case Kind::kObject:
      visitor.Visit(ConvertTo<Object>());
      break;
    case Kind::kArray:
      visitor.Visit(ConvertTo<Array>());
      break;
    case Kind::kNumber:
      visitor.Visit(ConvertTo<Number>());
      break;
    case Kind::kString:
      visitor.Visit(ConvertTo<String>());
      break;
    case Kind::kBoolean:
      visitor.Visit(ConvertTo<Boolean>());
      break;
    case Kind::kNull:
      visitor.Visit(ConvertTo<Null>());
      break;
  }
}

inline bool UnknownElement::operator==(const UnknownElement& other) const {
  if (holder_->kind != other.holder_->kind)
    return false;
  switch (holder_->kind) {
    case Kind::kObject:
      return CastTo<Object>() == other.CastTo<Object>();
    case Kind::kArray:
      return CastTo<Array>() == other.CastTo<Array>();
    case Kind::kNumber:
      return CastTo<Number>() == other.CastTo<Number>();
    case Kind::kString:
      return CastTo<String>() == other.CastTo<String>();
    case Kind::kBoolean:
      return CastTo<Boolean>() == other.CastTo<Boolean>();
    case Kind::kNull:
      return true;
  }
  return false;
}

}  // namespace json
