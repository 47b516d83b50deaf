#pragma once

#include <windows.h>

#include <map>
#include <string>

// The class library's registry scripts (the "REGISTRY" resources): a tree of keys below
// "HKCR", each key optionally with a default value ("= s 'text'") and named values
// ("val Name = s 'text'" or "= d 'number'"), marked "NoRemove" (unregistering keeps the key
// and looks inside it) or "ForceRemove" (registering deletes the key first). Names and texts
// are quoted with ' (a doubled '' is one) or written bare; "%NAME%" inside them is replaced
// from `replacements` ("%%" is one %).
//
// Registering creates the keys and writes the values; unregistering deletes every key the
// script names with all it holds, except NoRemove keys, of which only the values the script
// names are deleted. Threads: any; no state.
namespace lumo_jump {

// Runs `script` against `classes_root` (what "HKCR" names). TRUE when the script was read
// whole and every key and value could be written (registering) or deleted or was absent
// (unregistering). A script that cannot be read changes nothing.
bool RunRegistryScript(HKEY classes_root, const std::string& script,
                       const std::map<std::wstring, std::wstring>& replacements, bool do_register);

// The text of the module's registry script resource `id` (type "REGISTRY"); empty when the
// module has none.
std::string LoadRegistryScript(HMODULE module, int id);

}  // namespace lumo_jump
