#pragma once
// The property panel beside the 3D view of the scene editor. "Object" edits the
// selected object, "Scene" the sky and lights. It owns no scene data: every
// edit builds a new record from the values it was last given and hands it to
// the page, which updates its working scene and shows the panel again.
#include "core/models/scene_3d.h"

#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTabBar;
class QComboBox;
class QVBoxLayout;

namespace kivra::ui {

class ColorField;
class MediaPickerField;
class ToggleSwitch;

class Scene3DInspector : public QWidget {
    Q_OBJECT
  public:
    using ObjectChanged = std::function<void(const Scene3DObject&)>;
    using EnvironmentChanged = std::function<void(const Scene3DEnvironment&)>;
    using DeleteRequested = std::function<void()>;

    Scene3DInspector(std::filesystem::path projectFolder, ObjectChanged onObjectChanged,
                     EnvironmentChanged onEnvironmentChanged, QWidget* parent = nullptr);

    // Where the colour picker's live colours go while it is open: the view
    // shows them, the scene does not take them. Given the unchanged object or
    // environment when the picker is cancelled; Apply goes to the change
    // callbacks as any other edit.
    void setPreviewHandlers(ObjectChanged previewObject, EnvironmentChanged previewEnvironment);

    // Shows these values. `onDelete` is given only while an object is selected.
    void setState(const std::optional<Scene3DObject>& object, const Scene3DEnvironment& environment,
                  DeleteRequested onDelete);

    const std::optional<Scene3DObject>& object() const { return m_object; }
    const Scene3DEnvironment& environment() const { return m_environment; }
    int currentTab() const;
    void setCurrentTab(int index);

  private:
    void buildObjectTab(QWidget* page);
    void buildSceneTab(QWidget* page);
    void refreshObject(bool selectionChanged);
    void refreshEnvironment();
    void rebuildActions();

    void applyObject(const Scene3DObject::Changes& changes);
    void applyEnvironment(const Scene3DEnvironment::Changes& changes);
    void addAction();
    void removeAction(std::size_t index);

    std::filesystem::path m_folder;
    ObjectChanged m_onObjectChanged;
    EnvironmentChanged m_onEnvironmentChanged;
    DeleteRequested m_onDelete;
    ObjectChanged m_previewObject;
    EnvironmentChanged m_previewEnvironment;
    std::optional<Scene3DObject> m_object;
    Scene3DEnvironment m_environment;
    std::optional<std::vector<Scene3DAction>> m_shownActions;

    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;

    // Object tab
    QStackedWidget* m_objectStack = nullptr; // empty note | editor
    QLineEdit* m_name = nullptr;
    QLabel* m_type = nullptr;
    std::array<QLineEdit*, 9> m_vectorFields{}; // pos xyz, rot xyz, scale xyz
    QPushButton* m_colorChip = nullptr;
    QPushButton* m_textureChip = nullptr;
    ColorField* m_color = nullptr;
    MediaPickerField* m_texture = nullptr;
    QSlider* m_opacity = nullptr;
    QLabel* m_opacityValue = nullptr;
    QVBoxLayout* m_actionList = nullptr;
    QPushButton* m_delete = nullptr;

    // Scene tab
    QComboBox* m_skybox = nullptr;
    ColorField* m_skyColor = nullptr;
    MediaPickerField* m_skyPanorama = nullptr;
    ToggleSwitch* m_ambient = nullptr;
    ToggleSwitch* m_hemisphere = nullptr;
    ToggleSwitch* m_directional = nullptr;
};

// "1.5", "-2.5", "1e3" as numbers; anything that is not a finite number is 0.
double parseInspectorNumber(const QString& text);

} // namespace kivra::ui
