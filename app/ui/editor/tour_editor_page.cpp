#include "ui/editor/tour_editor_page.h"

#include "core/util/file_io.h"
#include "ui/editor/export_dialog.h"
#include "ui/platform/platform.h"
#include "ui/preview/run_preview.h"
#include "ui/shell/navigator.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/plain_text.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/unsaved_changes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kivra::ui {
namespace {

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
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        // 42 high where there is room; closer together on short windows, so
        // every entry shows at the smallest window size.
        setMinimumHeight(kEntryMinHeight);
        setMaximumHeight(kEntryHeight);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {kSidebarWidth - 24, kEntryHeight}; }
    QSize minimumSizeHint() const override { return {kSidebarWidth - 24, kEntryMinHeight}; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        if (isChecked())
            p.fillPath(path, theme::withOpacity(theme::accent, 0.16));
        else if (underMouse())
            p.fillPath(path, theme::withOpacity(0xFFFFFFFF, 0.05));
        const QColor iconColor =
            isChecked() ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::textSecondary);
        p.setPen(iconColor);
        p.setFont(icons::font(20));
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
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onClick();
    }

  private:
    std::function<void()> m_onClick;
};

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
    selectTab(EditorTab::panoramas);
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

void TourEditorPage::runPreview()
{
    if (auto* nav = Navigator::of(this))
        nav->push(createPreviewPage(m_folder));
}

void TourEditorPage::openProjectFolder()
{
    platform::openFolder(m_folder);
}

void TourEditorPage::close()
{
    if (m_body && !mayLeave(m_body))
        return;
    if (auto* nav = Navigator::of(this))
        nav->popPage(this);
}

} // namespace kivra::ui
