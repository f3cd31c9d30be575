/*
 * Shows the project's 3D scenes as a list of cards, and is where scenes are created, opened and
 * deleted. Scenes are read with Scene3DService on the first show: at once for a small project
 * file, or on a worker thread for a larger one. A generation counter makes a newer read win over
 * an older background one. rebuild turns the loading flag, the error and the scene list into the
 * page state and the cards. Creating and deleting go through ProjectUndo and are followed by a
 * fresh read; Edit pushes the editor page onto the Navigator and reads again when that page
 * closes.
 */
#include "ui/scenes/scenes_3d_tab.h"

#include "core/project/kvr_service.h"
#include "core/project/scene_3d_service.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/project_undo.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/widgets/page_state.h"
#include "ui/widgets/section_header.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kivra::ui {

namespace {

// A project file up to this size is read at once.
constexpr std::uintmax_t readAtOnceLimit = 1024 * 1024;

// The exception message is taken as UTF-8.
QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

QString sceneCardSubtitle(const Scene3D& scene)
{
    // One object reads "1 object"; zero or several take the plural, as in "0 objects" or "3
    // objects".
    const std::size_t count = scene.objects.size();
    return QString::number(count) + QStringLiteral(" object") +
           (count == 1 ? QString() : QStringLiteral("s"));
}

std::optional<Scene3D> showSceneNamingDialog(QWidget* parent, const Scene3D& scene)
{
    const std::optional<QString> answer = askText(parent, {.title = QStringLiteral("Name Your 3D Scene"),
                                                           .dialogName = QStringLiteral("sceneNamingDialog"),
                                                           .fieldName = QStringLiteral("sceneNameField"),
                                                           .current = QString::fromStdString(scene.name),
                                                           .answerLabel = QStringLiteral("Create")});
    // Cancelling gives nothing. An empty answer becomes "Untitled Scene", and only the name of the
    // given scene changes.
    if (!answer)
        return std::nullopt;
    const QString name = answer->isEmpty() ? QStringLiteral("Untitled Scene") : *answer;
    return scene.copyWith({.name = name.toStdString()});
}

Scenes3DTab::Scenes3DTab(std::filesystem::path projectFolder, QWidget* parent)
    : QWidget(parent), m_folder(std::move(projectFolder))
{
    setObjectName(QStringLiteral("scenes3DTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 20);
    column->setSpacing(18);

    auto* header = new SectionHeader(QStringLiteral("3D Scenes"), this);
    m_reload = header->addReloadButton(theme::text);
    // Reload always reads on the window thread, whatever the size of the file.
    connect(m_reload, &QPushButton::clicked, this, &Scenes3DTab::loadScenes);
    auto* create = new QPushButton(QStringLiteral("New 3D Scene"), this);
    create->setObjectName(QStringLiteral("newSceneButton"));
    create->setProperty(theme::kindProperty, QStringLiteral("primary"));
    create->setIcon(icons::icon(icons::add, Qt::white, 18));
    create->setCursor(Qt::PointingHandCursor);
    connect(create, &QPushButton::clicked, this, &Scenes3DTab::createScene);
    header->addTrailing(create);
    column->addWidget(header);

    m_body = new PageState(PageState::Size::section, this);
    // The empty state's button runs the same createScene as the header button.
    m_body->setEmpty(
        {.glyph = icons::cube,
         .title = QStringLiteral("You don't have any 3D scenes yet"),
         .hint = QStringLiteral("3D scene = first-person walkable environment.\nAdd one to start building.")},
        PageState::Action{.text = QStringLiteral("Create First 3D Scene"),
                          .name = QStringLiteral("createFirstSceneButton"),
                          .run = [this] { createScene(); },
                          .glyph = icons::add});
    // list
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, 6, 0);
    m_cards->setSpacing(10);
    // The stretch stays the last item of the card layout: rebuild removes everything before it and
    // inserts the cards ahead of it.
    m_cards->addStretch(1);
    scroll->setWidget(list);
    m_body->setContent(scroll);
    column->addWidget(m_body, 1);

    // Nothing has been read yet, so until the first show this gives the state for an empty list
    // that is not loading.
    rebuild();
}

void Scenes3DTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show reads; later shows keep the list as it is.
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        // A small project file is read at once; a big one off the window thread.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(KvrService::pathFor(m_folder), ec);
        // If the size cannot be found, for example because the file does not exist, the read
        // happens at once. The limit is 1024 × 1024 = 1,048,576 bytes, so a file of exactly that
        // size is still read at once.
        if (ec || size <= readAtOnceLimit)
            loadScenes();
        else
            readInBackground();
    }
}

void Scenes3DTab::readInBackground()
{
    m_loading = true;
    m_error.reset();
    rebuild();
    // Every later read bumps the counter, so this result is dropped if loadScenes or another
    // background read started in the meantime.
    const int generation = ++m_readGeneration;
    auto* watcher = new QFutureWatcher<Reading>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // The watcher is a child of the tab and the connection uses the tab as its context, so
        // this handler cannot run after the tab is gone; the watcher frees itself once it has
        // finished.
        watcher->deleteLater();
        if (generation != m_readGeneration)
            return;
        Reading reading = watcher->result();
        m_scenes = std::move(reading.scenes);
        m_error = std::move(reading.error);
        m_loading = false;
        rebuild();
        emit listShown();
    });
    // The worker gets a copy of the folder and touches no widget. A failure comes back as text in
    // the Reading instead of being thrown across threads.
    watcher->setFuture(QtConcurrent::run([folder = m_folder] {
        Reading reading;
        try {
            reading.scenes = Scene3DService::readAll(folder);
        } catch (const std::exception& error) {
            reading.error = errorText(error);
        }
        return reading;
    }));
}

void Scenes3DTab::loadScenes()
{
    // What is read now replaces a reading still under way.
    ++m_readGeneration;
    m_loading = true;
    m_error.reset();
    rebuild();
    try {
        // On failure the previous scene list stays in m_scenes while the error is shown.
        m_scenes = Scene3DService::readAll(m_folder);
    } catch (const std::exception& error) {
        m_error = errorText(error);
    }
    m_loading = false;
    rebuild();
    emit listShown();
}

void Scenes3DTab::rebuild()
{
    m_reload->setEnabled(!m_loading);
    // The cards are made before the list shows, so they show with it.
    if (!m_loading && !m_error && !m_scenes.empty()) {
        // Cards are rebuilt only for a list that is loaded, has no error and is not empty. In any
        // other state the old cards stay in the layout while the body shows that state.
        while (m_cards->count() > 1) {
            QLayoutItem* item = m_cards->takeAt(0);
            if (QWidget* widget = item->widget()) {
                // Hidden at once so it leaves the screen now, but deleted later: the card may own
                // the button whose click led here, as when Delete reloads the list.
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        QWidget* list = m_cards->parentWidget();
        for (std::size_t i = 0; i < m_scenes.size(); ++i)
            m_cards->insertWidget(static_cast<int>(i), makeCard(m_scenes[i], list));
    }
    m_body->showState(m_loading, m_error, m_scenes.empty());
}

QWidget* Scenes3DTab::makeCard(const Scene3D& scene, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("sceneCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(
        QStringLiteral("#sceneCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(theme::css(theme::cardSurface), theme::css(theme::outline)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    auto* iconBox = new QLabel(card);
    iconBox->setFixedSize(44, 44);
    iconBox->setAlignment(Qt::AlignCenter);
    iconBox->setPixmap(icons::pixmap(icons::cube, QColor::fromRgb(theme::accent), 26));
    iconBox->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                               .arg(theme::css(theme::withOpacity(theme::accent, 0.15))));
    row->addWidget(iconBox);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new QLabel(QString::fromStdString(scene.name), card);
    name->setObjectName(QStringLiteral("sceneCardName"));
    // Plain text, so a scene name is never read as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(theme::font(15, QFont::DemiBold));
    texts->addWidget(name);
    auto* subtitle = new QLabel(sceneCardSubtitle(scene), card);
    subtitle->setObjectName(QStringLiteral("sceneCardSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setProperty(theme::roleProperty, QStringLiteral("subtitle"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* edit = new QPushButton(QStringLiteral("Edit"), card);
    edit->setObjectName(QStringLiteral("editSceneButton"));
    edit->setProperty(theme::kindProperty, QStringLiteral("outlined"));
    edit->setIcon(icons::icon(icons::edit, QColor::fromRgb(theme::text), 18));
    edit->setCursor(Qt::PointingHandCursor);
    // Each button keeps its own copy of the scene as it was when the card was built.
    connect(edit, &QPushButton::clicked, this, [this, scene] { openScene(scene); });
    row->addWidget(edit);
    auto* remove = new QPushButton(card);
    remove->setObjectName(QStringLiteral("deleteSceneButton"));
    remove->setProperty(theme::kindProperty, QStringLiteral("icon"));
    remove->setIcon(icons::icon(icons::deleteOutline, QColor::fromRgb(theme::red700), 22));
    remove->setIconSize(QSize(22, 22));
    remove->setToolTip(QStringLiteral("Delete"));
    remove->setCursor(Qt::PointingHandCursor);
    connect(remove, &QPushButton::clicked, this, [this, scene] { deleteScene(scene); });
    row->addWidget(remove);
    return card;
}

void Scenes3DTab::createScene()
{
    Scene3D scene;
    try {
        // The project's existing scene ids are read first and given to createDefault; if that
        // fails, creation ends with a notice.
        scene = Scene3D::createDefault(Scene3DService::existingIds(m_folder));
    } catch (const std::exception& error) {
        showNotice(this, QStringLiteral("Failed to create 3D scene:\n") + errorText(error),
                   NoticeKind::error);
        return;
    }
    // The naming dialog runs its own event loop, during which the tab may be destroyed, so the
    // guarded pointer is checked before any member is used.
    QPointer<Scenes3DTab> self(this);
    const std::optional<Scene3D> named = showSceneNamingDialog(this, scene);
    if (!self || !named)
        return;
    Scene3D stored;
    try {
        // The add runs inside ProjectUndo::record under a label naming the scene. The scene that
        // record returns is the one opened afterwards.
        stored = ProjectUndo::record(m_folder,
                                     QStringLiteral("add 3D scene \"") + QString::fromStdString(named->name) +
                                         QStringLiteral("\""),
                                     [&] { return Scene3DService::add(m_folder, *named); });
    } catch (const std::exception& error) {
        showNotice(this, QStringLiteral("Failed to create 3D scene:\n") + errorText(error),
                   NoticeKind::error);
        return;
    }
    // The list is read again so it holds the new scene, and then the stored scene opens in the
    // editor.
    loadScenes();
    openScene(stored);
}

void Scenes3DTab::openScene(const Scene3D& scene)
{
    Navigator* navigator = Navigator::of(this);
    // Without a Navigator above the tab, nothing opens.
    if (!navigator)
        return;
    auto* page = new Scene3DEditorPage(m_folder, scene, m_editorOptions);
    QPointer<Scenes3DTab> self(this);
    // When the editor page is popped, the list is read again, but only if the tab still exists.
    navigator->push(page, [self](const std::optional<QVariant>&) {
        if (self)
            self->loadScenes();
    });
}

void Scenes3DTab::deleteScene(const Scene3D& scene)
{
    QPointer<Scenes3DTab> self(this);
    const bool yes = confirm(this, QStringLiteral("Delete 3D Scene?"),
                             QStringLiteral("\"") + QString::fromStdString(scene.name) +
                                 QStringLiteral("\" will be removed. Undo brings it back."),
                             QStringLiteral("Delete"));
    // The confirmation is modal as well, so the same guard as in createScene applies.
    if (!self || !yes)
        return;
    try {
        // Removal by id runs inside ProjectUndo::record. A failure shows a notice and leaves the
        // list as it was last read.
        ProjectUndo::record(m_folder,
                            QStringLiteral("delete 3D scene \"") + QString::fromStdString(scene.name) +
                                QStringLiteral("\""),
                            [&] { Scene3DService::remove(m_folder, scene.id); });
    } catch (const std::exception& error) {
        showNotice(this, QStringLiteral("Failed to delete 3D scene:\n") + errorText(error),
                   NoticeKind::error);
        return;
    }
    loadScenes();
}

} // namespace kivra::ui
