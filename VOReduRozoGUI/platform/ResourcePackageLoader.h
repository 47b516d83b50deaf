#pragma once

#include <windows.h>

#include <string>

// The resource package's loading step of the platform's boot. The package is deciphered into
// memory and handed to the platform; nothing is written to disk (the program's folder may not
// be writable, and a deciphered copy would outlive a crash). GUI thread only.

// Loads the running program's package: the file named like the program with ".dat" in the
// program's folder (Lumo.exe -> Lumo.dat), deciphered with the "ResourceKey" setting.
BOOL LoadResourcePackage();
// The same for a package at `package_path`.
BOOL LoadResourcePackageFrom(const std::wstring& package_path);
// The package path for a program path: its file name's extension becomes ".dat" (".dat" is
// appended when the file name has none; a dot in a folder name does not count).
std::wstring ResourcePackagePathFor(const std::wstring& program_path);

