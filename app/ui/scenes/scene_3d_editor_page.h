#pragma once
// The full-window page on which one 3D scene is edited. It keeps a working copy
// of the scene and writes it to the project file only when the user saves
// (Save or Ctrl+S); leaving with unsaved changes (the back arrow, closing the
// window) asks first. The 3D view is the editor web page,
// which loads the project's images and panoramas from the page's own local
// web server.
#include "core/models/scene_3d.h"
#include "ui/scenes/scene_3d_viewport.h"
#include "ui/widgets/unsaved_changes.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kivra {
class LocalWebServerService;
}

namespace kivra::ui {

class Scene3DInspector;

class Scene3DEditorPage : public QWidget, public UnsavedChanges {
    Q_OBJECT
  public:
    struct Options {
        // Makes the web view the page runs in (Qt WebEngine when not given).
        Scene3DPageHostFactory makeHost;
        // Starts `server` on the project folder and gives its base URL; runs on
        // a worker thread and throws on failure. When not given: the project's
        // local web server without the check for a built tour.
        std::function<std::string(LocalWebServerService& server, const std::filesystem::path& folder)>
            startServer;
    };

    Scene3DEditorPage(std::filesystem::path projectFolder, Scene3D scene, Options options = {},
                      QWidget* parent = nullptr);
    ~Scene3DEditorPage() override;

    const Scene3D& workingScene() const { return m_scene; }
    const std::optional<std::string>& selectedId() const { return m_selectedId; }
    const std::optional<Scene3DObject>& selectedObject() const { return m_selectedObject; }
    bool isDirty() const { return m_dirty; }
    // Nothing until the server start has finished; then its base URL, or empty
    // text when it failed.
    const std::optional<QString>& baseUrl() const { return m_baseUrl; }
    const std::optional<QString>& serverError() const { return m_serverError; }
    Scene3DViewport* viewport() const { return m_viewport; }
    Scene3DInspector* inspector() const { return m_inspector; }
    Scene3DController* controller() const { return m_controller; }

    // Adds a new "cube", "sphere" or "plane" with its defaults and selects it.
    void addObject(const std::string& type);
    // Removes the object at once (no question).
    void removeObject(const std::string& id);
    // Takes a changed object: it replaces the object of the same id, or is
    // appended when there is none, and becomes the selection.
    void updateSelectedObject(const Scene3DObject& object);
    void changeEnvironment(const Scene3DEnvironment& environment);
    void handleObjectSelected(const std::optional<std::string>& id,
                              const std::optional<Scene3DObject>& object);
    // Asks "Delete object?" and removes the object on yes.
    void handleDeleteRequest(const std::string& id);
    // Writes the working scene to the project file; false when that failed.
    bool save();
    // Leaves the page, asking first about unsaved changes (Cancel stays).
    void close();

    bool hasUnsavedChanges() const override { return m_dirty; }
    bool saveUnsavedChanges() override { return save(); }
    QString unsavedChangesSubject() const override;

  signals:
    // The server start has finished (either way) and the viewport is built.
    void viewportReady();
    void closed();

  private:
    void startServer();
    void buildViewport();
    void rebuild();
    void markChanged();

    std::filesystem::path m_folder;
    Scene3D m_scene;
    Options m_options;
    std::optional<std::string> m_selectedId;
    std::optional<Scene3DObject> m_selectedObject;
    bool m_dirty = false;
    std::optional<QString> m_baseUrl;
    std::optional<QString> m_serverError;
    std::shared_ptr<LocalWebServerService> m_server;
    bool m_closing = false;

    Scene3DController* m_controller;
    Scene3DViewport* m_viewport = nullptr;
    Scene3DInspector* m_inspector = nullptr;
    QStackedWidget* m_viewArea = nullptr;
    QLabel* m_name = nullptr;
    QWidget* m_serverWarning = nullptr;
    QLabel* m_unsaved = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_deleteSelected = nullptr;
};

} // namespace kivra::ui
