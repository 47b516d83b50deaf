/*
 * Drives each CMacFetcher method with a fresh FakeMachineProbe per case and checks both the answer
 * and the output. `mac` starts zeroed, so a not-found case that still equals kNone shows the
 * method left it untouched. Adapter rows, ranks and transport texts are scripted per case; the
 * NetBIOS test reassigns the LANAs on one probe.
 */
#include "services/identity/MacFetcher.h"

#include <gtest/gtest.h>

#include "services/identity/testing/FakeMachineProbe.h"

namespace {

const MacAddress kNone = {};

TEST(MacFetcherTest, AdapterTableTakesTheFirstAddressUnlessABetterEthernetCardFollows) {
  struct Case {
    const char* what;
    std::vector<AdapterRow> rows;
    std::map<std::string, int> ranks;
    bool found;
    MacAddress mac;
  };
  using P = FakeMachineProbe;
  // "a first adapter without an address is passed over": the zero row is taken first because
  // nothing is chosen yet, then b replaces it despite its worse rank 3. In the non-Ethernet case
  // the wifi row has type 71, not 6, so its better rank is ignored.
  const Case cases[] = {
      {"one adapter", {P::Adapter("a", {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})}, {}, true, {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
      {"no adapters", {}, {}, false, kNone},
      {"a better-ranked Ethernet card wins",
       {P::Adapter("usb", {1, 1, 1, 1, 1, 1}), P::Adapter("pci", {2, 2, 2, 2, 2, 2})},
       {{"usb", 2}, {"pci", 0}},
       true,
       {2, 2, 2, 2, 2, 2}},
      {"an equal rank does not replace",
       {P::Adapter("a", {1, 1, 1, 1, 1, 1}), P::Adapter("b", {2, 2, 2, 2, 2, 2})},
       {{"a", 2}, {"b", 2}},
       true,
       {1, 1, 1, 1, 1, 1}},
      {"a better card that is not Ethernet does not replace",
       {P::Adapter("a", {1, 1, 1, 1, 1, 1}), P::Adapter("wifi", {2, 2, 2, 2, 2, 2}, 71)},
       {{"a", 2}, {"wifi", 1}},
       true,
       {1, 1, 1, 1, 1, 1}},
      {"a first adapter without an address is passed over",
       {P::Adapter("zero", {0, 0, 0, 0, 0, 0}, 6), P::Adapter("b", {2, 2, 2, 2, 2, 2})},
       {{"zero", 0}, {"b", 3}},
       true,
       {2, 2, 2, 2, 2, 2}},
      {"a better-ranked card without an address never replaces one",
       {P::Adapter("a", {1, 1, 1, 1, 1, 1}), P::Adapter("zero", {0, 0, 0, 0, 0, 0})},
       {{"a", 3}, {"zero", 0}},
       true,
       {1, 1, 1, 1, 1, 1}},
      {"only zero addresses", {P::Adapter("zero", {0, 0, 0, 0, 0, 0})}, {}, false, kNone},
  };
  for (const Case& c : cases) {
    FakeMachineProbe probe;
    probe.adapters = c.rows;
    probe.ranks = c.ranks;
    MacAddress mac = {};
    EXPECT_EQ(c.found, CMacFetcher(probe).GetMacByAdapters(&mac)) << c.what;
    EXPECT_EQ(c.mac, mac) << c.what;
  }
  // An unreadable table fails before any row is looked at.
  FakeMachineProbe unreadable;
  unreadable.adapter_table_readable = false;
  MacAddress mac = {};
  EXPECT_FALSE(CMacFetcher(unreadable).GetMacByAdapters(&mac));
}

TEST(MacFetcherTest, TransportsGiveTheFirstAddressThatReadsAsSixPairs) {
  struct Case {
    const char* what;
    std::vector<std::wstring> addresses;
    bool found;
    MacAddress mac;
  };
  // "NOTANADDRESS" yields no hexadecimal field at all, so the scan count is not 6 and the entry is
  // skipped.
  const Case cases[] = {
      {"one address", {L"00155D0102AB"}, true, {0x00, 0x15, 0x5d, 0x01, 0x02, 0xab}},
      {"unreadable ones are passed over", {L"NOTANADDRESS", L"0A0B0C0D0E0F"}, true, {10, 11, 12, 13, 14, 15}},
      {"a zero address is passed over", {L"000000000000", L"010203040506"}, true, {1, 2, 3, 4, 5, 6}},
      // Entries that all fail to read answer "not found", not success with no address.
      {"nothing readable", {L"xyz", L"000000000000"}, false, kNone},
      {"no transports", {}, false, kNone},
  };
  for (const Case& c : cases) {
    FakeMachineProbe probe;
    probe.transports = c.addresses;
    MacAddress mac = {};
    EXPECT_EQ(c.found, CMacFetcher(probe).GetMacByTransports(&mac)) << c.what;
    EXPECT_EQ(c.mac, mac) << c.what;
  }
}

TEST(MacFetcherTest, NetBiosTakesTheLastAdapterWithAnAddress) {
  FakeMachineProbe probe;
  // LANAs 0, 3 and 5: walking from the last, LANA 5's zero address is skipped and LANA 3 wins over
  // LANA 0.
  probe.lanas = {{0, {1, 1, 1, 1, 1, 1}}, {3, {2, 2, 2, 2, 2, 2}}, {5, {0, 0, 0, 0, 0, 0}}};
  MacAddress mac = {};
  EXPECT_TRUE(CMacFetcher(probe).GetMacByNetBios(&mac));
  EXPECT_EQ(MacAddress({2, 2, 2, 2, 2, 2}), mac);
  probe.lanas = {{0, {0, 0, 0, 0, 0, 0}}};
  mac = {};
  EXPECT_FALSE(CMacFetcher(probe).GetMacByNetBios(&mac));
}

}  // namespace
