#include "Util/Location.h"

Location::Location() : line_number_(-1) {}

Location::Location(const char* function_name, const char* file_name, int line_number)
    : function_name_(function_name ? function_name : ""),
      file_name_(file_name ? file_name : ""),
      line_number_(line_number) {}
