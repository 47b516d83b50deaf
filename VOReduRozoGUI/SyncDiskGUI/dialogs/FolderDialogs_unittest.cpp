// The folder-missing and the folder-over-size dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VOReduRozoGUI/SyncDiskGUI/dialogs/DirMissWnd.h"
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/DirOverSizeWnd.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/ProgramLoopKeys.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/TrayTestSupport.h"
#include "VOReduRozoGUI/xu/CheckButton.h"

namespace {

// Fixture for the folder-missing dialog: a booted platform and a fake tray host whose sync folder
// and account name the dialog shows.
class DirMissWndTest : public BootedPlatformTest {
 protected:
  // Opens the dialog, runs `act` inside it and returns the choice.
  int32_t Run(const std::function<void(xu::Window&)>& act) {
    CDirMissWnd dialog(&host_);
    // Open does not return until the dialog ends, so the action is queued first; the pending count
    // checked afterwards proves the modal loop ran it.
    xu::test::OnModal(act);
    EXPECT_TRUE(dialog.Open(kDirMissLayout, nullptr, L""));
    EXPECT_EQ(0u, xu::test::PendingModalActions());
    EXPECT_EQ(0u, dialog.EventHandlers().HandlerCount()) << "the end lets every handler go";
    // Read after the dialog has ended, this is whatever the clicks left behind, for example
    // kDirMissCancelled for the close box.
    return dialog.choice();
  }

  FakeTrayHost host_;
};

TEST_F(DirMissWndTest, TheUsersWayOnIsTheChoice) {
  const struct {
    const char* what;
    const wchar_t* select;  // null: nothing selected
    const wchar_t* button;  // null: the close box
    int32_t choice;
  } cases[] = {
      {"re-create the folder", L"ReBind", L"BtnOK", kDirMissReBind},
      {"end the program", L"ReStart", L"BtnOK", kDirMissReStart},
      {"cancel after a choice", L"ReStart", L"BtnCancel", kDirMissCancelled},
      {"OK as it opened: the choice that changes nothing", nullptr, L"BtnOK", kDirMissReStart},
      {"the close box", L"ReBind", nullptr, kDirMissCancelled},
  };
  // A null select keeps the initial selection, which the fourth row shows is ReStart. Cancel
  // overrides any selection: row three selects ReStart and still expects kDirMissCancelled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.choice, Run([&](xu::Window& window) {
      if (c.select) {
        ASSERT_TRUE(xu::test::Click(window.Find(c.select)));
      }
      if (c.button) {
        ASSERT_TRUE(xu::test::Click(window.Find(c.button)));
      } else {
        // RequestClose acts as the close box; that row expects cancelled even though ReBind was
        // selected.
        window.RequestClose();
      }
    }));
  }
}

// The dialog opens with the keyboard on the safe choice (put the folder back), so Enter alone
// never re-creates anything; Escape is the close box. Through Lumo.exe's own loop.
TEST_F(DirMissWndTest, TheKeyboardStartsOnTheSafeChoice) {
  // Each inner vector is handed to Press as one chord.
  const struct {
    const char* what;
    std::vector<std::vector<UINT>> presses;
    int32_t choice;
  } cases[] = {
      {"Enter", {{VK_RETURN}}, kDirMissReStart},
      {"Escape", {{VK_ESCAPE}}, kDirMissCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDirMissWnd dialog(&host_);
    HWND safe = nullptr;
    // The ReStart radio's handle can only be taken while the modal window exists; the later step
    // compares the focus against it.
    xu::test::OnModal([&](xu::Window& window) { safe = window.Find(L"ReStart")->OwnHandle(); });
    ProgramLoopKeys keys;
    // Open is started as a modal step, so the following steps and key presses run inside its loop;
    // the focus check comes before any key.
    keys.ThenModal([&] { dialog.Open(kDirMissLayout, nullptr, L""); })
        .Then([] {})  // after the window's own first message
        .Then([&] { EXPECT_EQ(safe, GetFocus()) << "the focus sits on the safe choice"; });
    for (const auto& chord : c.presses) keys.Press(chord);
    ASSERT_TRUE(keys.Run());
    EXPECT_EQ(c.choice, dialog.choice());
  }
}

// Clicking a radio's label text selects that radio. Since ReStart is already the initial
// selection, only the ReBind row proves that a change happened.
TEST_F(DirMissWndTest, ClickingATextSelectsItsRadioButton) {
  const struct {
    const wchar_t* text;
    int32_t choice;
  } cases[] = {{L"StcReBind", kDirMissReBind}, {L"StcReStart", kDirMissReStart}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.choice, Run([&](xu::Window& window) {
      ASSERT_TRUE(xu::test::Click(window.Find(c.text)));
      xu::test::Click(window.Find(L"BtnOK"));
    }));
  }
}

TEST_F(DirMissWndTest, TheDialogNamesTheAccountAndTheFolderWhichIsNeverReadAsAFormat) {
  // The path holds printf-style sequences and non-ASCII characters; all three texts must show it
  // verbatim, which proves it is never used as a format string.
  host_.sync_folder = L"D:\\100%s%d%n\\同步";
  Run([&](xu::Window& window) {
    EXPECT_EQ(L"张三(10001)", window.Find(L"Name")->GetText());
    EXPECT_EQ(L"D:\\100%s%d%n\\同步", window.Find(L"Dir")->GetText());
    EXPECT_EQ(L"在原来的位置 D:\\100%s%d%n\\同步 重新建立同步文件夹，并从服务器取回文件",
              window.Find(L"StcReBind")->GetText());
    EXPECT_EQ(L"先退出 Lumo 同步盘，把文件夹放回 D:\\100%s%d%n\\同步 后再启动", window.Find(L"StcReStart")->GetText());
    window.Close();
  });
}

TEST_F(DirMissWndTest, TheDialogAsItLooks) {
  // A fixed folder makes the captured picture the same on every run.
  host_.sync_folder = L"C:\\Users\\张三\\Lumo\\10001";
  Run([&](xu::Window& window) {
    CaptureForReview(&window, L"DirMissWnd-Open");  // as it opens: the choice that changes nothing
    window.Close();
  });
}

// Fixture for the over-size notice; the item size is set on the dialog before Open because its
// texts are built when it opens.
class DirOverSizeWndTest : public BootedPlatformTest {
 protected:
  void Open(uint64_t item_size, const std::function<void(xu::Window&)>& act) {
    CDirOverSizeWnd dialog(&host_);
    dialog.set_item_size(item_size);
    xu::test::OnModal(act);
    EXPECT_TRUE(dialog.Open(kDirSizeOverLayout, nullptr, L""));
    EXPECT_EQ(0u, xu::test::PendingModalActions());
    EXPECT_EQ(0u, dialog.EventHandlers().HandlerCount());
  }

  FakeTrayHost host_;
};

// The name in the title: ShortAccountName_unittest.cpp.
TEST(DirOverSizeTextTest, FreeSpaceNeverGoesBelowZero) {
  // Total minus used, clamped at zero: 10-5 gives 5, equal values give 0, and 11 used of 10 gives
  // 0 rather than a wrapped unsigned value.
  EXPECT_EQ(5u, FreeSpace(5, 10));
  EXPECT_EQ(0u, FreeSpace(10, 10));
  EXPECT_EQ(0u, FreeSpace(11, 10));
}

TEST_F(DirOverSizeWndTest, TheNoticeTellsTheAccountTheFreeSpaceAndTheItemsSize) {
  // Sizes are in bytes. In the first row 2 GiB minus 5 MiB used of 2 GiB leaves 5 MiB, shown as
  // 5.00MB, and the item of 3*4 MiB shows as 12.00MB. Zero shows as 0.00KB, and 100 bytes as
  // 0.10KB (100/1024 is about 0.098, rounded to two places).
  const uint64_t kGiB = 1ull << 30;
  const struct {
    const char* what;
    const wchar_t* name;
    uint64_t used, total, item;
    const wchar_t* title;
    const wchar_t* description;
  } cases[] = {
      {"a name of 8 characters, some space left", L"张三(1000)", 2 * kGiB - 5 * (1ull << 20), 2 * kGiB,
       3 * (1ull << 20) * 4, L"张三(1000) 的空间不够了", L"剩余空间 5.00MB，要同步的文件有 12.00MB，这个文件暂时无法同步。"},
      {"a name of 9 characters, no space left: whole, as the title has room", L"张三(10001)", 2 * kGiB, 2 * kGiB,
       3 * kGiB, L"张三(10001) 的空间不够了", L"剩余空间 0.00KB，要同步的文件有 3.00GB，这个文件暂时无法同步。"},
      {"a name too long for the title is shortened", L"一个非常非常非常长的账号名字(1234567890)", 0, 2 * kGiB, 0,
       L"一个非常非常非常... 的空间不够了", L"剩余空间 2.00GB，要同步的文件有 0.00KB，这个文件暂时无法同步。"},
      {"more used than the total", L"a", 3 * kGiB, 2 * kGiB, 100, L"a 的空间不够了",
       L"剩余空间 0.00KB，要同步的文件有 0.10KB，这个文件暂时无法同步。"},
      {"a name with format characters", L"%s%d%n", 0, 2 * kGiB, 0, L"%s%d%n 的空间不够了",
       L"剩余空间 2.00GB，要同步的文件有 0.00KB，这个文件暂时无法同步。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The host's fields are set for each case before Open, because the dialog reads them when it
    // opens.
    host_.display_name = c.name;
    host_.used = c.used;
    host_.total = c.total;
    Open(c.item, [&](xu::Window& window) {
      EXPECT_EQ(c.title, window.Find(L"Title")->GetText());
      EXPECT_EQ(c.description, window.Find(L"DirSize")->GetText());
      window.Close();
    });
  }
}

TEST_F(DirOverSizeWndTest, TheLinkOpensTheSpacePageAndTheButtonCloses) {
  Open(1, [&](xu::Window& window) {
    ASSERT_TRUE(xu::test::Click(window.Find(L"DespLnk")));
    // The fake host records each call as text, so exactly one page-opening call with that path is
    // expected.
    EXPECT_EQ(std::vector<std::string>{"OpenWebPage /Lumo_space"}, host_.calls);
    // A link click must leave the dialog open; only BtnKnown ends it.
    EXPECT_FALSE(window.IsEnding()) << "the window stays open after the link";
    ASSERT_TRUE(xu::test::Click(window.Find(L"BtnKnown")));
  });
}

// The notice opens with the keyboard on its button, not on the link before it: Enter closes it
// and opens no web page. Through Lumo.exe's own loop.
TEST_F(DirOverSizeWndTest, EnterAcknowledgesTheNotice) {
  CDirOverSizeWnd dialog(&host_);
  HWND button = nullptr;
  xu::test::OnModal([&](xu::Window& window) { button = window.Find(L"BtnKnown")->OwnHandle(); });
  ProgramLoopKeys keys;
  keys.ThenModal([&] { dialog.Open(kDirSizeOverLayout, nullptr, L""); })
      .Then([] {})  // after the window's own first message
      .Then([&] { EXPECT_EQ(button, GetFocus()); })
      .Press({VK_RETURN});
  ASSERT_TRUE(keys.Run());
  // No recorded host call shows that Enter pressed the button rather than the link.
  EXPECT_TRUE(host_.calls.empty()) << "no web page";
}

TEST_F(DirOverSizeWndTest, TheNoticeAsItLooks) {
  // Used is 2 GiB less 5 MiB and the item is 12 MiB, the same figures as the first text row.
  host_.used = (2ull << 30) - 5 * (1ull << 20);
  Open(12 * (1ull << 20), [&](xu::Window& window) {
    CaptureForReview(&window, L"DirSizeOver-Open");
    window.Close();
  });
}

}  // namespace
