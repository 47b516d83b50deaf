/*
 * Implements the machine probe over live Windows calls: the adapter table, workstation transports,
 * NetBIOS adapter status, the output of "ipconfig /all", the platform check, raw device access,
 * GUID creation and the application data folders. Each method queries the system afresh and keeps
 * nothing between calls, so the single instance that SystemMachineProbe() hands out can serve
 * every caller.
 */
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <lm.h>
#include <nb30.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "Util/InheritOnly.h"
#include "Util/ScopedWinHandle.h"
#include "Util/SystemLibrary.h"
#include "services/identity/AdapterRank.h"
#include "services/identity/MachineProbe.h"

namespace {

// ipconfig answers in well under a second; one that hangs is ended.
constexpr DWORD kIpconfigTimeoutMs = 15000;

class CSystemMachineProbe : public IMachineProbe {
 public:
  // GetAdaptersInfo is bound from iphlpapi.dll when called, so a system without that export gives
  // false instead of a failed load.
  bool ReadAdapterTable(std::vector<AdapterRow>* rows) override {
    const CSystemLibrary iphlpapi(L"iphlpapi.dll");
    using GetAdaptersInfoFn = DWORD(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
    const auto get_adapters_info = iphlpapi.Bind<GetAdaptersInfoFn>("GetAdaptersInfo");
    if (!get_adapters_info) return false;
    ULONG size = 0;
    // The first call, with no buffer, only asks for the size; any answer other than
    // ERROR_BUFFER_OVERFLOW with a non-zero size, such as no adapters at all, ends here with
    // false.
    if (get_adapters_info(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return false;
    std::vector<uint8_t> buffer(size);
    auto* table = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (get_adapters_info(table, &size) != ERROR_SUCCESS) return false;
    rows->clear();
    for (const IP_ADAPTER_INFO* adapter = table; adapter; adapter = adapter->Next) {
      AdapterRow row;
      // strnlen is bounded by the array size, so a name that fills its array without a terminator
      // is cut at the array's end.
      row.name.assign(adapter->AdapterName, strnlen(adapter->AdapterName, sizeof adapter->AdapterName));
      row.description.assign(adapter->Description, strnlen(adapter->Description, sizeof adapter->Description));
      // The length is clamped to the size of row.address so the memcpy below cannot write past it.
      row.address_length = adapter->AddressLength < row.address.size() ? adapter->AddressLength : row.address.size();
      memcpy(row.address.data(), adapter->Address, row.address_length);
      row.type = adapter->Type;
      row.ip_address_count = 0;
      // The list starts with the entry embedded in the adapter record, so every row counts at
      // least one address.
      for (const IP_ADDR_STRING* ip = &adapter->IpAddressList; ip; ip = ip->Next) ++row.ip_address_count;
      rows->push_back(row);
    }
    return true;
  }

  int RankAdapter(const std::string& adapter_name) override { return ClassifyAdapter(adapter_name); }

  bool ReadTransportAddresses(std::vector<std::wstring>* addresses) override {
    BYTE* buffer = nullptr;
    DWORD entries = 0, total = 0;
    const NET_API_STATUS status =
        NetWkstaTransportEnum(nullptr, 0, &buffer, MAX_PREFERRED_LENGTH, &entries, &total, nullptr);
    // The API may hand back a buffer even when it fails; it is freed on both paths.
    if (status != NERR_Success || buffer == nullptr) {
      if (buffer) NetApiBufferFree(buffer);
      return false;
    }
    const auto* info = reinterpret_cast<const WKSTA_TRANSPORT_INFO_0*>(buffer);
    addresses->clear();
    for (DWORD i = 0; i < entries; ++i) {
      if (info[i].wkti0_transport_address) addresses->push_back(info[i].wkti0_transport_address);
    }
    NetApiBufferFree(buffer);
    // An empty transport list clears the output and still answers false.
    return entries != 0;
  }

  std::vector<LanaAnswer> QueryNetBiosAdapters() override {
    std::vector<LanaAnswer> answers;
    LANA_ENUM lanas = {};
    NCB ncb = {};
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof lanas;
    if (Netbios(&ncb) != NRC_GOODRET) return answers;
    // Both bounds apply, so a reported length above MAX_LANA cannot read past the lana array.
    for (UCHAR i = 0; i < lanas.length && i < MAX_LANA; ++i) {
      const UCHAR lana = lanas.lana[i];
      memset(&ncb, 0, sizeof ncb);
      ncb.ncb_command = NCBRESET;
      ncb.ncb_lana_num = lana;
      // Each LANA is reset before its status query; a LANA that fails either step is skipped and
      // does not end the walk.
      if (Netbios(&ncb) != NRC_GOODRET) continue;
      uint8_t status[600] = {};  // ADAPTER_STATUS and its name table
      memset(&ncb, 0, sizeof ncb);
      ncb.ncb_command = NCBASTAT;
      ncb.ncb_lana_num = lana;
      // A call name of "*" padded with spaces asks the local adapter for its own status.
      memset(ncb.ncb_callname, ' ', NCBNAMSZ);
      ncb.ncb_callname[0] = '*';
      ncb.ncb_buffer = status;
      ncb.ncb_length = sizeof status;
      if (Netbios(&ncb) != NRC_GOODRET) continue;
      LanaAnswer answer;
      answer.lana = lana;
      // ADAPTER_STATUS begins with the adapter's address, so the first bytes of the buffer are the
      // MAC.
      memcpy(answer.mac.data(), status, answer.mac.size());
      answers.push_back(answer);
    }
    return answers;
  }

  bool RunIpconfigAll(std::string* output) override {
    const std::wstring program = SystemFolderFile(L"ipconfig.exe");
    if (program.empty()) return false;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE read_raw = nullptr, write_raw = nullptr;
    if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) return false;
    ScopedKernelHandle read_end(read_raw), write_end(write_raw);
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);  // only the child's end is inherited
    std::wstring command = L"\"" + program + L"\" /all";
    PROCESS_INFORMATION child = {};
    if (!StartInheritingOnly(program, &command, write_end.get(), CREATE_NO_WINDOW, &child)) return false;
    ScopedKernelHandle process(child.hProcess), thread(child.hThread);
    write_end.Close();  // the pipe breaks when the child ends

    output->clear();
    const DWORD start = GetTickCount();
    char chunk[1024];
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr)) break;  // child gone, drained
      if (available > 0) {
        DWORD read = 0;
        if (!ReadFile(read_end.get(), chunk, sizeof chunk, &read, nullptr)) break;
        output->append(chunk, read);
        // The pipe is drained before the timeout is checked again, so a child that writes steadily
        // is never cut off.
        continue;
      }
      // Unsigned subtraction keeps the elapsed time correct across a GetTickCount wrap.
      if (GetTickCount() - start > kIpconfigTimeoutMs) {
        TerminateProcess(process.get(), 1);
        return false;
      }
      // Waits up to 20 ms or until the child exits; after exit the loop still drains what is
      // buffered, until PeekNamedPipe fails.
      WaitForSingleObject(process.get(), 20);
    }
    return true;
  }

  bool IsWindowsNT() override {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  }

  HANDLE OpenDevice(const std::wstring& path, DWORD access, DWORD share) override {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  bool DeviceControl(HANDLE device, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                     DWORD* returned) override {
    return DeviceIoControl(device, code, const_cast<void*>(in), in_size, out, out_size, returned, nullptr) != FALSE;
  }

  void CloseDevice(HANDLE device) override { CloseHandle(device); }

  bool NewGuid(GUID* guid) override {
    // COM is released only when CoInitialize succeeded, S_FALSE included, so the per-thread count
    // stays balanced; a thread already in another apartment mode is left alone.
    const HRESULT com = CoInitialize(nullptr);
    const bool made = SUCCEEDED(CoCreateGuid(guid));
    if (SUCCEEDED(com)) CoUninitialize();
    return made;
  }

  // Trailing backslashes are stripped so callers can append "\\name"; for example
  // "C:\\ProgramData\\" becomes "C:\\ProgramData". The result is empty when the folder cannot be
  // resolved.
  std::wstring AppDataFolder(bool all_users) override {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, all_users ? CSIDL_COMMON_APPDATA : CSIDL_APPDATA, nullptr, 0, folder)))
      return std::wstring();
    std::wstring path(folder);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
  }
};

}  // namespace

IMachineProbe& SystemMachineProbe() {
  // The function-local static is built once, even with concurrent first callers, and is never
  // deleted, so it stays usable while other statics are destroyed.
  static CSystemMachineProbe* const probe = new CSystemMachineProbe();  // kept until exit
  return *probe;
}
