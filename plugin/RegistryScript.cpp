/*
 * Parses a registry script into a tree of keys and values, then applies it to a classes root by
 * either creating keys and writing values or deleting them. ScriptReader tokenizes the text and
 * builds ScriptKey trees, making replacements as it reads names and texts. Reading finishes before
 * any registry call, so a script rejected while reading changes nothing. Register walks each tree
 * parents first and stops at the first failure. Unregister walks the same tree, attempts every
 * key, and reports whether all of them ended up absent.
 */
#include "plugin/RegistryScript.h"

#include <cctype>
#include <memory>
#include <vector>

#include "Util/CodePage.h"
#include "Util/RegistryValue.h"

namespace lumo_jump {

namespace {

struct ScriptValue {
  std::wstring name;  // empty: the key's default value
  bool is_dword = false;
  std::wstring text;
  DWORD number = 0;
};

// A key of the script with its values and child keys; no_remove and force_remove come from the
// NoRemove or ForceRemove marker written before its name.
struct ScriptKey {
  std::wstring name;
  bool no_remove = false;
  bool force_remove = false;
  std::vector<ScriptValue> values;
  std::vector<ScriptKey> keys;
};

// Reads the script into a tree of keys; false on anything it does not know.
class ScriptReader {
 public:
  ScriptReader(const std::string& text, const std::map<std::wstring, std::wstring>& replacements)
      : text_(text), replacements_(replacements) {}

  // An empty or all-whitespace script yields no roots and returns true, so a caller that needs
  // content must check for it first. Several HKCR blocks are allowed, and the children of each are
  // added to one list, since the block itself names the root rather than a key.
  bool ReadRoots(std::vector<ScriptKey>* roots) {
    for (;;) {
      std::string token;
      if (!Next(&token)) return true;  // the end
      if (token != "HKCR" && token != "HKEY_CLASSES_ROOT") return false;
      ScriptKey root;
      if (!Next(&token) || token != "{" || !ReadBody(&root)) return false;
      for (ScriptKey& key : root.keys) roots->push_back(std::move(key));
    }
  }

 private:
  // The keys and values up to the closing brace.
  bool ReadBody(ScriptKey* key) {
    for (;;) {
      std::string token;
      if (!Next(&token)) return false;
      if (token == "}") return true;
      if (token == "val") {
        ScriptValue value;
        std::string name;
        // A value needs a name, then =, then a typed datum. The name may be quoted, and a quoted
        // '' gives an empty name, which WriteValue writes as the key's default value.
        if (!Next(&name) || !Text(name, &value.name) || !Next(&token) || token != "=" || !ReadTyped(&value)) {
          return false;
        }
        key->values.push_back(std::move(value));
        continue;
      }
      ScriptKey child;
      if (token == "NoRemove" || token == "ForceRemove") {
        (token == "NoRemove" ? child.no_remove : child.force_remove) = true;
        if (!Next(&token)) return false;
      }
      // A key name must be a bare word or quoted text and must not be empty. A key literally named
      // val has to be quoted, since the bare word starts a value.
      if (token == "{" || token == "}" || token == "=" || !Text(token, &child.name) || child.name.empty()) return false;
      if (!Peek(&token)) return false;
      // A key may carry both a default value and a body, in that order, as in Forced = s 'new' {
      // ... }.
      if (token == "=") {
        Next(&token);
        ScriptValue value;
        if (!ReadTyped(&value)) return false;
        child.values.push_back(std::move(value));
        if (!Peek(&token)) return false;
      }
      if (token == "{") {
        Next(&token);
        if (!ReadBody(&child)) return false;
      }
      key->keys.push_back(std::move(child));
    }
  }

  // "s 'text'" or "d 'number'".
  bool ReadTyped(ScriptValue* value) {
    std::string type, data;
    if (!Next(&type) || !Next(&data)) return false;
    std::wstring text;
    if (!Text(data, &text)) return false;
    if (type == "s") {
      value->text = text;
      return true;
    }
    // An empty number is rejected here because wcstoul would read it as 0 and leave end on the
    // terminator.
    if (type != "d" || text.empty()) return false;
    wchar_t* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-0 octal, so '42' and '0x2A' both give 42, while
    // 'many' leaves end on the m and fails.
    value->number = static_cast<DWORD>(wcstoul(text.c_str(), &end, 0));
    value->is_dword = true;
    return *end == L'\0';
  }

  // A token's text: a quoted one without its quotes, with its replacements made.
  bool Text(const std::string& token, std::wstring* text) {
    std::string raw = token;
    // Next only returns a quoted token with both of its quotes, so dropping the first and last
    // characters leaves its text, with any doubled quote already reduced to one.
    if (!raw.empty() && raw[0] == '\'') raw = raw.substr(1, raw.size() - 2);
    const std::wstring wide = UTF8ToWide(raw);
    text->clear();
    for (size_t i = 0; i < wide.size(); ++i) {
      if (wide[i] != L'%') {
        text->push_back(wide[i]);
        continue;
      }
      const size_t end = wide.find(L'%', i + 1);
      if (end == std::wstring::npos) return false;
      const std::wstring name = wide.substr(i + 1, end - i - 1);
      // An empty name between two % signs, as in 100%%, writes one %. A % with no partner fails
      // the whole text.
      if (name.empty()) {
        text->push_back(L'%');
      } else {
        const auto found = replacements_.find(name);
        if (found == replacements_.end()) return false;
        text->append(found->second);
      }
      i = end;
    }
    return true;
  }

  bool Peek(std::string* token) {
    const size_t at = at_;
    const bool read = Next(token);
    at_ = at;
    return read;
  }

  // The next token: a brace, "=", a quoted text (with its quotes; '' inside is one ') or a
  // bare word. False at the end or on a quote that does not close.
  bool Next(std::string* token) {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{' || c == '}' || c == '=') {
      *token = std::string(1, c);
      ++at_;
      return true;
    }
    if (c == '\'') {
      std::string quoted = "'";
      for (++at_; at_ < text_.size(); ++at_) {
        if (text_[at_] == '\'') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '\'') {
            quoted.push_back('\'');
            ++at_;
            continue;
          }
          ++at_;
          *token = quoted + "'";
          return true;
        }
        quoted.push_back(text_[at_]);
      }
      return false;
    }
    const size_t start = at_;
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])) && text_[at_] != '{' &&
           text_[at_] != '}' && text_[at_] != '=' && text_[at_] != '\'') {
      ++at_;
    }
    *token = text_.substr(start, at_ - start);
    return true;
  }

  // The reader keeps references, so the script text and the replacement map must outlive it;
  // RunRegistryScript holds both for the reader's whole use.
  const std::string& text_;
  const std::map<std::wstring, std::wstring>& replacements_;
  size_t at_ = 0;
};

bool WriteValue(HKEY root, const std::wstring& path, const ScriptValue& value) {
  const wchar_t* name = value.name.empty() ? nullptr : value.name.c_str();
  return value.is_dword ? WriteRegistryDword(root, path, name, value.number)
                        : WriteRegistryString(root, path, name, value.text);
}

bool Register(HKEY root, const std::wstring& parent, const ScriptKey& key) {
  const std::wstring path = parent.empty() ? key.name : parent + L"\\" + key.name;
  // The delete results are ignored, so a key that did not exist is no failure, and
  // CreateRegistryKey then makes it afresh.
  if (key.force_remove) {
    RegDeleteTreeW(root, path.c_str());
    RegDeleteKeyW(root, path.c_str());
  }
  if (!CreateRegistryKey(root, path)) return false;
  for (const ScriptValue& value : key.values) {
    if (!WriteValue(root, path, value)) return false;
  }
  for (const ScriptKey& child : key.keys) {
    if (!Register(root, path, child)) return false;
  }
  return true;
}

bool Gone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

bool Unregister(HKEY root, const std::wstring& parent, const ScriptKey& key) {
  const std::wstring path = parent.empty() ? key.name : parent + L"\\" + key.name;
  // A key without NoRemove is deleted with everything below it. Gone treats ERROR_FILE_NOT_FOUND
  // as success, so an absent key, or one the first delete already removed, does not count as a
  // failure.
  if (!key.no_remove) {
    const LSTATUS tree = RegDeleteTreeW(root, path.c_str());
    return Gone(tree) && Gone(RegDeleteKeyW(root, path.c_str()));
  }
  bool deleted = true;
  HKEY kept = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WRITE, &kept) == ERROR_SUCCESS) {
    for (const ScriptValue& value : key.values) {
      deleted = Gone(RegDeleteValueW(kept, value.name.empty() ? nullptr : value.name.c_str())) && deleted;
    }
    RegCloseKey(kept);
  }
  // The call comes before &&, so every child is attempted even after an earlier one failed.
  for (const ScriptKey& child : key.keys) deleted = Unregister(root, path, child) && deleted;
  return deleted;
}

}  // namespace

bool RunRegistryScript(HKEY classes_root, const std::string& script,
                       const std::map<std::wstring, std::wstring>& replacements, bool do_register) {
  std::vector<ScriptKey> roots;
  ScriptReader reader(script, replacements);
  if (!reader.ReadRoots(&roots)) return false;
  bool done = true;
  for (const ScriptKey& key : roots) {
    // Unregistering goes on through every root and reports the combined result, while registering
    // stops at the first root that fails and leaves what it wrote.
    done = (do_register ? Register(classes_root, L"", key) : Unregister(classes_root, L"", key)) && done;
    if (!done && do_register) return false;
  }
  return done;
}

std::string LoadRegistryScript(HMODULE module, int id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
  if (!found) return std::string();
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::string();
  // The length comes from SizeofResource, so the text need not end in a null character.
  return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

}  // namespace lumo_jump
