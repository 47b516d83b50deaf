/*
 * Tests the MAC-based id's adapter handling against a scripted FakeMachineProbe: FilterMacAdapters
 * on hand-built lists, ParseIpconfigOutput on a sample ipconfig text, and CMACReaderEx::Load
 * across its three sources. Lists are compared through Marks, so each case states only the second
 * address byte of every survivor, in order. The fallback test reuses one probe and one reader and
 * changes the probe between Load calls, so each Load must rebuild its entries rather than add to
 * the previous ones.
 */
#include "services/identity/MACReaderEx.h"

#include <gtest/gtest.h>

#include "services/identity/testing/FakeMachineProbe.h"

namespace {

// The given bytes fill the front of the eight-byte address and the rest keep their zero default,
// so a six-byte list leaves bytes 6 and 7 zero; the default description is one the filter keeps.
MacAdapterEntry Entry(std::vector<uint8_t> address, const wchar_t* description = L"Intel(R) PRO/1000") {
  MacAdapterEntry entry;
  std::copy(address.begin(), address.end(), entry.address.begin());
  entry.description = description;
  return entry;
}

// The first byte after the common 00 of each entry's address, to read a list at a glance.
std::vector<int> Marks(const std::vector<MacAdapterEntry>& entries) {
  std::vector<int> marks;
  for (const MacAdapterEntry& entry : entries) marks.push_back(entry.address[1]);
  return marks;
}

TEST(MacAdapterFilterTest, DropsVirtualAndDialUpAdaptersThenSwapsOnce) {
  struct Case {
    const char* what;
    std::vector<MacAdapterEntry> entries;
    std::vector<int> marks;
  };
  // Worked pass for "one pass only": [01,02,03] swaps at the first pair to [02,01,03], then 01 <
  // 03 swaps again to [02,03,01], so the smallest moves to the end but the greatest does not reach
  // the front. In the all-dropped case the matching ignores case ("vmware", "VMWARE"); reversal
  // gives [03,02,01] and the pass then finds no smaller first address.
  const Case cases[] = {
      {"VMware first, physical second",
       {Entry({0, 0x50, 0x56, 1, 1, 1}, L"VMware Virtual Ethernet Adapter"), Entry({0, 0x11, 1, 1, 1, 1})},
       {0x11}},
      {"two physical adapters: the greater comes first",
       {Entry({0, 0x11, 1, 1, 1, 1}), Entry({0, 0x22, 1, 1, 1, 1})},
       {0x22, 0x11}},
      {"one pass only: the smallest address moves one place",
       {Entry({0, 0x01, 0, 0, 0, 1}), Entry({0, 0x02, 0, 0, 0, 1}), Entry({0, 0x03, 0, 0, 0, 1})},
       {0x02, 0x03, 0x01}},
      {"equal addresses keep their order",
       {Entry({0, 0x33, 1, 1, 1, 1}, L"first"), Entry({0, 0x33, 1, 1, 1, 1}, L"second")},
       {0x33, 0x33}},
      {"a dial-up address beginning with DEST is never chosen",
       {Entry({'D', 'E', 'S', 'T', 0, 1}), Entry({0, 0x11, 1, 1, 1, 1})},
       {0x11}},
      {"PPP adapters, 00 S E and RAS addresses and zero addresses are dropped",
       {Entry({0, 0x44, 1, 1, 1, 1}, L"WAN (PPP/SLIP) Interface"), Entry({0, 'S', 'E', 1, 1, 1}),
        Entry({0, 0x55, 'R', 'A', 'S', 1}), Entry({0, 0, 0, 0, 0, 0}), Entry({0, 0x66, 1, 1, 1, 1})},
       {0x66}},
      {"when everything is dropped, the dropped ones stay in reverse order (then the pass)",
       {Entry({0, 0x01, 1, 1, 1, 1}, L"vmware 1"), Entry({0, 0x02, 1, 1, 1, 1}, L"VMWARE 2"),
        Entry({0, 0x03, 1, 1, 1, 1}, L"VMware 3")},
       {0x03, 0x02, 0x01}},
      {"empty", {}, {}},
  };
  // The cases are const, so each one is filtered in its own copy.
  for (const Case& c : cases) {
    std::vector<MacAdapterEntry> entries = c.entries;
    FilterMacAdapters(&entries);
    EXPECT_EQ(c.marks, Marks(entries)) << c.what;
  }
  // Marks cannot tell two equal addresses apart, so the equal pair is filtered again and checked
  // by description: no swap happens when neither address is the smaller.
  std::vector<MacAdapterEntry> equal = {Entry({0, 0x33, 1, 1, 1, 1}, L"first"), Entry({0, 0x33, 1, 1, 1, 1}, L"second")};
  FilterMacAdapters(&equal);
  EXPECT_EQ(L"first", equal[0].description);
}

TEST(IpconfigParseTest, PhysicalAddressLinesWithTheirDescriptions) {
  const std::wstring text =
      L"\r\nWindows IP Configuration\r\n\r\n   Host Name . . . . . . : pc\r\n\r\n"
      L"Ethernet adapter Local Area Connection:\r\n\r\n"
      L"   Description . . . . . . . . . . . : Intel(R) PRO/1000 MT\r\n"
      L"   Physical Address. . . . . . . . . : 00-1A-2B-3C-4D-5E\r\n"
      L"   Dhcp Enabled. . . . . . . . . . . : Yes\r\n\r\n"
      L"PPP adapter Dial:\r\n"
      L"   Description . . . . . . . . . . . : WAN (PPP/SLIP) Interface\r\n"
      L"   Physical Address. . . . . . . . . : 00-53-45-00-00-00\r\n"
      L"   Physical Address. . . . . . . . . : not-an-address\r\n"
      L"   Physical Address. . . . . . . . . : 01-02-03-04-05";
  // Parsing does not filter: the PPP entry is still returned. The "not-an-address" line and the
  // five-group line give no entry, even though the last line has no closing '\r'.
  const std::vector<MacAdapterEntry> entries = ParseIpconfigOutput(text);
  ASSERT_EQ(2u, entries.size());
  // The six parsed bytes fill the front of the address; the last two stay zero.
  EXPECT_EQ((std::array<uint8_t, 8>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0, 0}), entries[0].address);
  EXPECT_EQ(L"Intel(R) PRO/1000 MT", entries[0].description);
  EXPECT_EQ((std::array<uint8_t, 8>{0x00, 0x53, 0x45, 0, 0, 0, 0, 0}), entries[1].address);
  EXPECT_EQ(L"WAN (PPP/SLIP) Interface", entries[1].description);
}

// The VMware row is dropped by the filter, and the card's two IP addresses give two entries, so
// both survivors are the card.
TEST(MACReaderExTest, AdapterTableGivesOneEntryPerAddressAndIsFiltered) {
  FakeMachineProbe probe;
  AdapterRow vm = FakeMachineProbe::Adapter("{VM}", {0, 0x50, 0x56, 9, 9, 9}, 6, "VMware Network Adapter VMnet8");
  AdapterRow card = FakeMachineProbe::Adapter("{CARD}", {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  card.ip_address_count = 2;
  probe.adapters = {vm, card};
  CMACReaderEx reader(probe);
  ASSERT_TRUE(reader.Load());
  ASSERT_EQ(2u, reader.entries().size());
  EXPECT_EQ(L"{CARD}", reader.entries()[0].name);
  EXPECT_EQ(L"Network card", reader.entries()[0].description);
  EXPECT_EQ(6u, reader.entries()[0].type);
}

// Load tries its sources in turn: with no adapter rows, NetBIOS wins (0x77) although ipconfig
// could also answer.
TEST(MACReaderExTest, FallsBackToNetBiosThenToIpconfig) {
  FakeMachineProbe probe;
  probe.adapters.clear();
  probe.lanas = {{2, {0, 0x77, 1, 1, 1, 1}}};
  probe.ipconfig_runs = true;
  probe.ipconfig_output = "   Physical Address. . . : 00-88-01-01-01-01\r\n";
  CMACReaderEx reader(probe);
  ASSERT_TRUE(reader.Load());
  ASSERT_EQ(1u, reader.entries().size());
  EXPECT_EQ(0x77, reader.entries()[0].address[1]);

  // With no LANAs left, the ipconfig text's 00-88-... address is used.
  probe.lanas.clear();
  ASSERT_TRUE(reader.Load());
  ASSERT_EQ(1u, reader.entries().size());
  EXPECT_EQ(0x88, reader.entries()[0].address[1]);

  // When ipconfig cannot run either, Load fails and the list is left empty, not holding the
  // previous result.
  probe.ipconfig_runs = false;
  EXPECT_FALSE(reader.Load());
  EXPECT_TRUE(reader.entries().empty());
}

}  // namespace
