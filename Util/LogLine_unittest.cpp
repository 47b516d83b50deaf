#include "Util/LogLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Util/LogFilter.h"
#include "Util/LogModuleTable.h"

namespace {

using core_log::LogFilterPasses;

TEST(LogLineTest, SourceBaseNames) {
  const std::string long_name(80, 'n');
  struct Case {
    const char* path;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\src\\Engine\\SyncTask.cpp", "SyncTask"},
      {"/work/main/Util/CoreLog.cpp", "CoreLog"},  // the cross compiler's __FILE__
      {"a/b\\c.d", "c"},
      {"C:\\src\\name.with.dots.cpp", "name"},
      {"C:\\src\\NoExtension", "NoExtension"},
      {"C:\\src\\.hidden", ""},
      {"C:\\src\\", ""},
      {"SyncTask.cpp", "unknown"},
      {"", "unknown"},
      {nullptr, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, core_log::LogSourceBaseName(c.path)) << (c.path ? c.path : "null");

  const std::string path = "C:\\src\\" + long_name + ".cpp";
  EXPECT_EQ(std::string(63, 'n'), core_log::LogSourceBaseName(path.c_str()));
}

TEST(LogLineTest, LineFormat) {
  SYSTEMTIME time = {};
  time.wHour = 9;
  time.wMinute = 5;
  time.wSecond = 7;
  time.wMilliseconds = 42;
  char line[core_log::kLogLineBufferSize];
  const size_t length = core_log::FormatLogLine(line, sizeof line, 1234, time, "Lumo", "SyncTask", "started\r\n");
  EXPECT_EQ("(1234) 09:05:07.042 Lumo_SyncTask: started\r\n", std::string(line));
  EXPECT_EQ(strlen(line), length);

  // A text that does not fit is cut and still terminated.
  char small[16];
  EXPECT_EQ(15u, core_log::FormatLogLine(small, sizeof small, 1, time, "Lumo", "X", "long text"));
  EXPECT_EQ("(1) 09:05:07.04", std::string(small));

  const std::string huge(10000, 'z');
  EXPECT_EQ(core_log::kLogLineBufferSize - 1,
            core_log::FormatLogLine(line, sizeof line, 1, time, "Lumo", "X", huge.c_str()));
}

TEST(LogLineTest, ModuleNames) {
  EXPECT_STREQ("Lumo", core_log::LogModuleName(24));
  EXPECT_STREQ("Unknown", core_log::LogModuleName(0));
  EXPECT_STREQ("Unknown", core_log::LogModuleName(999));
  // Names are unique and never hold the filter's separator.
  std::set<std::string> seen;
  for (uint32_t id = 0; id < 200; ++id) {
    const std::string name = core_log::LogModuleName(id);
    if (name == "Unknown") continue;
    EXPECT_EQ(std::string::npos, name.find('_')) << id;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  EXPECT_EQ(29u, seen.size());
}

TEST(LogFilterTest, Entries) {
  struct Case {
    const char* filter;
    const char* module;
    const char* file;
    bool passes;
  };
  const Case cases[] = {
      {"*_*", "Lumo", "SyncTask", true},
      {"*_Config", "Lumo", "config", true},
      {"*_Config", "Lumo", "CONFIG", true},
      {"*_Config", "Lumo", "Configs", false},
      {"*_Config", "Lumo", "Confi", false},
      {"lumo_*", "Lumo", "Anything", true},
      {"Lumo_*", "SSO", "Anything", false},
      {"SSO_x;Lumo_Sync", "Lumo", "Sync", true},  // a later entry
      {"Lumo_Sync;", "Lumo", "Sync", true},
      {"Lumo_Task_Mgr", "Lumo", "Task_Mgr", true},  // the file part runs to the ';'
      {"NoSeparator;*_*", "Lumo", "Sync", false},   // scanning stops at an entry without '_'
      {";*_*", "Lumo", "Sync", false},
      {"", "Lumo", "Sync", false},
      {"*_*", "Lumo", "", false},  // an empty name never matches
      {"*_*", "", "Sync", false},
      {"_*", "Lumo", "Sync", false},
      {"**_*", "Lumo", "Sync", false},  // only a lone '*' is a wildcard
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.passes, LogFilterPasses(c.filter, strlen(c.filter), c.module, c.file))
        << "'" << c.filter << "' " << c.module << "_" << c.file;
  }
}

TEST(LogFilterTest, ReadsNoFurtherThanItsLength) {
  const char text[] = "Lumo_SyncTaskAndMore";
  EXPECT_TRUE(LogFilterPasses(text, 13, "Lumo", "SyncTask"));
  EXPECT_FALSE(LogFilterPasses(text, sizeof text, "Lumo", "SyncTask"));
  EXPECT_FALSE(LogFilterPasses(nullptr, 10, "Lumo", "SyncTask"));
}

}  // namespace
