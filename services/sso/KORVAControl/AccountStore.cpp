/*
 * Saves and loads per-service login account lists. Each list is serialised to little-endian bytes,
 * sealed with ProtectBytes and kept in the control's value store under a name built from the
 * service id. The format is a magic number and a bag count; each bag holds a value count, then for
 * each value a key, a kind byte and a payload. Reader bounds every count and length, and
 * DecodeBagList fails unless all bytes are consumed. Plain byte buffers are zeroed after use.
 */
#include "services/sso/KORVAControl/AccountStore.h"

#include <cstdio>
#include <cstring>

#include "Util/DataProtection.h"
#include "services/sso/LoginControlKeys.h"

namespace korva {
namespace {

const uint32_t kListMagic = 0x4C41534B;  // "KSAL"
// The limits cap bags per list, values per bag, and bytes per field (1 MiB).
const uint32_t kMaxItems = 4096;
const uint32_t kMaxValues = 256;
const uint32_t kMaxBytes = 1 << 20;

class Writer {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  // Writes low byte first: 0x01020304 becomes 04 03 02 01.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The length prefix counts characters; each character is stored as two bytes, low first.
  void Text(const std::wstring& text) {
    U32(static_cast<uint32_t>(text.size()));
    for (wchar_t c : text) {
      bytes_.push_back(static_cast<uint8_t>(c));
      bytes_.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  void Bytes(const std::vector<uint8_t>& data) {
    U32(static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool U8(uint8_t* v) {
    if (at_ + 1 > bytes_.size()) return false;
    *v = bytes_[at_++];
    return true;
  }
  bool U32(uint32_t* v) {
    if (at_ + 4 > bytes_.size()) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return true;
  }
  bool Text(std::wstring* text) {
    uint32_t n = 0;
    // n is checked against half the byte limit before doubling. For example, 524288 characters (1
    // MiB) pass, then must fit in what remains.
    if (!U32(&n) || n > kMaxBytes / 2 || at_ + size_t(n) * 2 > bytes_.size()) return false;
    text->clear();
    for (uint32_t i = 0; i < n; ++i, at_ += 2) text->push_back(static_cast<wchar_t>(bytes_[at_] | (bytes_[at_ + 1] << 8)));
    return true;
  }
  bool Bytes(std::vector<uint8_t>* data) {
    uint32_t n = 0;
    if (!U32(&n) || n > kMaxBytes || at_ + n > bytes_.size()) return false;
    data->assign(bytes_.begin() + at_, bytes_.begin() + at_ + n);
    at_ += n;
    return true;
  }
  // Lets DecodeBagList reject trailing bytes.
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// These five kinds share a single 32-bit number payload.
bool IsNumberKind(LoginValue::Kind kind) {
  return kind == LoginValue::Kind::kBool || kind == LoginValue::Kind::kByte || kind == LoginValue::Kind::kWord ||
         kind == LoginValue::Kind::kDWord || kind == LoginValue::Kind::kInt;
}

// The count is written before the values, so it is counted in a separate pass. Kinds outside the
// number, string and buffer sets are skipped in both passes so the count matches the entries
// written.
void EncodeBag(const CLoginDataBag& bag, Writer* out) {
  uint32_t count = 0;
  for (const auto& entry : bag.values()) {
    if (IsNumberKind(entry.second.kind) || entry.second.kind == LoginValue::Kind::kString ||
        entry.second.kind == LoginValue::Kind::kBuffer) {
      ++count;
    }
  }
  out->U32(count);
  for (const auto& entry : bag.values()) {
    const LoginValue& v = entry.second;
    if (IsNumberKind(v.kind)) {
      out->Text(entry.first);
      out->U8(static_cast<uint8_t>(v.kind));
      out->U32(v.number);
    } else if (v.kind == LoginValue::Kind::kString) {
      out->Text(entry.first);
      out->U8(static_cast<uint8_t>(v.kind));
      out->Text(v.text);
    } else if (v.kind == LoginValue::Kind::kBuffer) {
      out->Text(entry.first);
      out->U8(static_cast<uint8_t>(v.kind));
      std::vector<uint8_t> data;
      bag.ReadBytes(entry.first, &data);
      // This flag records whether the value holds a buffer; decoding restores a buffer-kind value
      // without one when it is 0.
      out->U8(v.buffer ? 1 : 0);
      out->Bytes(data);
      SecureZeroMemory(data.data(), data.size());
    }
  }
}

// A short read or an unknown kind fails the whole bag; values already read stay in it.
bool DecodeBag(Reader* in, CLoginDataBag* bag) {
  uint32_t count = 0;
  if (!in->U32(&count) || count > kMaxValues) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::wstring key;
    uint8_t kind = 0;
    if (!in->Text(&key) || !in->U8(&kind)) return false;
    const LoginValue::Kind k = static_cast<LoginValue::Kind>(kind);
    if (IsNumberKind(k)) {
      uint32_t number = 0;
      if (!in->U32(&number)) return false;
      bag->PutNumber(key, k, number);
    } else if (k == LoginValue::Kind::kString) {
      std::wstring text;
      if (!in->Text(&text)) return false;
      bag->PutText(key, text);
    } else if (k == LoginValue::Kind::kBuffer) {
      uint8_t present = 0;
      std::vector<uint8_t> data;
      if (!in->U8(&present) || !in->Bytes(&data)) return false;
      if (present) {
        bag->PutBytes(key, data);
      } else {
        LoginValue none;
        none.kind = LoginValue::Kind::kBuffer;
        bag->Put(key, std::move(none));
      }
      SecureZeroMemory(data.data(), data.size());
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Items that are not bags are skipped in both passes. A null or foreign list encodes as the magic
// number and a count of 0.
std::vector<uint8_t> EncodeBagList(ILoginAccountList* list) {
  Writer out;
  out.U32(kListMagic);
  CLoginAccountList* items = CLoginAccountList::From(list);
  uint32_t count = 0;
  if (items) {
    for (size_t i = 0; i < items->size(); ++i) {
      if (CLoginDataBag::From(items->BagAt(i))) ++count;
    }
  }
  out.U32(count);
  for (size_t i = 0; items && i < items->size(); ++i) {
    if (CLoginDataBag* bag = CLoginDataBag::From(items->BagAt(i))) EncodeBag(*bag, &out);
  }
  return std::move(out.bytes());
}

bool DecodeBagList(const std::vector<uint8_t>& bytes, utils::TComPtr<ILoginAccountList>* list) {
  Reader in(bytes);
  uint32_t magic = 0, count = 0;
  // Rejects a wrong magic number or more than 4096 bags before anything is allocated.
  if (!in.U32(&magic) || magic != kListMagic || !in.U32(&count) || count > kMaxItems) return false;
  utils::TComPtr<ILoginAccountList> made = CLoginAccountList::Make();
  CLoginAccountList* items = CLoginAccountList::From(made.get());
  if (!items) return false;
  for (uint32_t i = 0; i < count; ++i) {
    utils::TComPtr<ILoginDataBag> bag = CLoginDataBag::Make();
    CLoginDataBag* entry = CLoginDataBag::From(bag.get());
    if (!entry || !DecodeBag(&in, entry)) return false;
    items->AppendBag(bag.get());
  }
  // Trailing bytes fail the decode, and *list is set only after a complete decode.
  if (!in.AtEnd()) return false;
  *list = made;
  return true;
}

bool ReadSealedValue(IValueStore* store, const std::wstring& name, std::vector<uint8_t>* plain) {
  std::vector<uint8_t> sealed;
  // An unreadable or unopenable value is reported as false, so the value is never unprotected.
  return store->Read(name, &sealed) && UnprotectBytes(sealed, plain);
}

bool WriteSealedValue(IValueStore* store, const std::wstring& name, const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> sealed;
  return ProtectBytes(plain, &sealed) && store->Write(name, sealed);
}

const utils::ComInterfaceEntry* CLoginAccountStore::InterfaceTable() {
  // The table is null-terminated; IDispatch is reached through ILoginAccountStore.
  static const utils::ComInterfaceEntry kTable[] = {
      {&KTSSO::IID_ILoginAccountStore, &utils::ComCast<CLoginAccountStore, ILoginAccountStore>},
      {&IID_IDispatch, &utils::ComCastVia<CLoginAccountStore, ILoginAccountStore, IDispatch>},
      {nullptr, nullptr},
  };
  return kTable;
}

utils::TComPtr<ILoginAccountStore> CLoginAccountStore::Make() {
  utils::TComPtr<ILoginAccountStore> store;
  utils::TComObject<CLoginAccountStore>::CreateInstance(KTSSO::IID_ILoginAccountStore,
                                                        reinterpret_cast<void**>(store.Receive()));
  return store;
}

std::wstring CLoginAccountStore::ValueName(DWORD service_id) {
  wchar_t name[32];
  // For example, service 0x1A2B gives "KORVASaved_00001A2B", 19 characters, well within the
  // buffer; the explicit terminator covers truncation.
  _snwprintf(name, 31, L"KORVASaved_%08X", static_cast<unsigned>(service_id));
  name[31] = L'\0';
  return name;
}

HRESULT CLoginAccountStore::LoadList(DWORD kind, DWORD service_id, ILoginAccountList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  if (kind != KTSSO::kSavedListKind) return E_INVALIDARG;
  std::vector<uint8_t> plain;
  utils::TComPtr<ILoginAccountList> loaded;
  // Nothing saved, or a value this user cannot open or read: an empty list.
  if (!ReadSealedValue(ControlValueStore(), ValueName(service_id), &plain) || !DecodeBagList(plain, &loaded)) {
    loaded = CLoginAccountList::Make();
  }
  SecureZeroMemory(plain.data(), plain.size());
  // loaded is null here only when the fallback Make returned null.
  if (!loaded) return E_OUTOFMEMORY;
  *list = loaded.Detach();
  return S_OK;
}

HRESULT CLoginAccountStore::SaveList(DWORD kind, DWORD service_id, ILoginAccountList* list) {
  if (kind != KTSSO::kSavedListKind) return E_INVALIDARG;
  CLoginAccountList* items = CLoginAccountList::From(list);
  if (!items) return E_INVALIDARG;
  // The program writes an entry's account and number but not its kind; the control keeps the
  // kind with it, as it does for every account it knows: a number is kind 1, anything else 2.
  for (size_t i = 0; i < items->size(); ++i) {
    CLoginDataBag* entry = CLoginDataBag::From(items->BagAt(i));
    uint32_t type = 0;
    std::wstring text;
    // Null entries and entries that already carry a type are left alone.
    if (!entry || entry->ReadNumber(KTSSO::keys::kAccountType, LoginValue::Kind::kByte, &type)) continue;
    entry->ReadString(KTSSO::keys::kSavedAccountValue, &text);
    // "12345" becomes kind 1; "a1" or an empty value becomes kind 2. The type is written into the
    // caller's own bags, not a copy.
    const bool numeric = !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring::npos;
    entry->PutNumber(KTSSO::keys::kAccountType, LoginValue::Kind::kByte, numeric ? 1 : 2);
  }
  std::vector<uint8_t> plain = EncodeBagList(list);
  const bool saved = WriteSealedValue(ControlValueStore(), ValueName(service_id), plain);
  SecureZeroMemory(plain.data(), plain.size());
  // A failure to seal or to write gives E_FAIL; the plain bytes are already zeroed either way.
  return saved ? S_OK : E_FAIL;
}

}  // namespace korva
