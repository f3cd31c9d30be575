/*
 * The project's settings page: it reads the project file in the folder, fills a form with the
 * tour's title, description, loading text, main panorama, autorotate and hotspot-label settings,
 * and writes back only those fields. loadKvrFile reads a small file at once and a large one on a
 * worker thread, and either way apply fills the widgets with their signals blocked and keeps a
 * snapshot of the stored values. Each edit ends in markChanged, which compares formValues with
 * that snapshot to show or hide "Unsaved changes". refresh picks the spinner, error or form page
 * from m_loading and m_errorText, and saveKvrFile writes through KvrService inside an undo record.
 */
#include "ui/editor/settings_section.h"

#include "core/models/project.h"
#include "core/models/tour_view.h"
#include "core/project/kvr_service.h"
#include "core/util/error.h"
#include "core/util/decimal_round.h"
#include "core/util/file_io.h"
#include "ui/widgets/notice_bar.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/panorama_titles.h"
#include "ui/util/project_undo.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/spinner.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kivra::ui {
namespace {

// The project file's name inside the project folder; read and kvrFilePath both join it to the
// folder's path text with "/".
constexpr const char* kFile = "KVRProject.kvr";

// Short converters between std::string model fields and QString widget text, used throughout this
// file.
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
std::string ss(const QString& s)
{
    return s.toStdString();
}

// The caption over each form field, demi-bold 13 in the theme's secondary text color.
QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(13, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    return label;
}

// Label above its input.
QWidget* field(const QString& label, QWidget* input, QWidget* parent, QLabel* help = nullptr)
{
    // The box has no margins, so its edges line up with the card's other rows; the help label goes
    // under the input with the same 8-pixel gap.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(fieldLabel(label, box));
    layout->addWidget(input);
    if (help)
        layout->addWidget(help);
    return box;
}

} // namespace

// Builds the header with its reload button and a stacked body, then reads the file straight away,
// so the page opens on the spinner, the error text or the filled form.
SettingsSection::SettingsSection(const std::filesystem::path& folder, QWidget* parent)
    : QWidget(parent), m_folder(folder)
{
    setObjectName(QStringLiteral("settingsSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 24);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Settings"), this);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setFont(theme::font(22, QFont::Bold));
    header->addWidget(title, 1);
    m_reload = new QPushButton(this);
    m_reload->setObjectName(QStringLiteral("settingsReload"));
    m_reload->setProperty(theme::kindProperty, QStringLiteral("icon"));
    m_reload->setIcon(icons::icon(icons::refresh, QColor::fromRgb(theme::textSecondary), 22));
    m_reload->setIconSize(QSize(22, 22));
    m_reload->setToolTip(QStringLiteral("Reload from file"));
    m_reload->setCursor(Qt::PointingHandCursor);
    // The file is read again only when mayLeave(this) returns true; the reading replaces
    // everything in the form.
    connect(m_reload, &QPushButton::clicked, this, [this] {
        if (mayLeave(this))
            loadKvrFile();
    });
    header->addWidget(m_reload);
    layout->addLayout(header);
    layout->addSpacing(4);
    auto* subtitle = new QLabel(QStringLiteral("Project details — stored in the project file"), this);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    layout->addWidget(subtitle);
    layout->addSpacing(20);

    m_body = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(m_body);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    m_spinner = new Spinner(36, QColor::fromRgb(theme::accent), spinnerPage);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_error = new QLabel(m_body);
    m_error->setObjectName(QStringLiteral("settingsError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
    // Page order is fixed: refresh shows index 0 while loading, 1 for an error and 2 for the form.
    m_body->addWidget(spinnerPage);
    m_body->addWidget(m_error);
    // buildForm parents its scroll area on m_body, so it has to run after m_body is created.
    m_body->addWidget(buildForm());
    layout->addWidget(m_body, 1);

    // The window's Ctrl+S while the form is shown, wherever the focus is.
    auto* save = new QShortcut(QKeySequence::Save, this);
    save->setContext(Qt::WindowShortcut);
    // saveKvrFile does nothing while nothing is loaded, a save is running or a read is under way,
    // so the shortcut has no effect on the spinner or error page.
    connect(save, &QShortcut::activated, this, [this] { saveKvrFile(); });

    loadKvrFile();
}

// Puts every field on a card at most 760 pixels wide inside a scroll area; every field's edit
// signal ends in markChanged.
QWidget* SettingsSection::buildForm()
{
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 12);
    auto* card = new PanelCard(false, {24, 24, 24, 20}, holder);
    card->setMaximumWidth(760);
    auto* form = card->content();
    form->setSpacing(20);

    m_title = new QLineEdit(card);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(QStringLiteral("e.g. Mr. Budi's House"));
    connect(m_title, &QLineEdit::textChanged, this, &SettingsSection::markChanged);
    form->addWidget(field(QStringLiteral("Tour Title"), m_title, card));

    m_mainPanorama = new QComboBox(card);
    theme::styleDropDown(m_mainPanorama);
    m_mainPanorama->setObjectName(QStringLiteral("mainPanoramaField"));
    m_mainPanorama->setIconSize(QSize(18, 18));
    // activated fires only on the user's choice, not on fillPanoramas' setCurrentIndex; the item
    // data is the file name, not the title shown.
    connect(m_mainPanorama, &QComboBox::activated, this,
            [this](int index) { mainPanoramaChanged(m_mainPanorama->itemData(index).toString()); });
    auto* help =
        new QLabel(QStringLiteral("This panorama will be the first one shown when the tour runs."), card);
    help->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(theme::css(theme::textHint)));
    form->addWidget(field(QStringLiteral("Main Panorama (loaded first)"), m_mainPanorama, card, help));

    m_description = new QPlainTextEdit(card);
    m_description->setObjectName(QStringLiteral("descriptionField"));
    m_description->setPlaceholderText(QStringLiteral("Short description of the tour"));
    m_description->setTabChangesFocus(true);
    const int line = QFontMetrics(m_description->font()).lineSpacing();
    // Three text lines plus 26 pixels: with a line spacing of 16 the box is 16*3+26 = 74 pixels
    // high.
    m_description->setFixedHeight(line * 3 + 26);
    connect(m_description, &QPlainTextEdit::textChanged, this, &SettingsSection::markChanged);
    form->addWidget(field(QStringLiteral("Description"), m_description, card));

    m_loadingText = new QLineEdit(card);
    m_loadingText->setObjectName(QStringLiteral("loadingTextField"));
    m_loadingText->setPlaceholderText(QStringLiteral("e.g. Loading..."));
    connect(m_loadingText, &QLineEdit::textChanged, this, &SettingsSection::markChanged);
    form->addWidget(field(QStringLiteral("Loading Text"), m_loadingText, card));

    // How the tour moves and labels its hotspots.
    auto* motion = new QWidget(card);
    auto* motionRow = new QHBoxLayout(motion);
    motionRow->setContentsMargins(0, 0, 0, 0);
    motionRow->setSpacing(16);
    m_autorotateSpeed = new QDoubleSpinBox(card);
    m_autorotateSpeed->setObjectName(QStringLiteral("autorotateSpeedField"));
    // The range runs both ways from zero, so a negative speed turns the view the other way, as the
    // help text says.
    m_autorotateSpeed->setRange(-TourViewSettings::maxSpeed, TourViewSettings::maxSpeed);
    m_autorotateSpeed->setDecimals(1);
    m_autorotateSpeed->setSingleStep(1);
    m_autorotateSpeed->setSuffix(QStringLiteral(" °/s"));
    // valueChanged fires on every step or typed value, so any change flags the speed as edited,
    // and saveKvrFile then sends it.
    connect(m_autorotateSpeed, &QDoubleSpinBox::valueChanged, this, &SettingsSection::autorotateEdited);
    auto* speedHelp = new QLabel(
        QStringLiteral("Degrees per second the view turns by itself; 0 turns it off, below 0 turns the other way."),
        card);
    speedHelp->setWordWrap(true);
    speedHelp->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(theme::css(theme::textHint)));
    motionRow->addWidget(field(QStringLiteral("Autorotate Speed"), m_autorotateSpeed, card, speedHelp), 1);
    m_autorotateIdle = new QDoubleSpinBox(card);
    m_autorotateIdle->setObjectName(QStringLiteral("autorotateIdleField"));
    m_autorotateIdle->setRange(0, TourViewSettings::maxIdle);
    m_autorotateIdle->setDecimals(1);
    m_autorotateIdle->setSingleStep(1);
    m_autorotateIdle->setSuffix(QStringLiteral(" s"));
    // This default shows only until a file is read; apply sets the stored value.
    m_autorotateIdle->setValue(TourViewSettings::defaultIdle);
    connect(m_autorotateIdle, &QDoubleSpinBox::valueChanged, this, &SettingsSection::autorotateEdited);
    auto* idleHelp =
        new QLabel(QStringLiteral("It starts again this long after the visitor last moved the view."), card);
    idleHelp->setWordWrap(true);
    idleHelp->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(theme::css(theme::textHint)));
    motionRow->addWidget(field(QStringLiteral("Resume After"), m_autorotateIdle, card, idleHelp), 1);
    form->addWidget(motion);

    m_hotspotLabels = new QComboBox(card);
    m_hotspotLabels->setObjectName(QStringLiteral("hotspotLabelsField"));
    // Index 0 is hover and 1 is always; apply and saveKvrFile map by these indices, so the order
    // must stay.
    m_hotspotLabels->addItem(QStringLiteral("On hover"), QStringLiteral("hover"));
    m_hotspotLabels->addItem(QStringLiteral("Always"), QStringLiteral("always"));
    connect(m_hotspotLabels, &QComboBox::activated, this, &SettingsSection::labelsEdited);
    auto* labelsHelp = new QLabel(
        QStringLiteral("A hotspot's title shows next to it when pointed at or focused, or always under it."),
        card);
    labelsHelp->setWordWrap(true);
    labelsHelp->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(theme::css(theme::textHint)));
    form->addWidget(field(QStringLiteral("Hotspot Labels"), m_hotspotLabels, card, labelsHelp));

    auto* saveRow = new QHBoxLayout;
    m_unsaved = new QLabel(QStringLiteral("Unsaved changes"), card);
    m_unsaved->setObjectName(QStringLiteral("unsavedLabel"));
    m_unsaved->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(theme::css(theme::orange)));
    saveRow->addWidget(m_unsaved);
    saveRow->addStretch(1);
    // The spinner sits inside the Save button's own layout, 14 pixels from its left edge, and
    // refresh shows it only while saving.
    m_saveSpinner = new Spinner(16, Qt::white, card);
    m_save = new QPushButton(QStringLiteral("Save"), card);
    m_save->setObjectName(QStringLiteral("settingsSave"));
    m_save->setProperty(theme::kindProperty, QStringLiteral("primary"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumWidth(120);
    auto* saveLayout = new QHBoxLayout(m_save);
    saveLayout->setContentsMargins(14, 0, 0, 0);
    saveLayout->addWidget(m_saveSpinner, 0, Qt::AlignVCenter);
    saveLayout->addStretch(1);
    connect(m_save, &QPushButton::clicked, this, &SettingsSection::saveKvrFile);
    saveRow->addWidget(m_save);
    form->addLayout(saveRow);

    holderLayout->addWidget(card);
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

// The same path that read builds; loadKvrFile uses it only to check the file's size.
std::filesystem::path SettingsSection::kvrFilePath() const
{
    return std::filesystem::path(pathText(m_folder) + "/" + kFile);
}

namespace {

// A project file up to this size is read at once; a bigger one off the
// window thread, with the spinner showing meanwhile.
constexpr std::uintmax_t readAtOnceLimit = 1024 * 1024;

} // namespace

// What the form shows from the project file, or why it cannot show it.
struct SettingsSection::Reading {
    // When false, errorText says why and every other field is left empty.
    bool found = false;
    QString errorText; // the file could not be read
    // names and shownNames run in parallel: the same index is the same panorama, file name and
    // title.
    QStringList names;
    QStringList shownNames; // as the user sees them: by title
    QString title, description, loadingText, first;
    TourViewSettings view;
};

// loadKvrFile's worker lambda calls this without an object, so it works only from `folder` and
// touches no widget; every failure ends up in errorText, not in an exception.
SettingsSection::Reading SettingsSection::read(const std::filesystem::path& folder)
{
    Reading reading;
    const auto path = std::filesystem::path(pathText(folder) + "/" + kFile);
    try {
        // The form stands on the tour's own details alone: damage elsewhere in
        // the file (a hotspot, a scene, the map) does not keep it from opening.
        std::optional<Project> project = KvrService::load(folder, ProjectReading::lenient);
        std::error_code ec;
        // A blank file is refused here like any other text that is not JSON.
        if (!project && std::filesystem::exists(path, ec))
            project = Project::fromJson(decodeJson(readFile(path), kFile), kFile);
        // A problem in the tour's own details still stops the form, through the same catch as a
        // read error.
        if (project && !project->detailsProblem.empty())
            throw Error(project->detailsProblem);
        if (!project) {
            reading.errorText = QStringLiteral("File not found:\n") + qs(pathText(path));
            return reading;
        }
        reading.found = true;
        const PanoramaTitles titles(project->panoramas);
        // Panoramas without a file name are left out, so they cannot be chosen as the main
        // panorama.
        for (const Panorama& entry : project->panoramas)
            if (!entry.file.empty()) {
                reading.names << qs(entry.file);
                reading.shownNames << titles.label(entry.file).oneLine();
            }
        reading.title = qs(project->title);
        reading.description = qs(project->settings.description);
        // A missing loading text shows as an empty field.
        reading.loadingText = qs(project->settings.loadingText.value_or(""));
        reading.first = qs(project->settings.firstPanorama);
        reading.view = project->settings.view;
    } catch (const std::exception& e) {
        reading.found = false;
        reading.errorText = QStringLiteral("Failed to read file:\n") + QString::fromUtf8(e.what());
    }
    return reading;
}

void SettingsSection::loadKvrFile()
{
    // What is read now replaces a reading still under way.
    const int generation = ++m_readGeneration;
    setLoading(true);
    m_errorText.clear();
    std::error_code ec;
    // If the size cannot be read, say the file is missing, ec is set and the file is read here,
    // where read reports it. A 1,048,576-byte file is read at once; one byte more goes to a
    // worker.
    const std::uintmax_t size = std::filesystem::file_size(kvrFilePath(), ec);
    if (ec || size <= readAtOnceLimit) {
        apply(read(m_folder));
        return;
    }
    // Parented to this and deleted through deleteLater once finished, whether its result is used
    // or not.
    auto* watcher = new QFutureWatcher<Reading>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == m_readGeneration)
            apply(watcher->result());
    });
    // The lambda copies the folder and does not capture this, so the worker never touches the
    // widget.
    watcher->setFuture(QtConcurrent::run([folder = m_folder] { return read(folder); }));
}

void SettingsSection::apply(const Reading& reading)
{
    // On failure only the error page changes; the widgets keep whatever they showed before.
    if (!reading.found) {
        m_loaded = false;
        m_errorText = reading.errorText;
        setLoading(false);
        return;
    }
    m_loaded = true;
    m_panoramaNames = reading.names;
    m_shownPanoramaNames = reading.shownNames;
    {
        // Signals are blocked so filling the fields does not reach markChanged or flag the
        // autorotate and label settings as edited.
        const QSignalBlocker b1(m_title), b2(m_description), b3(m_loadingText);
        m_title->setText(reading.title);
        m_description->setPlainText(reading.description);
        m_loadingText->setText(reading.loadingText);
        const QSignalBlocker b4(m_autorotateSpeed), b5(m_autorotateIdle), b6(m_hotspotLabels);
        m_autorotateSpeed->setValue(reading.view.autorotateSpeed);
        m_autorotateIdle->setValue(reading.view.autorotateIdle);
        m_hotspotLabels->setCurrentIndex(reading.view.hotspotLabels == TourViewSettings::Labels::always ? 1 : 0);
    }
    // A speed of 0 turns autorotate off, so the resume delay is greyed out.
    m_autorotateIdle->setEnabled(m_autorotateSpeed->value() != 0);
    // Cleared so a save without touching these controls leaves the file's speed and label settings
    // as they are.
    m_autorotateEdited = false;
    m_labelsEdited = false;
    fillPanoramas(reading.first);
    // The snapshot is taken after the combo box is filled, so the selected main panorama counts as
    // unchanged.
    m_stored = formValues();
    m_hasChanges = false;
    // With nothing chosen, a save keeps the main panorama that is in the file.
    m_chosenMainPanorama.reset();
    setLoading(false);
}

void SettingsSection::fillPanoramas(const QString& current)
{
    const QSignalBlocker blocker(m_mainPanorama);
    m_mainPanorama->clear();
    const QIcon icon = icons::icon(icons::panorama, QColor::fromRgb(theme::accent), 18);
    // Shown by title; the file name is what is stored.
    for (qsizetype i = 0; i < m_panoramaNames.size(); ++i)
        m_mainPanorama->addItem(icon, m_shownPanoramaNames.value(i, m_panoramaNames[i]), m_panoramaNames[i]);
    m_mainPanorama->setPlaceholderText(m_panoramaNames.isEmpty()
                                           ? QStringLiteral("No panoramas in this project yet")
                                           : QStringLiteral("Choose a panorama..."));
    // indexOf gives -1 when `current` is empty or not listed, leaving no item selected so the
    // placeholder shows.
    m_mainPanorama->setCurrentIndex(m_panoramaNames.indexOf(current));
}

void SettingsSection::mainPanoramaChanged(const QString& name)
{
    // Ignores a choice made before a successful reading.
    if (!m_loaded)
        return;
    m_chosenMainPanorama = ss(name);
    markChanged();
}

void SettingsSection::autorotateEdited()
{
    m_autorotateIdle->setEnabled(m_autorotateSpeed->value() != 0);
    m_autorotateEdited = true;
    markChanged();
}

void SettingsSection::labelsEdited()
{
    m_labelsEdited = true;
    markChanged();
}

// Text is trimmed, so added trailing spaces do not count as a change; with no item selected, the
// main panorama is an empty string.
SettingsSection::FormValues SettingsSection::formValues() const
{
    return {.title = m_title->text().trimmed(),
            .description = m_description->toPlainText().trimmed(),
            .loadingText = m_loadingText->text().trimmed(),
            .mainPanorama = m_mainPanorama->currentIndex() < 0 ? QString() : m_mainPanorama->currentData().toString(),
            .autorotateSpeed = m_autorotateSpeed->value(),
            .autorotateIdle = m_autorotateIdle->value(),
            .hotspotLabels = m_hotspotLabels->currentIndex()};
}

// Typing a field back to its stored text (or undoing the typing) leaves
// nothing to save.
void SettingsSection::markChanged()
{
    // Typing "a" and deleting it gives formValues equal to m_stored, so `changed` returns to false
    // and the label hides again.
    const bool changed = m_loaded && formValues() != m_stored;
    // refresh runs only when the changed state flips, not on every keystroke.
    if (changed == m_hasChanges)
        return;
    m_hasChanges = changed;
    refresh();
}

// Returns true only when the file was written.
bool SettingsSection::saveKvrFile()
{
    if (!m_loaded || m_saving || m_loading)
        return false;
    bool saved = false;
    // `self` is checked before members are touched after the write and in the catch, so nothing is
    // done on a widget destroyed in the meantime.
    QPointer<SettingsSection> self(this);
    setSaving(true);
    try {
        const std::string title = ss(m_title->text().trimmed());
        const std::string description = ss(m_description->toPlainText().trimmed());
        const std::string loadingText = ss(m_loadingText->text().trimmed());
        // Empty unless the user picked an item, so a save otherwise leaves the stored main
        // panorama alone.
        const std::optional<std::string> mainPanorama = m_chosenMainPanorama;
        TourViewEdits view;
        if (m_autorotateEdited)
            view.autorotateSpeed = roundToDecimals(m_autorotateSpeed->value(), 1);
        // The resume delay is always sent, unlike the speed and the label setting.
        view.autorotateIdle = roundToDecimals(m_autorotateIdle->value(), 1);
        if (m_labelsEdited)
            view.hotspotLabels = m_hotspotLabels->currentIndex() == 1 ? TourViewSettings::Labels::always
                                                                      : TourViewSettings::Labels::hover;
        // Only this form's fields, on the project file as it is now: whatever
        // changed since the form was filled (a panorama listed by the media
        // section, a main panorama set there) stays.
        ProjectUndo::record(m_folder, QStringLiteral("change the settings"), [&] {
            // The write runs inside the callback that ProjectUndo::record receives, under the
            // label "change the settings".
            KvrService::setTourDetails(m_folder, title, description, loadingText, mainPanorama, view);
        });
        saved = true;
        if (self) {
            // The snapshot is of trimmed values, the same as formValues gives, so the form reads
            // as unchanged after saving even if its fields still hold spaces.
            m_stored = formValues();
            m_hasChanges = false;
            m_chosenMainPanorama.reset();
            m_autorotateEdited = false;
            m_labelsEdited = false;
            showNotice(this, QStringLiteral("Project file saved successfully."), NoticeKind::success);
        }
    } catch (const std::exception& e) {
        if (self)
            showNotice(this,
                       QStringLiteral("Failed to save the project file:\n") + QString::fromUtf8(e.what()),
                       NoticeKind::error);
    }
    // Saving is switched off only while the widget still exists.
    if (self)
        setSaving(false);
    return saved;
}

void SettingsSection::setLoading(bool loading)
{
    m_loading = loading;
    refresh();
}

void SettingsSection::setSaving(bool saving)
{
    m_saving = saving;
    refresh();
}

void SettingsSection::refresh()
{
    // Reload is blocked while reading or saving, so one operation cannot start inside the other.
    m_reload->setEnabled(!m_loading && !m_saving);
    if (m_loading)
        m_body->setCurrentIndex(0);
    else if (!m_errorText.isEmpty()) {
        m_error->setText(m_errorText);
        m_body->setCurrentIndex(1);
    } else
        m_body->setCurrentIndex(2);
    m_unsaved->setVisible(m_hasChanges);
    // Save is disabled only while saving; a click during a read is refused by saveKvrFile itself.
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("Saving...") : QStringLiteral("Save"));
    // The icon is dropped while saving, leaving room for the spinner inside the button.
    m_save->setIcon(m_saving ? QIcon() : icons::icon(icons::save, Qt::white, 18));
    m_saveSpinner->setVisible(m_saving);
}

} // namespace kivra::ui
