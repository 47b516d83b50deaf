#pragma once

#include <string>

// The Send To shortcut helpers belong to the GUI; the engine reaches them through this
// interface, which the GUI installs at start-up (SetSendToShortcuts) and clears before it goes.
// Called on the engine's threads.
class ISendToShortcuts {
 public:
  // Deletes the shortcut of that display name from the user's Send To folder when it exists.
  virtual void DeleteSendToShortcut(const std::wstring& display_name) = 0;
  // Creates the shortcut to the sync folder in the user's Send To folder with the icon file
  // `icon_path`; false when it could not be made.
  virtual bool CreateSendToShortcut(const std::wstring& sync_folder, const std::wstring& icon_path) = 0;

 protected:
  virtual ~ISendToShortcuts() = default;
};

// The GUI's helpers, or null before the GUI installed them (then nothing is done). Not owned.
ISendToShortcuts* GetSendToShortcuts();
void SetSendToShortcuts(ISendToShortcuts* shortcuts);
