#pragma once

#include <string>

// Expands %NAME% references in `text` with the process's environment (ExpandEnvironmentStringsW),
// whatever the length of the result. A reference to a variable that is not set stays as
// written. False, with `expanded` untouched, when the system cannot expand the text. Any thread.
bool ExpandEnvironmentText(const std::wstring& text, std::wstring* expanded);
