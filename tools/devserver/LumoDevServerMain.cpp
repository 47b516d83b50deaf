// LumoDevServer.exe: the development storage server ("serve") and its admin command line
// ("admin"). See the README section "The development storage server".
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/devserver/AdminClient.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/HttpMessage.h"
#include "tools/devserver/Tokens.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  LumoDevServer.exe serve --data <folder> [--host 127.0.0.1] [--port 18080]\n"
    "                          [--heartbeat-slice <s>] [--grant-lifetime <s>] [--parent-pid <pid>] [--quiet]\n"
    "  LumoDevServer.exe admin --data <folder> <command> ...   (LumoDevServer.exe admin for the commands)\n";

bool Number(const std::string& text, uint64_t max, uint64_t* out) { return devserver::ParseDecimal(text, max, out); }

int Serve(const std::vector<std::string>& args) {
  devserver::DevServerOptions options;
  options.log_to_stderr = true;
  uint64_t parent_pid = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    uint64_t n = 0;
    if (a == "--data" && has_value) {
      options.data_dir = devserver::Utf8ToWide(args[++i]);
    } else if (a == "--host" && has_value) {
      options.host = args[++i];
    } else if (a == "--port" && has_value && Number(args[i + 1], 65535, &n)) {
      options.port = static_cast<uint16_t>(n);
      ++i;
    } else if (a == "--heartbeat-slice" && has_value && Number(args[i + 1], 65535, &n)) {
      options.heartbeat_slice = static_cast<uint16_t>(n);
      ++i;
    } else if (a == "--grant-lifetime" && has_value && Number(args[i + 1], UINT32_MAX, &n)) {
      options.grant_lifetime = n;
      ++i;
    } else if (a == "--parent-pid" && has_value && Number(args[i + 1], UINT32_MAX, &n)) {
      parent_pid = n;
      ++i;
    } else if (a == "--quiet") {
      options.log_to_stderr = false;
    } else {
      fprintf(stderr, "unknown or incomplete option: %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (options.data_dir.empty()) {
    fputs(kUsage, stderr);
    return 2;
  }
  // Started by a test: end with it, so a crashed test leaves no server behind.
  HANDLE parent = nullptr;
  if (parent_pid) {
    parent = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent_pid));
    if (!parent) {
      fprintf(stderr, "parent process %llu is gone\n", static_cast<unsigned long long>(parent_pid));
      return 1;
    }
  }
  devserver::DevServer server;
  std::string error;
  if (!server.Start(options, &error)) {
    fprintf(stderr, "LumoDevServer: %s\n", error.c_str());
    return 1;
  }
  fprintf(stdout, "LumoDevServer listening on %s:%u\n", options.host.c_str(), static_cast<unsigned>(server.port()));
  fflush(stdout);
  server.WaitForShutdown(parent);
  server.Stop();
  if (parent) CloseHandle(parent);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(devserver::WideToUtf8(argv[i]));
  if (args.empty()) {
    fputs(kUsage, stderr);
    return 2;
  }
  const std::string mode = args[0];
  args.erase(args.begin());
  if (mode == "serve") return Serve(args);
  if (mode == "admin") {
    std::string out;
    const int rc = devserver::RunAdminCommand(args, &out);
    fputs(out.c_str(), rc == 0 ? stdout : stderr);
    return rc;
  }
  fputs(kUsage, stderr);
  return 2;
}
