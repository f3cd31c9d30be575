#pragma once
// The workspace of one open project: a sidebar (project header, Run, the
// sections) and the body of the selected section.
#include "ui/editor/editor_sections.h"

#include <QAbstractButton>
#include <QWidget>

#include <filesystem>
#include <map>

class QVBoxLayout;

namespace kivra::ui {

class ElidedLabel;

class TourEditorPage : public QWidget {
    Q_OBJECT
  public:
    TourEditorPage(const QString& projectName, const std::filesystem::path& folder,
                   QWidget* parent = nullptr);

    EditorTab selectedTab() const { return m_selected; }
    QWidget* sectionBody() const { return m_body; }
    QString projectName() const { return m_name; }
    const std::filesystem::path& folder() const { return m_folder; }

    // Shows `tab`; Settings is always created afresh (rereading the file),
    // another section only when it was not shown already. A section with
    // unsaved edits asks first; Cancel keeps it.
    void selectTab(EditorTab tab);
    void runPreview();
    // Opens the export dialog (a folder or ZIP archive to upload).
    void exportTour();
    // Takes back / makes again the project's last step (any screen's), then
    // shows the section as the file now is. A section with unsaved edits asks
    // first: Save saves them and stops there, Discard goes on, Cancel stays.
    void undo();
    void redo();
    void openProjectFolder();
    // Back to the welcome page, asking first about unsaved edits.
    void close();

  private:
    QWidget* buildSidebar();
    void applyStep(bool undo);
    void refreshUndoControls();
    // Shows the selected section afresh from the file.
    void reloadSection();
    // False when the step must not be taken now (Cancel, or the edits were saved).
    bool askAboutUnsavedEdits();

    QString m_name;
    std::filesystem::path m_folder;
    EditorTab m_selected = EditorTab::panoramas;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    std::map<EditorTab, QAbstractButton*> m_entries;
    QAbstractButton* m_undo = nullptr;
    QAbstractButton* m_redo = nullptr;
};

} // namespace kivra::ui
