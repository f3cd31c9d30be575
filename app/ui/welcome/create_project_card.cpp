/*
 * Builds the welcome card that turns a typed name and a chosen parent folder into a new project.
 * Every change goes through refresh(), which derives the folder box colours, the "Will be created
 * at" preview, the Create button's text, spinner or arrow, and the hint from three inputs: the
 * name field, m_folder and m_creating. createProject runs ProjectCreator::create in the background
 * with m_creating set, so another Create is refused until the result arrives. The result clears
 * m_creating, shows a notice on failure, or else passes the project to the onCreated callback.
 * setTight rescales everything laid out through addGap for short windows.
 */
#include "ui/welcome/create_project_card.h"

#include "core/project/project_creator.h"
#include "core/util/file_io.h"
#include "ui/platform/file_dialogs.h"
#include "ui/widgets/notice_bar.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/background.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/spinner.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivra::ui {
namespace {

// QString::toStdString yields UTF-8 bytes, and the path is built from those bytes.
std::filesystem::path toPath(const QString& text)
{
    return std::filesystem::path(text.toStdString());
}
QString toText(const std::filesystem::path& path)
{
    return QString::fromStdString(pathText(path));
}

// The box showing the chosen folder; a click opens the folder picker.
class FolderBox : public QWidget {
  public:
    // Starts at 50 px, the height that setTight(false) restores; setTight(true) makes it 42.
    FolderBox(std::function<void()> onClick, QWidget* parent) : QWidget(parent), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(50);
    }
    void setChosen(bool chosen)
    {
        m_chosen = chosen;
        update();
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Opens the picker only when the release lands inside the box, so a press that is dragged
        // out and released elsewhere does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onClick();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1 px outline on whole pixels, so it is not clipped at the
        // widget's edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(path, QColor::fromRgb(theme::inputSurface));
        // Once a folder is chosen the outline turns to the accent colour.
        p.setPen(QPen(QColor::fromRgb(m_chosen ? theme::accent : theme::outline), 1));
        p.drawPath(path);
    }

  private:
    std::function<void()> m_onClick;
    bool m_chosen = false;
};

} // namespace

CreateProjectCard::CreateProjectCard(Created onCreated, QWidget* parent)
    : QWidget(parent), m_onCreated(std::move(onCreated))
{
    setObjectName(QStringLiteral("createProjectCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // These margins must equal the ones setTight(false) restores, or leaving tight mode would
    // change the card.
    m_card = new PanelCard(true, QMargins(24, 24, 24, 22), this);
    outer->addWidget(m_card);
    auto* layout = m_card->content();

    layout->addWidget(new PanelHeader(icons::rocketLaunch, QStringLiteral("Create New Project"),
                                      QStringLiteral("Set up a fresh virtual tour in three quick steps."),
                                      nullptr, m_card));
    // Gaps go through addGap so setTight can shrink them later; the 8 px spacing under the folder
    // row is added directly and keeps its size.
    addGap(layout, 22);

    // Step 1
    layout->addWidget(new StepLabel(1, QStringLiteral("Project Name"), m_card));
    addGap(layout, 10);
    m_name = new QLineEdit(m_card);
    m_name->setObjectName(QStringLiteral("projectNameField"));
    m_name->setPlaceholderText(QStringLiteral("e.g. Mr. Budi's House"));
    m_name->addAction(icons::icon(icons::edit, QColor::fromRgb(theme::textHint), 18),
                      QLineEdit::LeadingPosition);
    m_name->setMinimumHeight(46);
    // Each keystroke refreshes the preview path, the Create button and the hint.
    connect(m_name, &QLineEdit::textChanged, this, &CreateProjectCard::refresh);
    // Enter creates only under the same rule that enables the button.
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (canCreate())
            createProject();
    });
    layout->addWidget(m_name);
    addGap(layout, 20);

    // Step 2
    layout->addWidget(new StepLabel(2, QStringLiteral("Storage Location"), m_card));
    addGap(layout, 10);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(10);
    // The box and the Browse button both open the same picker.
    auto* box = new FolderBox([this] { pickDirectory(); }, m_card);
    box->setObjectName(QStringLiteral("folderBox"));
    m_folderBox = box;
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(14, 0, 14, 0);
    boxLayout->setSpacing(10);
    m_folderIcon = new QLabel(box);
    m_folderIcon->setFont(icons::font(20));
    m_folderIcon->setText(icons::text(icons::folder));
    m_folderIcon->setFixedSize(20, 20);
    m_folderIcon->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    // Middle elision keeps both the start and the end of a long folder path visible.
    m_folderText = new ElidedLabel(QString(), Qt::ElideMiddle, box);
    m_folderText->setObjectName(QStringLiteral("folderText"));
    boxLayout->addWidget(m_folderIcon);
    boxLayout->addWidget(m_folderText, 1);
    folderRow->addWidget(box, 1);
    m_browse = new QPushButton(QStringLiteral("Browse"), m_card);
    m_browse->setObjectName(QStringLiteral("browseButton"));
    m_browse->setProperty(theme::kindProperty, QStringLiteral("outlined"));
    m_browse->setIcon(icons::icon(icons::folderOpen, QColor::fromRgb(theme::text), 18));
    m_browse->setCursor(Qt::PointingHandCursor);
    m_browse->setFixedHeight(50);
    connect(m_browse, &QPushButton::clicked, this, &CreateProjectCard::pickDirectory);
    folderRow->addWidget(m_browse);
    layout->addLayout(folderRow);
    layout->addSpacing(8);
    m_preview = new ElidedLabel(QString(), Qt::ElideMiddle, m_card);
    m_preview->setObjectName(QStringLiteral("previewLine"));
    m_preview->setFont(theme::font(12.5));
    m_preview->setColor(QColor::fromRgb(theme::textSecondary));
    layout->addWidget(m_preview);
    addGap(layout, 14);

    // Step 3
    layout->addWidget(new StepLabel(3, QStringLiteral("Create Project"), m_card));
    addGap(layout, 10);
    m_create = new QPushButton(m_card);
    m_create->setObjectName(QStringLiteral("createButton"));
    m_create->setProperty(theme::kindProperty, QStringLiteral("primary"));
    m_create->setFixedHeight(52);
    m_create->setCursor(Qt::PointingHandCursor);
    // The arrow after the label is a picture of its own, so the text keeps its
    // left-to-right order ("Creating project..." ends in its dots).
    m_createArrow = icons::label(icons::arrowForward, 20, Qt::white, m_create);
    m_createArrow->setObjectName(QStringLiteral("createArrow"));
    m_createArrow->setFixedSize(20, 20);
    // The arrow sits on top of the button, so clicks must pass through it to the button.
    m_createArrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_createSpinner = new Spinner(18, Qt::white, m_create);
    // The spinner and arrow are children placed by hand, not by a layout, so the filter
    // repositions them whenever the button is resized or its font changes.
    m_create->installEventFilter(this);
    connect(m_create, &QPushButton::clicked, this, &CreateProjectCard::createProject);
    layout->addWidget(m_create);
    addGap(layout, 10);
    m_hint =
        new QLabel(QStringLiteral("Enter a project name and choose a storage folder to continue."), m_card);
    m_hint->setObjectName(QStringLiteral("createHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(theme::css(theme::textHint)));
    layout->addWidget(m_hint);
    // Sets the starting state: with no folder chosen, Create is disabled and the hint shows.
    refresh();
}

// Each spacer is stored with its full height, so setTight always works from the original size and
// does not halve an already halved gap.
void CreateProjectCard::addGap(QVBoxLayout* layout, int height)
{
    auto* gap = new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(gap);
    m_gaps.push_back({gap, height});
}

void CreateProjectCard::setTight(bool tight)
{
    // Repeating the current mode changes nothing, so no relayout happens.
    if (tight == m_tight)
        return;
    // Tight gaps are half the full height, rounded up: 22 gives 11, 10 gives 5, and an odd 9 would
    // give 5.
    m_tight = tight;
    // A short window keeps every step of the card, closer together.
    for (const auto& [gap, height] : m_gaps)
        gap->changeSize(0, tight ? (height + 1) / 2 : height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_card->content()->setContentsMargins(tight ? QMargins(24, 18, 24, 16) : QMargins(24, 24, 24, 22));
    m_name->setMinimumHeight(tight ? 40 : 46);
    m_folderBox->setFixedHeight(tight ? 42 : 50);
    m_browse->setFixedHeight(tight ? 42 : 50);
    m_create->setFixedHeight(tight ? 44 : 52);
    // changeSize does not trigger a relayout on its own, so the layout is invalidated and the
    // parent is told that the size hint changed.
    m_card->content()->invalidate();
    updateGeometry();
}

// A name made only of spaces counts as empty. The name is not sanitised here; createProject checks
// that separately.
bool CreateProjectCard::canCreate() const
{
    return !m_name->text().trimmed().isEmpty() && m_folder.has_value() && !m_creating;
}

// Empty when no folder is chosen or when the trimmed name sanitises to nothing; otherwise it is
// the chosen folder joined with the sanitised name.
std::optional<std::filesystem::path> CreateProjectCard::previewPath() const
{
    if (!m_folder)
        return std::nullopt;
    const std::string name = ProjectCreator::sanitizeFolderName(m_name->text().trimmed().toStdString());
    if (name.empty())
        return std::nullopt;
    return toPath(*m_folder) / name;
}

void CreateProjectCard::refresh()
{
    const bool chosen = m_folder.has_value();
    // m_folderBox is always the FolderBox made in the constructor, which is what makes this cast
    // valid.
    static_cast<FolderBox*>(m_folderBox)->setChosen(chosen);
    m_folderIcon->setStyleSheet(QStringLiteral("border: none; background: transparent; color: %1;")
                                    .arg(theme::css(chosen ? theme::accent : theme::textHint)));
    // m_folder holds the picker's text exactly as returned, and that text is what the box shows.
    m_folderText->setText(chosen ? *m_folder : QStringLiteral("No folder selected"));
    m_folderText->setColor(QColor::fromRgb(chosen ? theme::text : theme::textHint));

    const auto preview = previewPath();
    // With no preview path the line is hidden and keeps its old text.
    m_preview->setVisible(preview.has_value());
    if (preview)
        m_preview->setText(QStringLiteral("Will be created at ") + toText(*preview));

    m_create->setEnabled(canCreate());
    m_create->setText(m_creating ? QStringLiteral("Creating project...") : QStringLiteral("Create Project"));
    // Room on the right for the arrow keeps label and arrow centred as one.
    m_create->setStyleSheet(m_creating ? QString() : QStringLiteral("QPushButton { padding-right: 44px; }"));
    m_createSpinner->setVisible(m_creating);
    m_createArrow->setVisible(!m_creating);
    // Placement depends on the label's width, so it must come after the text is set.
    placeCreateDecorations();
    // canCreate is false while creating, so the m_creating check keeps the hint hidden then.
    m_hint->setVisible(!canCreate() && !m_creating);
}

void CreateProjectCard::placeCreateDecorations()
{
    // Positions come from the text width in the button's own font; half the height centres the 18
    // px spinner at middle-9 and the 20 px arrow at middle-10.
    const QFontMetrics fm(m_create->font());
    const int textWidth = fm.horizontalAdvance(m_create->text());
    const int middle = m_create->height() / 2;
    if (m_creating) {
        // While creating there is no padding, so the text is centred in the full width and the
        // spinner ends 10 px before it. Example: width 300 and text 140 gives x = 80 - 28 = 52, so
        // the spinner ends at 70 and the text starts at 80.
        m_createSpinner->move((m_create->width() - textWidth) / 2 - 28, middle - 9);
    } else {
        // The label is centred in the button less the 28 pixels kept on the right.
        const int textRight = (m_create->width() - 28 + textWidth) / 2;
        m_createArrow->move(textRight + 8, middle - 10);
    }
    // The arrow label greys out together with the button.
    m_createArrow->setEnabled(m_create->isEnabled());
}

bool CreateProjectCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_create && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        placeCreateDecorations();
    // The filter only watches the button: events go on unchanged.
    return QWidget::eventFilter(watched, event);
}

void CreateProjectCard::setCreating(bool creating)
{
    m_creating = creating;
    refresh();
}

void CreateProjectCard::pickDirectory()
{
    // The card may be deleted while the picker is open; the QPointer then reads null, and members
    // are not touched.
    QPointer<CreateProjectCard> self(this);
    try {
        const auto chosen = FileDialogs::instance().pickFolder(this, QStringLiteral("Select Folder"));
        // A cancelled picker leaves the previous folder and the display unchanged.
        if (!chosen || !self)
            return;
        m_folder = *chosen;
        refresh();
    } catch (const std::exception& e) {
        if (self)
            showNotice(this, QStringLiteral("Failed to open folder dialog: ") + QString::fromUtf8(e.what()),
                       NoticeKind::error);
    }
}

void CreateProjectCard::createProject()
{
    const QString typed = m_name->text().trimmed();
    // Repeats canCreate's checks because the button, the Enter key and direct callers all reach
    // this method.
    if (typed.isEmpty() || !m_folder || m_creating)
        return;
    // A name that sanitises to nothing stops here with a notice, before any background work
    // starts.
    if (ProjectCreator::sanitizeFolderName(typed.toStdString()).empty()) {
        showNotice(this, QStringLiteral("Invalid project name."), NoticeKind::error);
        return;
    }
    // The flag is set before the task starts, which disables Create and shows the spinner.
    setCreating(true);
    const std::filesystem::path parent = toPath(*m_folder);
    // The parent folder and the trimmed name are captured by value, so the task does not read the
    // widgets.
    const std::string name = typed.toStdString();
    runInBackground(
        this, [parent, name] { return ProjectCreator::create(parent, name); },
        [this](BackgroundResult<CreatedProject> result) {
            // Cleared first, so the card is usable again after both success and failure.
            setCreating(false);
            std::optional<CreatedProject> project;
            try {
                // A failed creation arrives as an exception from get() and is caught below;
                // project then stays empty and no callback runs.
                project = result.get();
            } catch (const ProjectRefused& refused) {
                // An existing project folder is reported as a warning; every other refusal is
                // reported as an error.
                showNotice(this, QString::fromUtf8(refused.what()),
                           refused.reason() == ProjectRefused::Reason::alreadyExists ? NoticeKind::warning
                                                                                     : NoticeKind::error);
            } catch (const std::exception& e) {
                showNotice(this, QStringLiteral("Failed to create project: ") + QString::fromUtf8(e.what()),
                           NoticeKind::error);
            }
            // The callback gets the name and folder that creation reports, not the typed text.
            if (project && m_onCreated)
                m_onCreated(QString::fromStdString(project->name), project->folder);
        });
}

} // namespace kivra::ui
