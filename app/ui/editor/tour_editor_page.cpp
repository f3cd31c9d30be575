/*
 * Builds the editor page for one project folder. It has a fixed-width sidebar holding Back, Undo
 * and Redo, the folder link, Run and Export, and one checkable entry per editor section, and a
 * body area that holds one section widget at a time. selectTab swaps that body, asking the shown
 * section through mayLeave first, while reloadSection replaces it without asking. Undo and redo
 * act on the folder's shared history from ProjectUndo: window-wide shortcuts and the two buttons
 * both reach applyStep. The buttons' enabled state and tooltips follow the history's labels and
 * are refreshed whenever the folder's ProjectUndo emits changed, which applyStep itself emits
 * after every attempt.
 */
#include "ui/editor/tour_editor_page.h"

#include "core/project/kvr_service.h"
#include "core/project/project_store.h"
#include "core/util/file_io.h"
#include "ui/editor/export_dialog.h"
#include "ui/platform/platform.h"
#include "ui/preview/run_preview.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/plain_text.h"
#include "ui/util/project_undo.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/unsaved_changes.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <set>

namespace kivra::ui {
namespace {

// Material Icons "undo" and "redo" (to join the glyph table in theme/icons.h).
constexpr char16_t undoGlyph = 0xe166;
constexpr char16_t redoGlyph = 0xe15a;

// A text field with the keyboard focus keeps Ctrl+Z and friends for its own text.
bool editingText(const QWidget* focus)
{
    if (auto* line = qobject_cast<const QLineEdit*>(focus))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(focus))
        return !spin->isReadOnly();
    return false;
}

// The entries' size hints take the sidebar width less 24 (208 pixels). Entries stretch between 34
// and 42 pixels high.
constexpr int kSidebarWidth = 232;
constexpr int kEntryHeight = 42;
constexpr int kEntryMinHeight = 34;

// One entry of the section list.
class SidebarEntry : public QAbstractButton {
  public:
    SidebarEntry(const EditorSectionInfo& info, QWidget* parent) : QAbstractButton(parent), m_icon(info.icon)
    {
        setText(QString::fromUtf8(info.label));
        setCheckable(true);
        // Not auto-exclusive: selectTab checks and unchecks every entry itself after deciding
        // whether the switch happens.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        // 42 high where there is room; closer together on short windows, so
        // every entry shows at the smallest window size.
        setMinimumHeight(kEntryMinHeight);
        setMaximumHeight(kEntryHeight);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Needed so that entering and leaving the entry repaint it, letting underMouse() drive the
        // hover fill.
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {kSidebarWidth - 24, kEntryHeight}; }
    QSize minimumSizeHint() const override { return {kSidebarWidth - 24, kEntryMinHeight}; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased rounded outline inside the widget instead of
        // clipping at its edges.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        // Checked entries get the accent tint, hovered ones a faint white, and others no fill,
        // leaving the sidebar's surface showing.
        if (isChecked())
            p.fillPath(path, theme::withOpacity(theme::accent, 0.16));
        else if (underMouse())
            p.fillPath(path, theme::withOpacity(0xFFFFFFFF, 0.05));
        const QColor iconColor =
            isChecked() ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::textSecondary);
        p.setPen(iconColor);
        p.setFont(icons::font(20));
        // The icon sits in a 20-pixel column starting at x 12. The label starts at x 44 and stops
        // 8 pixels short of the right edge (width minus 52).
        p.drawText(QRectF(12, 0, 20, height()), Qt::AlignCenter, icons::text(m_icon));
        p.setPen(isChecked() ? QColor::fromRgb(theme::text) : QColor::fromRgb(theme::textSecondary));
        p.setFont(theme::font(14, isChecked() ? QFont::Bold : QFont::Medium));
        p.drawText(QRectF(44, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

  private:
    char16_t m_icon;
};

// The folder path under the project name: accent green, one line, clickable.
class PathLink : public ElidedLabel {
  public:
    PathLink(const QString& text, std::function<void()> onClick, QWidget* parent)
        : ElidedLabel(text, Qt::ElideMiddle, parent), m_onClick(std::move(onClick))
    {
        setColor(QColor::fromRgb(theme::accent));
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainToolTip(text));
        setFont(theme::font(12.5));
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The click counts only when the left button is released still inside the label, so
        // dragging off it cancels.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onClick();
    }

  private:
    std::function<void()> m_onClick;
};

// Fills the sidebar with the card surface and draws a one-pixel outline line along its right edge
// to separate it from the body.
class Sidebar : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgb(theme::cardSurface));
        p.fillRect(QRect(width() - 1, 0, 1, height()), QColor::fromRgb(theme::outline));
    }
};

} // namespace

TourEditorPage::TourEditorPage(const QString& projectName, const std::filesystem::path& folder,
                               QWidget* parent)
    : QWidget(parent), m_name(projectName), m_folder(folder)
{
    setObjectName(QStringLiteral("tourEditorPage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    auto* bodyHolder = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(bodyHolder);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bodyHolder, 1);
    // m_body is still null here, so no section is asked anything and the Panoramas section is
    // created straight away.
    selectTab(EditorTab::panoramas);

    // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y (Cmd on macOS) anywhere in the editor's
    // window, whatever has the focus: a section shown afresh after a step, or
    // a closed question, can leave the focus nowhere. A focused text field
    // takes these keys for its own text before they get here.
    auto* undoKey = new QShortcut(this);
    undoKey->setKeys(QKeySequence::Undo);
    // The redo keys are the platform's own bindings plus Ctrl+Shift+Z and Ctrl+Y, each added only
    // when not already among them, so no sequence is listed twice.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence& extra : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)})
        if (!redoKeys.contains(extra))
            redoKeys << extra;
    auto* redoKey = new QShortcut(this);
    redoKey->setKeys(redoKeys);
    for (QShortcut* key : {undoKey, redoKey})
        key->setContext(Qt::WindowShortcut);
    connect(undoKey, &QShortcut::activated, this, [this] {
        // The focus is checked when the key fires rather than when the shortcut is made, since it
        // moves between sections.
        if (!editingText(QApplication::focusWidget()))
            undo();
    });
    connect(redoKey, &QShortcut::activated, this, [this] {
        if (!editingText(QApplication::focusWidget()))
            redo();
    });
    // Undo steps can be recorded from any screen of this folder; listening to the folder's
    // ProjectUndo keeps these buttons current. The call after it sets their first state.
    connect(ProjectUndo::of(m_folder), &ProjectUndo::changed, this, &TourEditorPage::refreshUndoControls);
    refreshUndoControls();
}

QWidget* TourEditorPage::buildSidebar()
{
    auto* sidebar = new Sidebar(this);
    sidebar->setObjectName(QStringLiteral("editorSidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(12, 14, 13, 14);
    layout->setSpacing(0);

    // Header: back, briefcase and project name; folder path below.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* back = new QPushButton(sidebar);
    back->setObjectName(QStringLiteral("editorBack"));
    back->setFixedSize(34, 34);
    back->setIcon(icons::icon(icons::chevronLeft, QColor::fromRgb(theme::text), 22));
    back->setIconSize(QSize(22, 22));
    back->setToolTip(QStringLiteral("Back"));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; border: 1px solid %2; border-radius: 17px; padding: 0; }"
            "QPushButton:hover { border-color: %3; }")
            .arg(theme::css(theme::inputSurface), theme::css(theme::outline), theme::css(theme::accent)));
    connect(back, &QPushButton::clicked, this, &TourEditorPage::close);
    header->addWidget(back);
    header->addWidget(icons::label(icons::briefcase, 18, QColor::fromRgb(theme::accent), sidebar));
    auto* name = new ElidedLabel(m_name, Qt::ElideRight, sidebar);
    name->setObjectName(QStringLiteral("editorProjectName"));
    name->setFont(theme::font(15, QFont::Bold));
    name->setToolTip(plainToolTip(m_name));
    header->addWidget(name, 1);
    // Undo and Redo of the project's steps, round like Back so the sidebar
    // keeps its height for the sections; their tooltips name the step.
    auto makeStepButton = [&](const QString& text, char16_t glyph, const char* name) {
        auto* button = new QPushButton(sidebar);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(text);
        button->setFixedSize(34, 34);
        button->setIcon(icons::icon(glyph, QColor::fromRgb(theme::text), 18));
        button->setIconSize(QSize(18, 18));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 17px; padding: 0; }"
                           "QPushButton:hover { border-color: %3; }"
                           "QPushButton:disabled { background: transparent; border-color: transparent; }")
                .arg(theme::css(theme::inputSurface), theme::css(theme::outline), theme::css(theme::accent)));
        header->addWidget(button);
        return button;
    };
    m_undo = makeStepButton(QStringLiteral("Undo"), undoGlyph, "editorUndo");
    m_redo = makeStepButton(QStringLiteral("Redo"), redoGlyph, "editorRedo");
    connect(m_undo, &QAbstractButton::clicked, this, &TourEditorPage::undo);
    connect(m_redo, &QAbstractButton::clicked, this, &TourEditorPage::redo);
    layout->addLayout(header);
    layout->addSpacing(10);

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    pathRow->setContentsMargins(4, 0, 0, 0);
    pathRow->addWidget(icons::label(icons::folder, 15, QColor::fromRgb(theme::textSecondary), sidebar));
    auto* path = new PathLink(
        QString::fromStdString(pathText(m_folder)), [this] { openProjectFolder(); }, sidebar);
    path->setObjectName(QStringLiteral("editorFolderPath"));
    pathRow->addWidget(path, 1);
    layout->addLayout(pathRow);
    layout->addSpacing(16);

    auto* run = new QPushButton(QStringLiteral("Run"), sidebar);
    run->setObjectName(QStringLiteral("editorRun"));
    run->setProperty(theme::kindProperty, QStringLiteral("primary"));
    run->setIcon(icons::icon(icons::playArrow, Qt::white, 20));
    run->setIconSize(QSize(20, 20));
    run->setToolTip(QStringLiteral("Run this project in a preview window"));
    run->setCursor(Qt::PointingHandCursor);
    run->setMinimumHeight(42);
    connect(run, &QPushButton::clicked, this, &TourEditorPage::runPreview);
    auto* exportButton = new QPushButton(QStringLiteral("Export…"), sidebar);
    exportButton->setObjectName(QStringLiteral("editorExport"));
    exportButton->setProperty(theme::kindProperty, QStringLiteral("outlined"));
    exportButton->setIcon(icons::icon(icons::fileUpload, QColor::fromRgb(theme::text), 18));
    exportButton->setIconSize(QSize(18, 18));
    exportButton->setToolTip(QStringLiteral("Write the tour's files into a folder or a ZIP archive to upload"));
    exportButton->setCursor(Qt::PointingHandCursor);
    exportButton->setMinimumHeight(42);
    connect(exportButton, &QPushButton::clicked, this, &TourEditorPage::exportTour);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(run, 1);
    actions->addWidget(exportButton, 1);
    layout->addLayout(actions);
    layout->addSpacing(14);
    layout->addWidget(makeDivider(sidebar));
    layout->addSpacing(10);

    // The Settings entry is preceded by its own divider. Every entry is stored in m_entries by
    // tab, which selectTab walks to set the checks.
    for (const auto& info : editorSections()) {
        if (info.tab == EditorTab::settings) {
            layout->addSpacing(8);
            layout->addWidget(makeDivider(sidebar));
            layout->addSpacing(8);
        }
        auto* entry = new SidebarEntry(info, sidebar);
        entry->setObjectName(QStringLiteral("sidebarEntry_%1").arg(static_cast<int>(info.tab)));
        const EditorTab tab = info.tab;
        connect(entry, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
        m_entries[tab] = entry;
        layout->addWidget(entry);
        layout->addSpacing(2);
    }
    layout->addStretch(1);
    return sidebar;
}

// Cases: clicking the shown non-Settings section keeps it and only restores its check, which the
// click had toggled off. Clicking Settings while Settings is shown, or any other section, asks
// mayLeave on the current body and then builds a fresh section. If the answer is no, the old body
// stays and its entry is re-checked.
void TourEditorPage::selectTab(EditorTab tab)
{
    const bool keep = m_body && tab == m_selected && tab != EditorTab::settings;
    // The shown section may hold unsaved edits: Cancel keeps it as it is.
    const bool leave = !keep && (!m_body || mayLeave(m_body));
    for (auto& [t, entry] : m_entries)
        entry->setChecked(t == (leave ? tab : m_selected));
    if (!leave)
        return;
    m_selected = tab;
    if (m_body) {
        // Sections never call back into the page, so the old body can go at once.
        m_bodyLayout->removeWidget(m_body);
        // Deleted at once rather than later, so the new section can take its place in the layout
        // within the same call.
        delete m_body;
    }
    m_body = createSection(tab, m_folder, this);
    m_bodyLayout->addWidget(m_body);
    m_body->show();
}

void TourEditorPage::exportTour()
{
    showExportDialog(this, m_folder);
}

// Asks nothing about unsaved edits. Its caller, applyStep, has already handled them through
// askAboutUnsavedEdits.
void TourEditorPage::reloadSection()
{
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        delete m_body;
    }
    m_body = createSection(m_selected, m_folder, this);
    m_bodyLayout->addWidget(m_body);
    m_body->show();
}

// Returns while the buttons don't exist yet. An empty label from the history means there is no
// step in that direction: the button is disabled and its tooltip says so. Otherwise the tooltip
// is, for example, "Undo " followed by the step's label.
void TourEditorPage::refreshUndoControls()
{
    if (!m_undo || !m_redo)
        return;
    const auto history = ProjectUndo::historyOf(m_folder);
    const QString undoLabel = QString::fromStdString(history->undoLabel());
    const QString redoLabel = QString::fromStdString(history->redoLabel());
    m_undo->setEnabled(!undoLabel.isEmpty());
    m_redo->setEnabled(!redoLabel.isEmpty());
    m_undo->setToolTip(undoLabel.isEmpty() ? QStringLiteral("Nothing to undo") : QStringLiteral("Undo ") + undoLabel);
    m_redo->setToolTip(redoLabel.isEmpty() ? QStringLiteral("Nothing to redo") : QStringLiteral("Redo ") + redoLabel);
}

// Sections that do not implement UnsavedChanges, or have nothing unsaved, let the step go ahead at
// once. The body is guarded by QPointer across the question, so the save is tried only if the
// section still exists when the answer comes. Save and Cancel both return false.
bool TourEditorPage::askAboutUnsavedEdits()
{
    auto* unsaved = dynamic_cast<UnsavedChanges*>(m_body);
    if (!unsaved || !unsaved->hasUnsavedChanges())
        return true;
    QPointer<QWidget> body(m_body);
    switch (askToSaveChanges(this, unsaved->unsavedChangesSubject())) {
    case LeaveChoice::discard:
        return true;
    case LeaveChoice::save:
        // The saved edits are now the newest step: undoing at once would
        // take them back again, so stop here; the next Undo does that.
        if (body)
            unsaved->saveUnsavedChanges();
        return false;
    case LeaveChoice::cancel:
        break;
    }
    return false;
}

void TourEditorPage::undo()
{
    applyStep(true);
}

void TourEditorPage::redo()
{
    applyStep(false);
}

// Does nothing when the history has no step in that direction. The page itself is guarded across
// the unsaved-edits question because it may be gone once the question closes.
void TourEditorPage::applyStep(bool undo)
{
    const auto history = ProjectUndo::historyOf(m_folder);
    if (undo ? !history->canUndo() : !history->canRedo())
        return;
    QPointer<TourEditorPage> self(this);
    // The section is shown afresh afterwards: its unsaved edits first.
    if (!askAboutUnsavedEdits() || !self)
        return;
    // Pin moves still queued land first, so the step taken back is the last one.
    ProjectStore::waitForAnnouncedWrites(m_folder);
    // A thrown error becomes an error notice and leaves the section as it is. The buttons are
    // refreshed because the history may have changed state anyway.
    UndoHistory::Result result;
    try {
        result = undo ? history->undo() : history->redo();
    } catch (const std::exception& error) {
        showNotice(this,
                   (undo ? QStringLiteral("Could not undo:\n") : QStringLiteral("Could not redo:\n")) +
                       QString::fromUtf8(error.what()),
                   NoticeKind::error);
        refreshUndoControls();
        return;
    }
    const QString label = QString::fromStdString(result.label);
    switch (result.status) {
    case UndoHistory::Status::done: {
        // The section is rebuilt before the notice so it shows the file after the step. Example:
        // an undo that restores two removed pictures reads: Undone: <label>. "a.jpg", "b.jpg" are
        // back in the project folder.
        reloadSection();
        QString text = (undo ? QStringLiteral("Undone: ") : QStringLiteral("Redone: ")) + label + QStringLiteral(".");
        // Removed files come back with their step (and go to the trash again on redo).
        QStringList names;
        for (const std::filesystem::path& file : result.files)
            names << QStringLiteral("\"") + QString::fromStdString(pathText(file.filename())) + QStringLiteral("\"");
        if (!names.isEmpty())
            text += QStringLiteral(" ") + names.join(QStringLiteral(", ")) +
                    (undo ? (names.size() == 1 ? QStringLiteral(" is back in the project folder.")
                                               : QStringLiteral(" are back in the project folder."))
                          : QStringLiteral(" moved to the trash again."));
        for (const std::string& problem : result.fileProblems)
            text += QStringLiteral(" ") + QString::fromStdString(problem);
        // Any file problems are appended and turn the notice into a warning shown for 8 instead of
        // 4.
        showNotice(this, text, result.fileProblems.empty() ? NoticeKind::info : NoticeKind::warning,
                   result.fileProblems.empty() ? 4 : 8);
        break;
    }
    case UndoHistory::Status::changedElsewhere:
        showNotice(this,
                   undo ? QStringLiteral("Could not undo %1: the project file was changed elsewhere since "
                                         "(another program or window). Nothing was undone, and older steps can "
                                         "no longer be undone.")
                              .arg(label)
                        : QStringLiteral("Could not redo %1: the project file was changed elsewhere since it "
                                         "was undone (another program or window). Nothing was redone.")
                              .arg(label),
                   NoticeKind::warning, 8);
        break;
    case UndoHistory::Status::nothingToDo:
        break;
    }
    // Emitted after every attempt that got past the question, including a conflict or nothing to
    // do, so these buttons and any other listener for this folder re-read the history.
    emit ProjectUndo::of(m_folder)->changed();
}

// Without a Navigator above the page, nothing is pushed.
void TourEditorPage::runPreview()
{
    if (auto* nav = Navigator::of(this))
        nav->push(createPreviewPage(m_folder));
}

void TourEditorPage::openProjectFolder()
{
    platform::openFolder(m_folder);
}

// A section that declines to be left keeps the page open. Otherwise the page is popped off its
// Navigator, if it has one.
void TourEditorPage::close()
{
    if (m_body && !mayLeave(m_body))
        return;
    if (auto* nav = Navigator::of(this))
        nav->popPage(this);
}

} // namespace kivra::ui
