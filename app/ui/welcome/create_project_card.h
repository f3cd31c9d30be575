#pragma once
// The welcome screen's card that creates a project: name, parent folder, Create.
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace kivra::ui {

class ElidedLabel;
class PanelCard;
class Spinner;

class CreateProjectCard : public QWidget {
    Q_OBJECT
  public:
    // Called after a successful creation with the project name (the sanitised
    // folder name) and the new project folder.
    using Created = std::function<void(const QString& name, const std::filesystem::path& folder)>;
    explicit CreateProjectCard(Created onCreated, QWidget* parent = nullptr);

    bool canCreate() const;
    bool creating() const { return m_creating; }
    std::optional<std::filesystem::path> previewPath() const;

    void pickDirectory();
    void createProject();
    // Closer spacing and lower fields, for short windows.
    void setTight(bool tight);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void placeCreateDecorations();
    void setCreating(bool creating);
    void addGap(QVBoxLayout* layout, int height);

    Created m_onCreated;
    std::optional<QString> m_folder;
    bool m_creating = false;
    bool m_tight = false;
    std::vector<std::pair<QSpacerItem*, int>> m_gaps;

    PanelCard* m_card;
    QLineEdit* m_name;
    QWidget* m_folderBox;
    QLabel* m_folderIcon;
    ElidedLabel* m_folderText;
    QPushButton* m_browse;
    ElidedLabel* m_preview;
    QPushButton* m_create;
    Spinner* m_createSpinner;
    QLabel* m_createArrow;
    QLabel* m_hint;
};

} // namespace kivra::ui
