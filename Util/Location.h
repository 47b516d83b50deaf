#pragma once

#include <string>

// Where a task was posted: the qualified method name ("CZRThread::StopSoon"), the source file
// and the line. Every posted task carries one so a log line can say who queued the work.
class Location {
 public:
  Location();  // empty names, line -1: the posted-from record of a task not yet posted
  Location(const char* function_name, const char* file_name, int line_number);

  const std::string& function_name() const { return function_name_; }
  const std::string& file_name() const { return file_name_; }
  int line_number() const { return line_number_; }

 private:
  std::string function_name_;
  std::string file_name_;
  int line_number_;
};

// Location of the calling site under the qualified name the caller gives.
#define ZR_LOCATION(qualified_name) ::Location((qualified_name), __FILE__, __LINE__)
