#pragma once
// Decides what a click on a hotspot does in the tour: lists its actions, its
// URL and its script, removes them and adds new ones. Every change is written
// to the project file at once and the hotspot is read back from it.
#include "core/models/hotspot.h"
#include "core/models/hotspot_action.h"
#include "core/models/scene_3d.h"
#include "ui/widgets/asset_picker.h"
#include "ui/widgets/popup_dialog.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace kivra::ui {


// Opens the dialog over `context` for `hotspot` of the panorama `panofile`.
// The changed flag when the dialog was closed with its close button (true when
// anything was written), nothing when it was dismissed (Escape, a click
// outside it). `written`, when given, is set to whether anything was written,
// however the dialog was closed.
std::optional<bool> showHotspotActionDialog(QWidget* context, const Hotspot& hotspot,
                                            const std::string& panofile,
                                            const std::filesystem::path& projectFolder,
                                            bool* written = nullptr);

class HotspotActionDialog : public PopupDialog {
    Q_OBJECT
  public:
    HotspotActionDialog(QWidget* context, std::filesystem::path projectFolder, std::string panofile,
                        std::string hotspotId, const QString& hotspotTitle);

    // State as the dialog shows it (tests read these).
    const std::optional<Hotspot>& hotspot() const { return m_hotspot; }
    bool isLoading() const { return m_loading; }
    bool changed() const { return m_changed; }
    const std::optional<QString>& error() const { return m_error; }
    std::optional<HotspotActionType> addingType() const { return m_addingType; }
    bool isPickerLoading() const { return m_pickerLoading || (m_picker && m_picker->isLoading()); }
    // The files the file picker offers (none without one).
    const std::vector<std::filesystem::path>& files() const;
    const std::vector<Scene3D>& scenes() const { return m_scenes; }
    // What exec() handed back: the changed flag after the close button, else nothing.
    const std::optional<bool>& result() const { return m_result; }

    // The user's steps, as the buttons and tiles run them.
    void startAdding(HotspotActionType type);
    void cancelAdding();
    void confirmPickedFile(const std::filesystem::path& file);
    void confirmPickedScene(const Scene3D& scene);
    void saveUrl();
    void saveJs();
    void removeAction(int position);
    void removeUrl();
    void removeJs();
    void closeWithResult();

  signals:
    // The files or scenes of the adding panel arrived (or failed).
    void pickerLoaded();

  private:
    struct ActionEntry {
        HotspotActionType type;
        QString text;
        std::function<void()> remove;
    };

    void reload();
    // Runs one store change as an undo step (`what` + the hotspot's title); on
    // success marks the dialog changed, leaves the adding panel when asked and
    // reloads; on failure shows `errorPrefix` and the error.
    void write(const QString& what, const std::function<void()>& change, const QString& errorPrefix,
               bool leaveAdding);
    void showInlineError(const QString& text);
    // Back to the list of actions; the panel's picker goes.
    void leaveAddingPanel();
    void dropFilePicker();
    std::vector<ActionEntry> entries();

    void rebuild();
    QWidget* buildActionsHome();
    QWidget* buildAddingPanel();
    QWidget* buildFilePicker(QWidget* parent);
    QWidget* buildScenePicker(QWidget* parent);

    std::filesystem::path m_projectFolder;
    std::string m_panofile;
    std::string m_hotspotId;

    std::optional<Hotspot> m_hotspot;
    bool m_loading = true;
    bool m_changed = false;
    std::optional<QString> m_error;
    std::optional<HotspotActionType> m_addingType;
    std::vector<Scene3D> m_scenes;
    // Id → name of the project's 3D scenes, as last read.
    std::map<std::string, std::string> m_sceneNames;
    bool m_pickerLoading = false;
    int m_pickerGeneration = 0;
    QString m_urlText;
    QString m_jsText;
    std::optional<bool> m_result;

    QLabel* m_errorBanner = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QLineEdit* m_urlField = nullptr;
    QLabel* m_urlMessage = nullptr;
    QPlainTextEdit* m_jsField = nullptr;
    // The file picker of the adding panel, kept while the panel shows.
    AssetPicker* m_picker = nullptr;
};

} // namespace kivra::ui
