#pragma once

#include <istream>
#include <map>
#include <ostream>
#include <string>

namespace tavik::core {

// The system's settings document: named groups of string key/value pairs,
// with the INI dialect below and typed access.
//
// Groups and keys are held sorted by std::string comparison (byte order; a
// prefix before its extensions); insertion order is not kept, and iteration,
// saving and merging run in that order. Names are case-sensitive. Keys found
// before any header belong to the group kGlobal.
//
// Dialect: one line per entry; a line is classified by its first character
// alone: '#' or ';' starts a comment; '[' a header "[name]" (text after ']' is
// ignored, a '[' line without ']' changes nothing); an ASCII letter or digit,
// '/', '\\' or '.' a "key = value" line (key and value trimmed; the value may
// hold '='); anything else, a leading space included, is ignored. A group is
// created by its first key, so empty groups cannot be loaded.
//
// Failures throw tavik::osa::Exception. The "OrDefault" getters never throw
// for a missing or malformed value.
//
// No lock: concurrent reads of an unchanging file are safe; changes need the
// caller's locking.
class IniFile {
 public:
  // One group: key -> value.
  using Group = std::map<std::string, std::string>;
  using Groups = std::map<std::string, Group>;
  using iterator = Groups::iterator;
  using const_iterator = Groups::const_iterator;

  // The group of the keys found before any header.
  static constexpr const char* kGlobal = "__GLOBAL__";

  IniFile();
  // Loads the file; throws when it cannot be opened.
  explicit IniFile(const char* path);
  IniFile(const IniFile&);
  IniFile& operator=(const IniFile&);
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;
  virtual ~IniFile();

  // True when a key written as "key = value" reads back as that same key: not
  // empty, starting with a key character, without '=', line breaks or
  // surrounding white space. Other keys are dropped, changed or read as a
  // header (a key "[secure]a") by the reader.
  static bool IsValidKey(const std::string& key);
  // True when "[name]" reads back as that group: no ']' and no line break.
  static bool IsValidGroupName(const std::string& name);

  // Adds the file's groups and values; values with the same group and key are
  // replaced. Throws "Couldn't open file <path> for reading".
  void Load(const char* path);
  void LoadFromStream(std::istream& in);
  void LoadFromString(const std::string& text);

  // Replaces the file at `path` with SaveToStream's text as one step: the text
  // goes to a temporary file beside it, which is synced and renamed over the
  // path, so a crash or power loss leaves either the old or the new file. An
  // existing file's permissions and owner are kept. Throws when the file
  // cannot be written; the old file then stays as it was.
  void Save(const char* path) const;
  // kGlobal first without a header, then every other group as "[name]";
  // "key = value" lines; an empty line after each group.
  void SaveToStream(std::ostream& out) const;
  std::string SaveToString() const;
  // One group block with its header (also for kGlobal); nothing when missing.
  void SaveGroupToStream(std::ostream& out, const std::string& group) const;

  // Creates the group when missing.
  Group& operator[](const std::string& group);
  // Throws "no group <group> exists in IniFile" when missing.
  const Group& operator[](const std::string& group) const;
  bool HasGroup(const std::string& group) const;
  void RemoveGroup(const std::string& group);
  void RemoveGroup(iterator group);
  void Clear();
  iterator begin() { return groups_.begin(); }
  iterator end() { return groups_.end(); }
  const_iterator begin() const { return groups_.begin(); }
  const_iterator end() const { return groups_.end(); }

  // Writes the names of the groups below `prefix` (normally ending in '/'),
  // each once: the next level of the hierarchy, or with `full_names` the name
  // up to that level; with `direct_only` only groups directly below the prefix
  // count, not children that exist only through deeper groups.
  template <class OutputIterator>
  void GetSubgroupNames(const std::string& prefix, OutputIterator out, bool full_names = false,
                        bool direct_only = false) const {
    std::string last;
    for (auto it = groups_.lower_bound(prefix);
         it != groups_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      const std::string& name = it->first;
      const std::string::size_type slash = name.find('/', prefix.size());
      if (direct_only && slash != std::string::npos) {
        continue;
      }
      const std::string::size_type start = full_names ? 0 : prefix.size();
      std::string piece =
          name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (piece != last) {
        *out++ = piece;
        last = std::move(piece);
      }
    }
  }

  // The text after the last '#' of an indexed group name (Events/Source#3).
  static std::string GetGroupIndexStr(const std::string& group);
  // That text as an int; throws when there is no '#' or it is not a number.
  static int GetGroupIndex(const std::string& group);

  bool HasValue(const std::string& group, const std::string& key) const;
  // In kGlobal.
  bool HasValue(const std::string& key) const;
  // Throws "no group ..." or "no value <key> exists in group <group>".
  const std::string& GetValue(const std::string& group, const std::string& key) const;
  bool TryGetValue(std::string& out, const std::string& group, const std::string& key) const;
  // A reference to an empty string, or to `def`, when missing.
  const std::string& GetValueOrDefault(const std::string& group, const std::string& key) const;
  const std::string& GetValueOrDefault(const std::string& group, const std::string& key,
                                       const std::string& def) const;
  // Throw as GetValue, and "value <key> in group <group> must be a valid
  // integer/double/boolean" for text that does not parse.
  int GetInt(const std::string& group, const std::string& key) const;
  double GetDouble(const std::string& group, const std::string& key) const;
  bool GetBool(const std::string& group, const std::string& key) const;
  int GetIntOrDefault(const std::string& group, const std::string& key, int def) const;
  double GetDoubleOrDefault(const std::string& group, const std::string& key, double def) const;
  bool GetBoolOrDefault(const std::string& group, const std::string& key, bool def) const;

  // The same family on one group.
  static bool GroupHasValue(const Group& group, const std::string& key);
  static const std::string& GetValueFromGroup(const Group& group, const std::string& key);
  static bool TryGetValueFromGroup(std::string& out, const Group& group, const std::string& key);
  static int GetIntFromGroup(const Group& group, const std::string& key);
  static double GetDoubleFromGroup(const Group& group, const std::string& key);
  static bool GetBoolFromGroup(const Group& group, const std::string& key);
  static int GetIntOrDefaultFromGroup(const Group& group, const std::string& key, int def);
  static double GetDoubleOrDefaultFromGroup(const Group& group, const std::string& key, double def);
  static bool GetBoolOrDefaultFromGroup(const Group& group, const std::string& key, bool def);

  // Create the group and key as needed. Numbers are written in decimal,
  // doubles as %.16g, booleans as "true"/"false".
  void SetValue(const std::string& group, const std::string& key, const std::string& value);
  void SetInt(const std::string& group, const std::string& key, int value);
  void SetDouble(const std::string& group, const std::string& key, double value);
  void SetBool(const std::string& group, const std::string& key, bool value);
  static void SetIntToGroup(Group& group, const std::string& key, int value);
  static void SetDoubleToGroup(Group& group, const std::string& key, double value);
  static void SetBoolToGroup(Group& group, const std::string& key, bool value);

  // Sets every key of `source` in `target`; keys only in `target` stay.
  static void MergeGroups(Group& target, const Group& source);
  // MergeGroups into the named group; an empty source creates nothing.
  void MergeGroup(const std::string& group, const Group& source);
  // The named group becomes a copy of `source`.
  void OverwriteGroup(const std::string& group, const Group& source);
  // Every group of `other` (created here also when empty) merged in.
  void MergeSettings(const IniFile& other);
  // One group of `other`, when it has it.
  void MergeSettings(const IniFile& other, const std::string& group);
  // Whether every group of `other` exists here and every key of it exists
  // here with a byte-equal value.
  bool ContainsSettings(const IniFile& other) const;

  // Value lists: groups whose generated keys sort in the order of appending.
  void ValueListAppend(const std::string& group, const std::string& value);
  bool ValueListContains(const std::string& group, const std::string& value) const;
  // Appends only a value not yet in the list; returns whether it did.
  bool ValueListAppendUnique(const std::string& group, const std::string& value);
  // The key after `key` in base 62 ("0"-"9", "A"-"Z", "a"-"z"): 9 -> A,
  // az -> b0; a key of only 'z' (or empty, or holding other characters) grows
  // by appended zeros: z -> z00, zz -> zz00, zzz -> zzz000, "" -> 0.
  static void GetNextKeyName(std::string& key);

 private:
  Groups groups_;
  // Returned by reference for missing values; never changed.
  std::string empty_;
};

}  // namespace tavik::core
