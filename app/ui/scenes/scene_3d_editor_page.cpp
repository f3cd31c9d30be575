/*
 * Builds and drives the page that edits one 3D scene: a top bar, a view area that shows a spinner
 * until the 3D viewport exists, the inspector, and a bottom toolbar of add and delete buttons. The
 * constructor lays these out, refreshes them once and starts the local web server on a worker.
 * When that start ends, whether it worked or not, the viewport is built and viewportReady is
 * emitted. Each edit from the toolbar, inspector or viewport replaces the working copy m_scene,
 * sets the selection, marks the page dirty and refreshes the widgets, then passes the change to
 * the controller so the view follows. save records an undo step around writing the scene to the
 * project file, and close asks about unsaved changes before it pops the page from its Navigator.
 */
#include "ui/scenes/scene_3d_editor_page.h"

#include "core/http/local_web_server_service.h"
#include "core/project/scene_3d_service.h"
#include "core/util/debug_log.h"
#include "ui/scenes/scene_3d_inspector.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/project_undo.h"
#include "ui/util/background.h"
#include "ui/scenes/threed_assets.h"
#include "ui/util/plain_text.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <tuple>

namespace kivra::ui {

namespace {

// Fixed pixel width of the inspector column, which sits to the right of the stretching view area.
constexpr int kInspectorWidth = 320;

// Wall-clock milliseconds since the epoch. It is used only to build new object ids, so two calls
// within the same millisecond return the same value, which addObject allows for.
std::int64_t nowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Icon-only button with a 22 px glyph in the theme text colour and the theme's "icon" kind. It is
// never an auto-default button.
QPushButton* iconButton(char16_t glyph, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setProperty(theme::kindProperty, QStringLiteral("icon"));
    button->setIcon(icons::icon(glyph, QColor::fromRgb(theme::text), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

// Text button with an 18 px glyph. `kind` becomes the theme kind property, for example "outlined"
// for the add buttons and "danger" for Delete selected.
QPushButton* toolButton(char16_t glyph, const QString& text, const char* kind, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty(theme::kindProperty, QString::fromLatin1(kind));
    button->setIcon(icons::icon(glyph, QColor::fromRgb(theme::text), 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The server object is created here but started only at the end of the constructor. The viewport
// is not built until that start finishes, so the view area first shows a spinner.
Scene3DEditorPage::Scene3DEditorPage(std::filesystem::path projectFolder, Scene3D scene, Options options,
                                     QWidget* parent)
    : QWidget(parent), m_folder(std::move(projectFolder)), m_scene(std::move(scene)),
      m_options(std::move(options)), m_server(std::make_shared<LocalWebServerService>()),
      m_controller(new Scene3DController(this))
{
    setObjectName(QStringLiteral("scene3DEditorPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("#scene3DEditorPage { background: %1; }").arg(theme::css(theme::pageBackground)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top bar
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("scene3DTopBar"));
    top->setAttribute(Qt::WA_StyledBackground, true);
    top->setStyleSheet(QStringLiteral("#scene3DTopBar { background: %1; border-bottom: 1px solid %2; }")
                           .arg(theme::css(theme::cardSurface), theme::css(theme::outline)));
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(10, 6, 14, 6);
    topRow->setSpacing(10);
    QPushButton* back = iconButton(icons::arrowBack, QStringLiteral("Back"), top);
    back->setObjectName(QStringLiteral("backButton"));
    // Back goes through close(), which asks about unsaved changes before leaving.
    connect(back, &QPushButton::clicked, this, &Scene3DEditorPage::close);
    topRow->addWidget(back);
    topRow->addWidget(icons::label(icons::cube, 22, QColor::fromRgb(theme::accent), top));
    m_name = new QLabel(top);
    m_name->setObjectName(QStringLiteral("sceneName"));
    m_name->setFont(theme::font(17, QFont::Bold));
    // Plain text, so markup in a scene name is shown as written.
    m_name->setTextFormat(Qt::PlainText);
    topRow->addWidget(m_name);
    // Hidden until a server start fails; rebuild shows it whenever m_serverError is set and puts
    // the error in its tooltip.
    m_serverWarning = new QWidget(top);
    m_serverWarning->setObjectName(QStringLiteral("serverWarning"));
    auto* warningRow = new QHBoxLayout(m_serverWarning);
    warningRow->setContentsMargins(8, 0, 0, 0);
    warningRow->setSpacing(6);
    warningRow->addWidget(icons::label(icons::warning, 18, QColor::fromRgb(theme::orange), m_serverWarning));
    auto* warningText = new QLabel(QStringLiteral("Textures & skybox preview unavailable"), m_serverWarning);
    warningText->setObjectName(QStringLiteral("serverWarningText"));
    warningText->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
    warningRow->addWidget(warningText);
    m_serverWarning->hide();
    topRow->addWidget(m_serverWarning);
    topRow->addStretch(1);
    m_unsaved = new QLabel(QStringLiteral("Unsaved changes"), top);
    m_unsaved->setObjectName(QStringLiteral("unsavedLabel"));
    m_unsaved->setProperty(theme::roleProperty, QStringLiteral("warning"));
    m_unsaved->hide();
    topRow->addWidget(m_unsaved);
    QPushButton* reset = iconButton(icons::centerFocusStrong, QStringLiteral("Reset camera"), top);
    reset->setObjectName(QStringLiteral("resetCameraButton"));
    // Resetting the camera goes straight to the controller. It changes neither the working scene
    // nor the unsaved mark.
    connect(reset, &QPushButton::clicked, this, [this] { m_controller->resetCamera(); });
    topRow->addWidget(reset);
    m_save = new QPushButton(QStringLiteral("Save"), top);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setProperty(theme::kindProperty, QStringLiteral("primary"));
    m_save->setIcon(icons::icon(icons::save, Qt::white, 18));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setAutoDefault(false);
    // The lambda drops save()'s result, since save reports success and failure through its own
    // notices.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    topRow->addWidget(m_save);
    column->addWidget(top);

    // View area and inspector
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    // Index 0 is the spinner page; buildViewport later adds the viewport and makes it the current
    // page.
    m_viewArea = new QStackedWidget(this);
    m_viewArea->setObjectName(QStringLiteral("viewArea"));
    auto* waiting = new QWidget(m_viewArea);
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addStretch(1);
    waitingLayout->addWidget(new Spinner(36, QColor::fromRgb(theme::accent), waiting), 0, Qt::AlignCenter);
    waitingLayout->addStretch(1);
    m_viewArea->addWidget(waiting);
    middle->addWidget(m_viewArea, 1);
    m_inspector = new Scene3DInspector(
        m_folder, [this](const Scene3DObject& object) { updateSelectedObject(object); },
        [this](const Scene3DEnvironment& environment) { changeEnvironment(environment); }, this);
    // The picker's live colours reach the view only; the working copy and the
    // unsaved mark change when a colour is applied.
    m_inspector->setPreviewHandlers(
        [this](const Scene3DObject& object) { m_controller->updateObject(object); },
        [this](const Scene3DEnvironment& environment) { m_controller->updateEnvironment(environment); });
    m_inspector->setFixedWidth(kInspectorWidth);
    middle->addWidget(m_inspector);
    column->addLayout(middle, 1);

    // Bottom toolbar
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("scene3DToolbar"));
    bottom->setAttribute(Qt::WA_StyledBackground, true);
    bottom->setStyleSheet(QStringLiteral("#scene3DToolbar { background: %1; border-top: 1px solid %2; }")
                              .arg(theme::css(theme::cardSurface), theme::css(theme::outline)));
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(14, 8, 14, 8);
    bottomRow->setSpacing(8);
    // Each entry gives the glyph, the button text and the object type passed to addObject. The
    // type also names the button, for example "add_sphere".
    const std::array<std::tuple<char16_t, const char*, const char*>, 3> adders = {
        {{icons::cropSquare, "Cube", "cube"},
         {icons::circle, "Sphere", "sphere"},
         {icons::cropLandscape, "Plane", "plane"}}};
    for (const auto& [glyph, label, type] : adders) {
        QPushButton* add = toolButton(glyph, QString::fromLatin1(label), "outlined", bottom);
        add->setObjectName(QStringLiteral("add_") + QString::fromLatin1(type));
        const std::string kind = type;
        connect(add, &QPushButton::clicked, this, [this, kind] { addObject(kind); });
        bottomRow->addWidget(add);
    }
    bottomRow->addStretch(1);
    m_deleteSelected = toolButton(icons::deleteOutline, QStringLiteral("Delete selected"), "danger", bottom);
    m_deleteSelected->setObjectName(QStringLiteral("deleteSelectedButton"));
    // Does nothing when nothing is selected; rebuild also hides the button in that case.
    connect(m_deleteSelected, &QPushButton::clicked, this, [this] {
        if (m_selectedId)
            removeObject(*m_selectedId);
    });
    bottomRow->addWidget(m_deleteSelected);
    column->addWidget(bottom);

    // The window's Ctrl+S while this page is shown, wherever the focus is.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WindowShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] {
        // Ctrl+S does nothing while there are no unsaved changes, which matches the disabled Save
        // button.
        if (m_dirty)
            save();
    });

    // rebuild runs first so the name, buttons and inspector show the initial scene behind the
    // spinner. The server start comes last because finishing it is what builds the viewport.
    rebuild();
    startServer();
}

Scene3DEditorPage::~Scene3DEditorPage()
{
    // The server belongs to this page. Stopping waits for open connections to
    // close, so it happens on a worker; a start still running keeps its own
    // reference and the server stops at the latest when that finishes.
    if (m_server) {
        // Moving the pointer out empties m_server. The lambda's copy keeps the server alive on the
        // pool thread until stop() returns.
        std::shared_ptr<LocalWebServerService> server = std::move(m_server);
        QThreadPool::globalInstance()->start([server] { server->stop(); });
    }
}

void Scene3DEditorPage::startServer()
{
    // Without a starter in Options, the default starts the server without requiring an index file
    // and allows only the editor page's origin. It returns the server's base URL, or empty text
    // when there is none.
    auto start = m_options.startServer;
    if (!start) {
        start = [](LocalWebServerService& server, const std::filesystem::path& folder) {
            // The page is loaded from the app's resources; its textures come from
            // this server, which lets no other origin read them.
            server.start(folder, WebServerStartOptions{.requireIndex = false,
                                                       .allowedOrigins = {threeDEditorPageOrigin().toStdString()}});
            return server.baseUrl().value_or(std::string());
        };
    }
    // The worker gets its own server reference and a copy of the folder, so it never reads the
    // page's members from another thread.
    std::shared_ptr<LocalWebServerService> server = m_server;
    const std::filesystem::path folder = m_folder;
    runInBackground(
        this, [server, folder, start] { return start(*server, folder); },
        [this](BackgroundResult<std::string> result) {
            try {
                // get() rethrows an exception thrown on the worker. On failure the base URL
                // becomes empty text rather than nothing, so baseUrl() can tell a finished start
                // from one still running.
                m_baseUrl = QString::fromStdString(result.get());
            } catch (const std::exception& error) {
                m_baseUrl = QString();
                m_serverError = QString::fromUtf8(error.what());
                debugLog(std::string("[3D Editor] server start failed: ") + error.what());
            }
            // The viewport is built in both cases; after a failure it opens with an empty base URL
            // and the warning is shown.
            buildViewport();
        });
}

void Scene3DEditorPage::buildViewport()
{
    // The viewport is built only once.
    if (m_viewport)
        return;
    Scene3DViewport::Callbacks callbacks;
    callbacks.objectSelected = [this](const std::optional<std::string>& id,
                                      const std::optional<Scene3DObject>& object) {
        handleObjectSelected(id, object);
    };
    callbacks.deleteRequested = [this](const std::string& id) { handleDeleteRequest(id); };
    callbacks.objectChanged = [this](const Scene3DObject& object) { updateSelectedObject(object); };
    // The new viewport starts from the current working scene and base URL. Later changes reach it
    // through rebuild's setScene and the controller.
    m_viewport = new Scene3DViewport(m_scene, m_baseUrl.value_or(QString()), std::move(callbacks),
                                     m_controller, m_options.makeHost, m_viewArea);
    m_viewArea->addWidget(m_viewport);
    m_viewArea->setCurrentWidget(m_viewport);
    // rebuild now shows the server warning for the start result and passes the scene to the new
    // viewport.
    rebuild();
    emit viewportReady();
}

// Copies the page state into the widgets: name, warning, unsaved mark, Save, Delete selected,
// inspector and viewport. It is called after every change and changes no model data.
void Scene3DEditorPage::rebuild()
{
    const QString name = QString::fromStdString(m_scene.name);
    // The name is elided on the right at 460 px; the tooltip always holds the full name.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, 460));
    m_name->setToolTip(plainToolTip(name));
    m_serverWarning->setVisible(m_serverError.has_value());
    m_serverWarning->setToolTip(plainToolTip(m_serverError.value_or(QString())));
    m_unsaved->setVisible(m_dirty);
    m_save->setEnabled(m_dirty);
    m_deleteSelected->setVisible(m_selectedId.has_value());
    // An empty handler when nothing is selected, so the inspector gets no delete action. The
    // handler reads m_selectedId when it runs, so it removes whatever is selected at that moment.
    Scene3DInspector::DeleteRequested onDelete;
    if (m_selectedId) {
        onDelete = [this] {
            if (m_selectedId)
                removeObject(*m_selectedId);
        };
    }
    m_inspector->setState(m_selectedObject, m_scene.environment, std::move(onDelete));
    // The viewport is given the whole scene on every rebuild, including rebuilds caused only by a
    // change of selection.
    if (m_viewport)
        m_viewport->setScene(m_scene, m_baseUrl.value_or(QString()));
}

void Scene3DEditorPage::markChanged()
{
    m_dirty = true;
    rebuild();
}

void Scene3DEditorPage::addObject(const std::string& type)
{
    Scene3DObject object;
    // Ids look like "obj_<millis>_cube"; the loop below makes them unique.
    object.id = "obj_" + std::to_string(nowMillis()) + "_" + type;
    object.type = type;
    std::string name = type;
    // The capitalised type is the name stem, so "cube" becomes "Cube".
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // Numbered within its kind ("Sphere 1" next to a cube), skipping names in use.
    const auto sameKind = std::count_if(m_scene.objects.begin(), m_scene.objects.end(),
                                        [&](const Scene3DObject& o) { return o.type == type; });
    // For example, with "Cube 1" and "Cube 3" in the scene (two cubes), n starts at 3. "Cube 3" is
    // taken, so the new object is named "Cube 4".
    for (auto n = sameKind + 1;; ++n) {
        object.name = name + " " + std::to_string(n);
        if (std::none_of(m_scene.objects.begin(), m_scene.objects.end(),
                         [&](const Scene3DObject& o) { return o.name == object.name; }))
            break;
    }
    object.materialType = "color";
    object.opacity = 1;
    // A plane lies flat at floor height (rotX -90) as a grey 20 by 20 square. Any type other than
    // "plane" or "sphere" gets the cube defaults below, while keeping its own type string.
    if (type == "plane") {
        object.posY = 0;
        object.rotX = -90;
        object.color = 0xAAAAAA;
        object.width = 20;
        object.height = 20;
    } else if (type == "sphere") {
        object.posY = 0.7; // resting on the floor, as a new cube does
        object.color = 0x00FF88;
        object.radius = 0.7;
    } else {
        object.posY = 0.5;
        object.color = 0x00FF88;
        object.width = 1;
        object.height = 1;
        object.depth = 1;
    }
    // Two additions within one millisecond must not share an id.
    for (int n = 2; std::any_of(m_scene.objects.begin(), m_scene.objects.end(),
                                [&](const Scene3DObject& o) { return o.id == object.id; });
         ++n)
        object.id = "obj_" + std::to_string(nowMillis()) + "_" + type + "_" + std::to_string(n);

    // Beside what is there, never inside it.
    object = object.placedClearOf(m_scene.objects);

    // The working copy is replaced through copyWith, which is given only the new object list,
    // rather than edited in place.
    std::vector<Scene3DObject> objects = m_scene.objects;
    objects.push_back(object);
    m_scene = m_scene.copyWith({.objects = objects});
    m_selectedId = object.id;
    m_selectedObject = object;
    markChanged();
    QPointer<Scene3DController> controller(m_controller);
    const std::string id = object.id;
    // Once the controller has the object, the callback selects it in the view. The QPointer turns
    // the callback into a no-op if the controller is gone by then.
    m_controller->updateObject(object, [controller, id] {
        if (controller)
            controller->selectObject(id);
    });
}

void Scene3DEditorPage::removeObject(const std::string& id)
{
    // An unknown id leaves the list as it was, but the page is still marked changed and the
    // controller is still told to remove it.
    std::vector<Scene3DObject> objects;
    for (const Scene3DObject& object : m_scene.objects) {
        if (object.id != id)
            objects.push_back(object);
    }
    m_scene = m_scene.copyWith({.objects = objects});
    if (m_selectedId == id) {
        m_selectedId.reset();
        m_selectedObject.reset();
    }
    markChanged();
    m_controller->removeObject(id);
}

// Reached from inspector edits and from the viewport's objectChanged. Every object carrying that
// id is overwritten.
void Scene3DEditorPage::updateSelectedObject(const Scene3DObject& object)
{
    std::vector<Scene3DObject> objects = m_scene.objects;
    bool found = false;
    for (Scene3DObject& existing : objects) {
        if (existing.id == object.id) {
            existing = object;
            found = true;
        }
    }
    if (!found)
        objects.push_back(object);
    m_scene = m_scene.copyWith({.objects = objects});
    m_selectedId = object.id;
    m_selectedObject = object;
    markChanged();
    m_controller->updateObject(object);
}

void Scene3DEditorPage::changeEnvironment(const Scene3DEnvironment& environment)
{
    // Only the environment is replaced; the objects and the selection stay as they are.
    m_scene = m_scene.copyWith({.environment = environment});
    markChanged();
    m_controller->updateEnvironment(environment);
}

// Selection alone does not mark the page changed. Both arguments are empty when the selection is
// cleared.
void Scene3DEditorPage::handleObjectSelected(const std::optional<std::string>& id,
                                             const std::optional<Scene3DObject>& object)
{
    m_selectedId = id;
    m_selectedObject = object;
    rebuild();
}

void Scene3DEditorPage::handleDeleteRequest(const std::string& id)
{
    QString name;
    // When ids repeat, the last matching name wins. An empty name gives the generic message.
    for (const Scene3DObject& object : m_scene.objects) {
        if (object.id == id)
            name = QString::fromStdString(object.name);
    }
    const QString message = name.isEmpty()
                                ? QStringLiteral("The object will be removed from this scene.")
                                : QStringLiteral("\"%1\" will be removed from this scene.").arg(name);
    QPointer<Scene3DEditorPage> self(this);
    // confirm waits for an answer, so the page may be destroyed or closed meanwhile. In that case,
    // or on No, nothing is removed.
    const bool yes = confirm(this, QStringLiteral("Delete object?"), message, QStringLiteral("Delete"));
    if (!self || m_closing || !yes)
        return;
    removeObject(id);
}

bool Scene3DEditorPage::save()
{
    bool found = false;
    try {
        // The lambda returns whether Scene3DService::update found this scene in the project file.
        // record labels the undo step with the scene name, for example edit 3D scene "Lobby".
        found = ProjectUndo::record(m_folder,
                                    QStringLiteral("edit 3D scene \"") + QString::fromStdString(m_scene.name) +
                                        QStringLiteral("\""),
                                    [&] { return Scene3DService::update(m_folder, m_scene); });
    } catch (const std::exception& error) {
        showNotice(this, QStringLiteral("Failed to save 3D scene:\n") + QString::fromUtf8(error.what()),
                   NoticeKind::error, 4);
        // On either failure the page stays dirty, so the user can save again or is asked when
        // leaving.
        return false;
    }
    if (!found) {
        showNotice(this,
                   QStringLiteral("Failed to save 3D scene:\nThis scene is no longer in the project file "
                                  "(it may have been deleted)."),
                   NoticeKind::error, 4);
        return false;
    }
    m_dirty = false;
    rebuild();
    showNotice(this, QStringLiteral("3D Scene saved."), NoticeKind::success, 4);
    return true;
}

QString Scene3DEditorPage::unsavedChangesSubject() const
{
    // For example: the 3D scene "Lobby".
    return QStringLiteral("the 3D scene \"%1\"").arg(QString::fromStdString(m_scene.name));
}

void Scene3DEditorPage::close()
{
    // Prevents closing twice, for example when back is pressed again while the unsaved-changes
    // question is open.
    if (m_closing)
        return;
    QPointer<Scene3DEditorPage> self(this);
    // mayLeave can ask the user and may save, so the page is checked again afterwards: it must
    // still exist and must not have started closing meanwhile.
    if (!mayLeave(this) || !self || m_closing)
        return;
    // From here on, a pending delete confirmation no longer removes anything.
    m_closing = true;
    emit closed();
    // closed is emitted before the page is popped. Without a Navigator only the signal goes out.
    if (Navigator* navigator = Navigator::of(this))
        navigator->popPage(this);
}

} // namespace kivra::ui
