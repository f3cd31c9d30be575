/*
 * Implements the core Preferences interface on QSettings and hands out the instance screens use.
 * Each call opens its own QSettings, so a get sees what an earlier set wrote. set and remove flush
 * with sync and throw kivra::Error when the status is anything but NoError. appPreferences returns
 * the installed override when there is one.
 */
#include "ui/platform/app_preferences.h"

#include "core/util/error.h"

#include <QSettings>

namespace kivra::ui {
namespace {

// Not owned; while null, appPreferences falls back to its function-local SettingsPreferences.
kivra::Preferences* g_override = nullptr;

QString key(const std::string& k)
{
    return QString::fromStdString(k);
}

void checkStatus(const QSettings& settings)
{
    if (settings.status() != QSettings::NoError)
        throw kivra::Error("preferences: could not write " + settings.fileName().toStdString());
}

} // namespace

std::optional<std::string> SettingsPreferences::get(const std::string& k) const
{
    QSettings settings;
    const QVariant value = settings.value(key(k));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

void SettingsPreferences::set(const std::string& k, const std::string& value)
{
    QSettings settings;
    settings.setValue(key(k), QString::fromStdString(value));
    settings.sync();
    checkStatus(settings);
}

void SettingsPreferences::remove(const std::string& k)
{
    QSettings settings;
    settings.remove(key(k));
    settings.sync();
    checkStatus(settings);
}

kivra::Preferences& appPreferences()
{
    static SettingsPreferences settingsPreferences;
    return g_override ? *g_override : settingsPreferences;
}

void setAppPreferences(kivra::Preferences* prefs)
{
    g_override = prefs;
}

} // namespace kivra::ui
