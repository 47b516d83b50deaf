#include "transfer/DownloaderServer.h"

#include <gtest/gtest.h>

namespace DiskTransfer {
namespace Download {
namespace {

TEST(DownloaderServerTest, CanonicalClsidText) {
  const GUID g = {0x0EC8CCC8, 0xEBED, 0x495E, {0x9A, 0x9F, 0x31, 0x3D, 0xA4, 0xEC, 0x0D, 0xFA}};
  EXPECT_EQ(L"{0EC8CCC8-EBED-495E-9A9F-313DA4EC0DFA}", CanonicalClsidText(g));
  const GUID small = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 0xA}};
  EXPECT_EQ(L"{00000001-0002-0003-0000-00000000000A}", CanonicalClsidText(small));
}

TEST(DownloaderServerTest, PathsAreNormalised) {
  EXPECT_EQ(L"c:\\program files\\x\\morvanedl.exe", NormaliseServerPath(L"\"C:\\Program Files\\X\\Morvanedl.exe\""));
  EXPECT_EQ(L"c:\\suite\\morvanedl.exe", OwnServerPath(L"C:\\Suite\\Lumo.exe"));
  EXPECT_EQ(L"c:\\common\\morvane\\vudownload", SharedDownloaderFolder(L"C:\\Common"));
}

TEST(DownloaderServerTest, AcceptanceAndInstallDecision) {
  const std::wstring shared = SharedDownloaderFolder(L"C:\\Program Files\\Common Files");
  const std::wstring own = OwnServerPath(L"C:\\Suite\\Lumo.exe");
  const std::wstring inShared = shared + L"\\morvanedl.exe";
  const std::wstring foreign = L"c:\\elsewhere\\morvanedl.exe";
  const struct {
    std::wstring registered;
    bool registeredExists;
    bool ownExists;
    bool acceptable;
    bool install;
  } cases[] = {
      {inShared, true, true, true, false},   // the shared server: used as it is
      {own, true, true, true, false},        // ours, registered: used
      {foreign, true, true, false, true},    // someone else's: replaced by ours
      {foreign, true, false, false, false},  // ... unless we have none: the engine is used
      {L"", false, true, false, true},       // nothing registered
      {inShared, false, true, true, true},   // registered but the file is gone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.acceptable, IsServerAcceptable(c.registered, shared, own)) << &c - cases;
    EXPECT_EQ(c.install, ShouldInstallServer(c.ownExists, c.registered, c.registeredExists, shared, own)) << &c - cases;
  }
}

}  // namespace
}  // namespace Download
}  // namespace DiskTransfer
