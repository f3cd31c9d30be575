#pragma once
// The user's preferences: the core's Preferences interface on QSettings.
#include "core/project/preferences.h"

namespace kivra::ui {

class SettingsPreferences : public kivra::Preferences {
  public:
    std::optional<std::string> get(const std::string& key) const override;
    void set(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
};

// The preferences every screen uses: QSettings unless a test installed its own.
kivra::Preferences& appPreferences();
// Installs `prefs` (not owned) in place of QSettings; nullptr restores QSettings.
void setAppPreferences(kivra::Preferences* prefs);

} // namespace kivra::ui
