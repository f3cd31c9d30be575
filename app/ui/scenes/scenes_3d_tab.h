#pragma once
// The editor section that lists the project's 3D scenes and creates, opens and
// deletes them. It keeps nothing but the list it last read from the project
// file, and reads it again after every change and whenever the scene editor
// closes.
#include "core/models/scene_3d.h"
#include "ui/scenes/scene_3d_editor_page.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kivra::ui {

class PageState;

class Scenes3DTab : public QWidget {
    Q_OBJECT
  public:
    explicit Scenes3DTab(std::filesystem::path projectFolder, QWidget* parent = nullptr);

    const std::vector<Scene3D>& scenes() const { return m_scenes; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }

    // How pushed editor pages are made (tests run them without a web engine).
    void setEditorOptions(Scene3DEditorPage::Options options) { m_editorOptions = std::move(options); }

    void loadScenes();
    // "New 3D Scene": name it, store it, open it.
    void createScene();
    void openScene(const Scene3D& scene);
    void deleteScene(const Scene3D& scene);

  signals:
    void listShown();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Reading {
        std::vector<Scene3D> scenes;
        std::optional<QString> error;
    };
    // The first reading of a big project, off the window thread: the section
    // shows its spinner meanwhile.
    void readInBackground();
    void rebuild();
    QWidget* makeCard(const Scene3D& scene, QWidget* parent);

    std::filesystem::path m_folder;
    std::vector<Scene3D> m_scenes;
    bool m_loading = true;
    bool m_loadedOnce = false;
    int m_readGeneration = 0; // a newer reading wins over one still under way
    std::optional<QString> m_error;
    Scene3DEditorPage::Options m_editorOptions;

    QPushButton* m_reload = nullptr;
    PageState* m_body = nullptr;
    QVBoxLayout* m_cards = nullptr;
};

// "Name Your 3D Scene": the scene renamed to the trimmed text ("Untitled
// Scene" when that is empty), or nothing when cancelled.
std::optional<Scene3D> showSceneNamingDialog(QWidget* parent, const Scene3D& scene);

// The line under a scene's name: "2 objects" (its internal id is never shown).
QString sceneCardSubtitle(const Scene3D& scene);

} // namespace kivra::ui
