#pragma once
// The editor's Settings section: a form over the project file's title and
// settings. It reads the file when it is created (so selecting Settings always
// rereads it). Save (or Ctrl+S) writes only its own fields onto the project
// file as it is then, keeping everything else. Leaving it or reloading with
// unsaved edits asks first.
#include "ui/widgets/unsaved_changes.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kivra::ui {

class Spinner;

class SettingsSection : public QWidget, public UnsavedChanges {
    Q_OBJECT
  public:
    explicit SettingsSection(const std::filesystem::path& folder, QWidget* parent = nullptr);

    std::filesystem::path kvrFilePath() const;
    bool hasChanges() const { return m_hasChanges; }
    // The message shown in place of the form, or empty.
    QString errorText() const { return m_errorText; }

    void loadKvrFile();
    // False when nothing was written (no document, or the write failed).
    bool saveKvrFile();

    // While a reading is under way the form is about to be replaced: what it
    // held was given up when the reading began.
    bool hasUnsavedChanges() const override { return m_hasChanges && m_loaded && !m_loading; }
    bool saveUnsavedChanges() override { return saveKvrFile(); }
    QString unsavedChangesSubject() const override { return QStringLiteral("the settings"); }

  private:
    struct Reading;
    static Reading read(const std::filesystem::path& folder);
    void apply(const Reading& reading);
    QWidget* buildForm();
    // What the form shows, as Save would write it; the form has unsaved
    // changes exactly while this differs from what it was filled with.
    struct FormValues {
        QString title, description, loadingText, mainPanorama;
        double autorotateSpeed = 0, autorotateIdle = 0;
        int hotspotLabels = 0;
        bool operator==(const FormValues&) const = default;
    };
    FormValues formValues() const;
    void markChanged();
    void mainPanoramaChanged(const QString& name);
    void setLoading(bool loading);
    void setSaving(bool saving);
    void refresh();
    void fillPanoramas(const QString& current);
    void autorotateEdited();
    void labelsEdited();

    std::filesystem::path m_folder;
    bool m_loading = false;
    int m_readGeneration = 0;
    bool m_saving = false;
    bool m_hasChanges = false;
    FormValues m_stored; // as filled from the file or last saved
    QStringList m_panoramaNames;
    QStringList m_shownPanoramaNames;
    QString m_errorText;
    bool m_loaded = false; // the form was filled from the file
    // The main panorama picked in this form since it was filled, if any.
    std::optional<std::string> m_chosenMainPanorama;
    // Written only when changed in this form since it was filled.
    bool m_autorotateEdited = false;
    bool m_labelsEdited = false;

    QPushButton* m_reload;
    QStackedWidget* m_body;
    Spinner* m_spinner;
    QLabel* m_error;
    QLineEdit* m_title;
    QComboBox* m_mainPanorama;
    QPlainTextEdit* m_description;
    QLineEdit* m_loadingText;
    QDoubleSpinBox* m_autorotateSpeed;
    QDoubleSpinBox* m_autorotateIdle;
    QComboBox* m_hotspotLabels;
    QLabel* m_unsaved;
    QPushButton* m_save;
    Spinner* m_saveSpinner;
};

} // namespace kivra::ui
