/*
 * Implements a popup that lists one hotspot's click actions and edits them in the project file.
 * reload reads the project leniently, finds the hotspot by panorama file and id, and rebuild
 * replaces the scrolling body with a loading state, an empty body, the home list of current
 * actions with one add button per type, or the panel for adding one type. Every change goes
 * through write, which records one undo step through ProjectUndo, marks the dialog as changed and
 * reloads, so the list shown always comes from the file. The adding panel's state is m_addingType,
 * a generation counter that lets stale background results be dropped, and an asset picker kept
 * across rebuilds.
 */
#include "ui/hotspots/hotspot_action_dialog.h"

#include "core/models/project.h"
#include "core/project/kvr_service.h"
#include "core/util/error.h"
#include "core/util/link.h"
#include "core/project/project_media_service.h"
#include "core/project/scene_3d_service.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/project_undo.h"
#include "ui/util/background.h"
#include "ui/widgets/asset_picker.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/page_state.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/pick_row.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kivra::ui {
namespace {

namespace glyphs = icons;

constexpr int thumbSize = 36;
// Upper limit for pickerList's fixed height; taller lists scroll inside it.
constexpr int pickerMaxHeight = 320;
constexpr QRgb bannerText = 0xFFFFCC80;   // light orange
constexpr QRgb bannerGround = 0x4DB71C1C; // dark red, 30 %

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Uses the view's size because a string_view need not end in a null character.
QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Gives the media kind only for action types whose target is a file from the project folder. URL,
// script, 3D scene and any other type get nullopt, which keeps startAdding from making a file
// picker for them.
std::optional<MediaKind> mediaKindFor(HotspotActionType type)
{
    switch (type) {
    case HotspotActionType::openPanorama:
        return MediaKind::panorama;
    case HotspotActionType::showImage:
        return MediaKind::image;
    case HotspotActionType::playVideo:
        return MediaKind::video;
    case HotspotActionType::playAudio:
        return MediaKind::audio;
    case HotspotActionType::openPdf:
        return MediaKind::pdf;
    default:
        return std::nullopt;
    }
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = theme::font(11.5, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    return label;
}

QLabel* bodyText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    return label;
}

QPushButton* iconButton(char16_t glyph, const QColor& color, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setProperty(theme::kindProperty, QStringLiteral("icon"));
    button->setIcon(icons::icon(glyph, color, 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

// A list of rows 6 pixels apart that scrolls past `pickerMaxHeight`.
QScrollArea* pickerList(const QList<QWidget*>& tiles, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("pickerList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (QWidget* tile : tiles)
        layout->addWidget(tile);
    scroll->setWidget(list);
    const int height = list->sizeHint().height();
    scroll->setFixedHeight(std::min(pickerMaxHeight, height));
    return scroll;
}

// The first line of a script, with " …" when more lines follow.
QString scriptSummary(const std::string& js)
{
    const QString text = qs(js);
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (end < 0)
        return text;
    QString first = text.left(end);
    if (first.endsWith(QLatin1Char('\r')))
        first.chop(1);
    return first + QStringLiteral(" …");
}

} // namespace

HotspotActionDialog::HotspotActionDialog(QWidget* context, std::filesystem::path projectFolder,
                                         std::string panofile, std::string hotspotId,
                                         const QString& hotspotTitle)
    : PopupDialog(context, glyphs::bolt, QStringLiteral("Actions"), hotspotTitle),
      m_projectFolder(std::move(projectFolder)), m_panofile(std::move(panofile)),
      m_hotspotId(std::move(hotspotId))
{
    setObjectName(QStringLiteral("hotspotActionDialog"));
    // The subtitle line is there even for an empty title.
    subtitleLabel()->show();
    // Closing through the close button goes through closeWithResult, so the result records whether
    // anything was written.
    connect(closeButton(), &QPushButton::clicked, this, &HotspotActionDialog::closeWithResult);

    m_errorBanner = new QLabel(this);
    m_errorBanner->setObjectName(QStringLiteral("errorBanner"));
    m_errorBanner->setWordWrap(true);
    // Plain text, so error messages built from file contents are never read as rich text.
    m_errorBanner->setTextFormat(Qt::PlainText);
    m_errorBanner->setContentsMargins(20, 10, 20, 10);
    m_errorBanner->setAttribute(Qt::WA_StyledBackground);
    m_errorBanner->setStyleSheet(
        QStringLiteral("QLabel#errorBanner { color: %1; font-size: 12px; background: %2; }")
            .arg(theme::css(bannerText), theme::css(bannerGround)));
    m_errorBanner->hide();
    content()->addWidget(m_errorBanner);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("actionBodyScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea#actionBodyScroll, QScrollArea#actionBodyScroll > QWidget > QWidget "
                       "{ background: transparent; }"));
    content()->addWidget(m_scroll, 1);

    // One size for the dialog's whole life: rows coming and going scroll inside
    // it, so the frame and its close button never move under the pointer.
    setBoxLimits(440, 560, 620);
    fitHeight(620);
    // Called last because rebuild uses both the error banner and the scroll area made above.
    reload();
}

// Reading happens synchronously on the caller's thread. Any exception from loading, including the
// panorama's own hotspot problem thrown below, ends up in the banner with the "Failed to load
// hotspot" prefix.
void HotspotActionDialog::reload()
{
    m_loading = true;
    m_error.reset();
    try {
        // What is damaged elsewhere in the file (another panorama's hotspots,
        // a 3D scene, the map) does not keep this hotspot from loading.
        const std::optional<Project> project = KvrService::load(m_projectFolder, ProjectReading::lenient);
        // A project that could not be read at all leaves found null, giving the "not found"
        // message.
        const Hotspot* found = project ? project->hotspot(m_panofile, m_hotspotId) : nullptr;
        // Scene actions are listed by the scene's name, not its id.
        m_sceneNames.clear();
        if (project)
            for (auto& [id, name] : Project::storedSceneNames(project->storedScenes))
                m_sceneNames.emplace(std::move(id), std::move(name));
        // Not found among its panorama's hotspots that could be read: the
        // reason they could not is the one to show.
        if (!found && project)
            for (const Panorama& entry : project->panoramas)
                if (entry.file == m_panofile && !entry.hotspotsProblem.empty())
                    throw Error(entry.hotspotsProblem);
        if (!found)
            m_error = QStringLiteral("Hotspot not found (it may have been deleted).");
        else
            m_hotspot = *found;
    } catch (const std::exception& e) {
        m_error = QStringLiteral("Failed to load hotspot:\n") + QString::fromUtf8(e.what());
    }
    m_loading = false;
    rebuild();
}

// Without a file picker, a static empty list is returned, so the reference stays valid after the
// call.
const std::vector<std::filesystem::path>& HotspotActionDialog::files() const
{
    static const std::vector<std::filesystem::path> none;
    return m_picker ? m_picker->files() : none;
}

// Lists the typed actions first, each with a remover bound to its position in that list, then the
// URL and the script when they are set and not empty. Each of those two has its own remover.
std::vector<HotspotActionDialog::ActionEntry> HotspotActionDialog::entries()
{
    std::vector<ActionEntry> list;
    if (!m_hotspot)
        return list;
    const std::vector<HotspotAction> actions = m_hotspot->typedActions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        QString text = qs(actions[i].displayTarget());
        // 3D scene actions store the scene id. The name comes from m_sceneNames, filled in reload,
        // with a fixed text when the id is no longer present.
        if (actions[i].type == HotspotActionType::open3DScene) {
            const auto named = m_sceneNames.find(actions[i].displayTarget());
            text = named != m_sceneNames.end()
                       ? qs(named->second)
                       : QStringLiteral("A 3D scene that is no longer in the project");
        }
        list.push_back({actions[i].type, text, [this, i] { removeAction(static_cast<int>(i)); }});
    }
    if (m_hotspot->url && !m_hotspot->url->empty())
        list.push_back({HotspotActionType::openUrl, qs(*m_hotspot->url), [this] { removeUrl(); }});
    if (m_hotspot->js && !m_hotspot->js->empty())
        list.push_back({HotspotActionType::executeJs, scriptSummary(*m_hotspot->js), [this] { removeJs(); }});
    return list;
}

// Example undo label: set the URL of hotspot "Lobby door". When no hotspot is loaded,
// Hotspot::defaultTitle is used instead. A thrown error is shown in the banner and leaves the
// panel open. Success marks the dialog changed, optionally returns to the home list, and reloads
// from the file.
void HotspotActionDialog::write(const QString& what, const std::function<void()>& change,
                                const QString& errorPrefix, bool leaveAdding)
{
    try {
        // One undo step, named with the hotspot's title as the list shows it.
        const QString title = QString::fromStdString(m_hotspot ? m_hotspot->title : std::string(Hotspot::defaultTitle));
        ProjectUndo::record(m_projectFolder, what + QStringLiteral(" \"") + title + QStringLiteral("\""), change);
    } catch (const std::exception& e) {
        showInlineError(errorPrefix + QString::fromUtf8(e.what()));
        return;
    }
    m_changed = true;
    if (leaveAdding)
        leaveAddingPanel();
    reload();
}

void HotspotActionDialog::showInlineError(const QString& text)
{
    m_error = text;
    rebuild();
}

// Any previous file picker is dropped and the generation is bumped before the new type is set up.
// The URL and script panels start from the stored values so saving edits them rather than starting
// over.
void HotspotActionDialog::startAdding(HotspotActionType type)
{
    dropFilePicker();
    m_addingType = type;
    m_scenes.clear();
    const int generation = ++m_pickerGeneration;
    m_pickerLoading = false;
    if (type == HotspotActionType::openUrl) {
        m_urlText = m_hotspot && m_hotspot->url ? qs(*m_hotspot->url) : QString();
    } else if (type == HotspotActionType::executeJs) {
        m_jsText = m_hotspot && m_hotspot->js ? qs(*m_hotspot->js) : QString();
    } else if (type == HotspotActionType::open3DScene) {
        m_pickerLoading = true;
        runInBackground(
            this, [folder = m_projectFolder] { return Scene3DService::readAll(folder); },
            [this, generation](BackgroundResult<std::vector<Scene3D>> result) {
                // A result from an earlier generation is ignored. That happens when the user went
                // Back or chose another type while the scenes were still being read.
                if (generation != m_pickerGeneration)
                    return;
                try {
                    // On failure the scene list stays empty and the error appears in the banner
                    // above the empty state.
                    m_scenes = result.get();
                } catch (const std::exception& e) {
                    m_error = QStringLiteral("Failed to load 3D scenes:\n") + QString::fromUtf8(e.what());
                }
                m_pickerLoading = false;
                rebuild();
                emit pickerLoaded();
            });
    } else if (auto kind = mediaKindFor(type)) {
        // Made once for this panel and kept across its rebuilds: it lists the
        // folder as soon as it is made. "Show Image" offers the user's
        // pictures, not the template's hotspot icons.
        const QString folder = qs(ProjectMediaService::subFolderFor(*kind));
        // The picker is created hidden with the dialog as parent; buildFilePicker later places and
        // shows it inside the panel.
        AssetPickerOptions options;
        options.kind = *kind;
        options.layout = AssetLayout::list;
        options.names = QStringLiteral("pickableFile");
        options.intro = QStringLiteral("Choose a file:");
        options.empty = PageState::Empty{
            .name = QStringLiteral("pickerEmpty"),
            .glyph = glyphs::folderOpen,
            .title = QStringLiteral("No files in \"") + folder + QStringLiteral("/\" yet"),
            .hint = QStringLiteral("Add ") + qs(ProjectMediaService::allowedLabelFor(*kind)) +
                    QStringLiteral(" files from the matching tab first, then come back here.")};
        m_picker = new AssetPicker(m_projectFolder, options, this);
        m_picker->hide();
        connect(m_picker, &AssetPicker::picked, this, &HotspotActionDialog::confirmPickedFile);
        connect(m_picker, &AssetPicker::loaded, this, &HotspotActionDialog::pickerLoaded);
    }
    rebuild();
}

void HotspotActionDialog::cancelAdding()
{
    leaveAddingPanel();
    rebuild();
}

// Bumping the generation makes a scene read still under way discard its result when it arrives.
void HotspotActionDialog::leaveAddingPanel()
{
    m_addingType.reset();
    ++m_pickerGeneration;
    m_pickerLoading = false;
    dropFilePicker();
}

void HotspotActionDialog::dropFilePicker()
{
    if (!m_picker)
        return;
    // Deleted later: this may run from a click on one of its rows.
    m_picker->hide();
    // Reparented to the dialog first, so removing the body it sits in cannot destroy it before
    // deleteLater runs.
    m_picker->setParent(this);
    m_picker->deleteLater();
    m_picker = nullptr;
}

void HotspotActionDialog::confirmPickedFile(const std::filesystem::path& file)
{
    // Only action types that have a media folder accept a picked file; otherwise the pick is
    // ignored.
    if (!m_addingType || !m_addingType->mediaFolder())
        return;
    const HotspotActionType type = *m_addingType;
    // Only the file's name, not its folder, goes into the target.
    const std::string target = type.targetFor(file.filename().string());
    write(QStringLiteral("add an action to hotspot"),
          [&] { KvrService::addHotspotAction(m_projectFolder, m_panofile, m_hotspotId, target, type); },
          QStringLiteral("Failed to add action:\n"), true);
}

void HotspotActionDialog::confirmPickedScene(const Scene3D& scene)
{
    // The 3D scene action's target is built from the scene's id, not its name.
    const std::string target = HotspotActionType(HotspotActionType::open3DScene).targetFor(scene.id);
    write(
        QStringLiteral("add an action to hotspot"),
        [&] {
            KvrService::addHotspotAction(m_projectFolder, m_panofile, m_hotspotId, target,
                                         HotspotActionType::open3DScene);
        },
        QStringLiteral("Failed to add action:\n"), true);
}

void HotspotActionDialog::saveUrl()
{
    // Stored as the tour will open it; a link that could run code or read the
    // visitor's files is refused here with the reason.
    const LinkCheck check = checkLink(m_urlText.toStdString());
    // A refused link writes nothing: the reason appears under the field and the focus goes back to
    // it.
    if (check.refused()) {
        if (m_urlMessage) {
            m_urlMessage->setText(QString::fromStdString(check.message));
            m_urlMessage->show();
        }
        if (m_urlField)
            m_urlField->setFocus();
        return;
    }
    // The link checkLink returns is what gets stored, which may differ from what was typed.
    const std::string url = check.url;
    write(QStringLiteral("set the URL of hotspot"),
          [&] { KvrService::setHotspotUrl(m_projectFolder, m_panofile, m_hotspotId, url); },
          QStringLiteral("Failed to save URL:\n"), true);
}

void HotspotActionDialog::saveJs()
{
    // The script is stored exactly as typed.
    const std::string js = m_jsText.toStdString();
    write(QStringLiteral("set the script of hotspot"),
          [&] { KvrService::setHotspotJs(m_projectFolder, m_panofile, m_hotspotId, js); },
          QStringLiteral("Failed to save JavaScript:\n"), true);
}

// Example: stored actions [object, "x", object, object] with position 1. Non-objects are skipped,
// the second object sits at stored index 2, and index 2 is removed. A position beyond the last
// object leaves index at -1 and writes nothing.
void HotspotActionDialog::removeAction(int position)
{
    if (!m_hotspot || position < 0)
        return;
    // The list shows only the stored elements that are actions; remove the
    // element the user sees, also when other values sit between them.
    long long index = -1;
    int seen = 0;
    const Json& stored = m_hotspot->actions;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!stored[i].is_object())
            continue;
        if (seen++ == position) {
            index = static_cast<long long>(i);
            break;
        }
    }
    if (index < 0)
        return;
    // Passes false because removals happen from the home list, so there is no adding panel to
    // leave.
    write(QStringLiteral("remove an action of hotspot"),
          [&] { KvrService::removeHotspotAction(m_projectFolder, m_panofile, m_hotspotId, index); },
          QStringLiteral("Failed to remove action:\n"), false);
}

void HotspotActionDialog::removeUrl()
{
    // An empty URL is what this dialog writes to remove it; removeJs does the same for the script.
    write(QStringLiteral("remove the URL of hotspot"),
          [&] { KvrService::setHotspotUrl(m_projectFolder, m_panofile, m_hotspotId, ""); },
          QStringLiteral("Failed to remove URL:\n"), false);
}

void HotspotActionDialog::removeJs()
{
    write(QStringLiteral("remove the script of hotspot"),
          [&] { KvrService::setHotspotJs(m_projectFolder, m_panofile, m_hotspotId, ""); },
          QStringLiteral("Failed to remove JavaScript:\n"), false);
}

void HotspotActionDialog::closeWithResult()
{
    // True only when at least one write succeeded since the dialog opened.
    m_result = m_changed;
    accept();
}

// Rebuilds the whole body from the dialog's state every time, rather than patching widgets in
// place.
void HotspotActionDialog::rebuild()
{
    m_errorBanner->setVisible(m_error.has_value());
    if (m_error)
        m_errorBanner->setText(*m_error);

    // The file picker outlives the body it sits in.
    if (m_picker) {
        m_picker->hide();
        m_picker->setParent(this);
    }
    // The old body may hold the button that led here: let it finish first.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // These pointed into the old body. They are reset so stale widgets are never touched; the
    // adding panel sets them again.
    m_urlField = nullptr;
    m_urlMessage = nullptr;
    m_jsField = nullptr;
    // Precedence: loading state, then an empty body when no hotspot is loaded (the banner
    // explains), then the home list, then the adding panel.
    if (m_loading) {
        auto* state = new PageState(PageState::Size::compact);
        state->showLoading();
        m_body = state;
    } else if (!m_hotspot) {
        m_body = new QWidget;
    } else if (!m_addingType) {
        m_body = buildActionsHome();
    } else {
        m_body = buildAddingPanel();
    }
    // A body that already has a name, such as "actionsHome", keeps it. Only an unnamed one, such
    // as the empty widget, gets "actionBody".
    m_body->setObjectName(m_body->objectName().isEmpty() ? QStringLiteral("actionBody")
                                                         : m_body->objectName());
    m_scroll->setWidget(m_body);

    // After a rebuild the text field of the URL or script panel takes the focus, so typing can
    // continue.
    if (m_urlField)
        m_urlField->setFocus();
    else if (m_jsField)
        m_jsField->setFocus();
}

QWidget* HotspotActionDialog::buildActionsHome()
{
    auto* home = new QWidget;
    home->setObjectName(QStringLiteral("actionsHome"));
    auto* layout = new QVBoxLayout(home);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(8);

    layout->addWidget(sectionLabel(QStringLiteral("CURRENT ACTIONS"), home));
    const std::vector<ActionEntry> list = entries();
    for (const ActionEntry& entry : list) {
        auto* tile = new QFrame(home);
        tile->setObjectName(QStringLiteral("actionTile"));
        tile->setProperty("actionType", entry.type.code());
        tile->setStyleSheet(QStringLiteral("QFrame#actionTile { background: %1; border: 1px solid %2; "
                                           "border-radius: 8px; }")
                                .arg(theme::css(theme::inputSurface), theme::css(theme::outline)));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 8, 6, 8);
        row->setSpacing(12);
        row->addWidget(icons::label(glyphs::forAction(entry.type), 22, QColor::fromRgb(theme::accent), tile),
                       0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new QLabel(qs(entry.type.label()), tile);
        label->setObjectName(QStringLiteral("actionLabel"));
        label->setFont(theme::font(13.5, QFont::DemiBold));
        label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        texts->addWidget(label);
        auto* target = new ElidedLabel(entry.text, Qt::ElideRight, tile);
        target->setObjectName(QStringLiteral("actionText"));
        target->setFont(theme::font(12));
        target->setColor(QColor::fromRgb(theme::textSecondary));
        texts->addWidget(target);
        row->addLayout(texts, 1);
        auto* remove = iconButton(glyphs::deleteOutline, QColor::fromRgb(theme::textSecondary),
                                  QStringLiteral("Remove"), tile);
        remove->setObjectName(QStringLiteral("removeActionButton"));
        // Connected with the dialog as context, so the remover runs a write on the dialog even
        // while its own tile is being replaced.
        connect(remove, &QPushButton::clicked, this, entry.remove);
        row->addWidget(remove, 0, Qt::AlignVCenter);
        layout->addWidget(tile);
    }
    if (list.empty()) {
        auto* note = bodyText(
            QStringLiteral("Nothing happens yet when this hotspot is clicked. Add an action below."), home);
        note->setObjectName(QStringLiteral("noActionsNote"));
        layout->addWidget(note);
    }

    layout->addSpacing(12);
    layout->addWidget(sectionLabel(QStringLiteral("ADD NEW ACTION"), home));
    auto* buttons = new QWidget(home);
    buttons->setObjectName(QStringLiteral("actionTypeButtons"));
    auto* flow = new FlowLayout(buttons, 8, 8);
    // One button per value of HotspotActionType::values(), laid out in a FlowLayout that wraps
    // them to the dialog's width.
    for (HotspotActionType type : HotspotActionType::values()) {
        auto* button = new QPushButton(qs(type.label()), buttons);
        button->setObjectName(QStringLiteral("addActionType_%1").arg(type.code()));
        button->setProperty(theme::kindProperty, QStringLiteral("outlined"));
        button->setIcon(icons::icon(glyphs::forAction(type), QColor::fromRgb(theme::accent), 18));
        button->setIconSize(QSize(18, 18));
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, type] { startAdding(type); });
        flow->addWidget(button);
    }
    layout->addWidget(buttons);
    // The sections sit at the top however tall the dialog is.
    layout->addStretch(1);
    return home;
}

QWidget* HotspotActionDialog::buildAddingPanel()
{
    // Called only when m_addingType is set, as rebuild checks this before building the panel.
    const HotspotActionType type = *m_addingType;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("addingPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 20, 20);
    layout->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* back =
        iconButton(glyphs::arrowBack, QColor::fromRgb(theme::textSecondary), QStringLiteral("Back"), panel);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QPushButton::clicked, this, &HotspotActionDialog::cancelAdding);
    head->addWidget(back);
    auto* heading = new QLabel(qs(type.label()), panel);
    heading->setObjectName(QStringLiteral("addingHeading"));
    heading->setFont(theme::font(16, QFont::Bold));
    head->addWidget(heading, 1);
    layout->addLayout(head);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 0, 0);
    body->setSpacing(10);
    layout->addLayout(body);

    // Takes the member function to call, so the URL and script panels share the same right-aligned
    // Save row.
    auto addSaveRow = [&](auto save) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* button = new QPushButton(QStringLiteral("Save"), panel);
        button->setObjectName(QStringLiteral("saveButton"));
        button->setProperty(theme::kindProperty, QStringLiteral("primary"));
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, save);
        row->addWidget(button);
        body->addLayout(row);
    };

    if (type == HotspotActionType::openUrl) {
        body->addWidget(bodyText(QStringLiteral("URL to open (opens in a new browser tab):"), panel));
        m_urlField = new QLineEdit(m_urlText, panel);
        m_urlField->setObjectName(QStringLiteral("urlField"));
        m_urlField->setPlaceholderText(QStringLiteral("https://example.com/more-info"));
        // The text is mirrored into m_urlText, so saveUrl and later rebuilds see it after this
        // field is replaced.
        connect(m_urlField, &QLineEdit::textChanged, this, [this](const QString& text) { m_urlText = text; });
        connect(m_urlField, &QLineEdit::returnPressed, this, &HotspotActionDialog::saveUrl);
        body->addWidget(m_urlField);
        m_urlMessage = new QLabel(panel);
        m_urlMessage->setObjectName(QStringLiteral("urlMessage"));
        m_urlMessage->setTextFormat(Qt::PlainText);
        m_urlMessage->setWordWrap(true);
        m_urlMessage->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
        m_urlMessage->hide();
        body->addWidget(m_urlMessage);
        // Leaving the field shows the link as the tour will open it, or why not.
        connect(m_urlField, &QLineEdit::editingFinished, this,
                [this, field = m_urlField, message = m_urlMessage] {
                    // The captured field is compared with the current one, so an editingFinished
                    // from a field that a rebuild has replaced does nothing.
                    if (field != m_urlField)
                        return;
                    const LinkCheck check = checkLink(field->text().toStdString());
                    if (check.refused()) {
                        message->setText(QString::fromStdString(check.message));
                        message->show();
                    } else {
                        message->hide();
                        const QString url = QString::fromStdString(check.url);
                        // The field is rewritten with the normalized link only when there is one
                        // and it differs from the text, which avoids a textChanged on every focus
                        // loss.
                        if (check.kind != LinkCheck::Kind::empty && url != field->text())
                            field->setText(url);
                    }
                });
        addSaveRow(&HotspotActionDialog::saveUrl);
    } else if (type == HotspotActionType::executeJs) {
        body->addWidget(
            bodyText(QStringLiteral("JavaScript to run when this hotspot is clicked. You can call the "
                                    "tour player's own functions here too (e.g. "
                                    "switchPanorama('file.jpg'))."),
                     panel));
        m_jsField = new QPlainTextEdit(panel);
        m_jsField->setObjectName(QStringLiteral("jsField"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        m_jsField->setFont(mono);
        m_jsField->setPlaceholderText(QStringLiteral("console.log('hotspot clicked');"));
        // Tab inserts a tab character into the script instead of moving the focus.
        m_jsField->setTabChangesFocus(false);
        m_jsField->setPlainText(m_jsText);
        // Grows with its text from 5 to 10 lines.
        auto fit = [field = m_jsField] {
            const int lineHeight = QFontMetrics(field->font()).lineSpacing();
            const int lines = std::clamp(int(field->document()->size().height()), 5, 10);
            const int frame = field->frameWidth() * 2 + int(field->document()->documentMargin() * 2) + 4;
            field->setFixedHeight(lines * lineHeight + frame);
        };
        fit();
        // fit was captured by value when the connection was made, with the field it measures.
        connect(m_jsField, &QPlainTextEdit::textChanged, this, [this, fit] {
            m_jsText = m_jsField->toPlainText();
            fit();
        });
        body->addWidget(m_jsField);
        addSaveRow(&HotspotActionDialog::saveJs);
    } else if (type == HotspotActionType::open3DScene) {
        body->addWidget(buildScenePicker(panel));
    } else {
        body->addWidget(buildFilePicker(panel));
    }
    // The panel keeps to the top; the room left over stays below it.
    layout->addStretch(1);
    return panel;
}

QWidget* HotspotActionDialog::buildFilePicker(QWidget* parent)
{
    // With no picker in place, an empty widget fills the spot.
    if (!m_picker)
        return new QWidget(parent);
    m_picker->setParent(parent);
    m_picker->show();
    return m_picker;
}

QWidget* HotspotActionDialog::buildScenePicker(QWidget* parent)
{
    // The empty state is set up front; rows are added only once the scenes have loaded and there
    // is at least one.
    auto* state = new PageState(PageState::Size::compact, parent);
    state->setEmpty({.name = QStringLiteral("pickerEmpty"),
                     .glyph = glyphs::cube,
                     .title = QStringLiteral("No 3D scenes in this project yet"),
                     .hint = QStringLiteral("Create one from the \"3D Scenes\" tab first, then come back here "
                                            "to link it.")});
    if (!m_pickerLoading && !m_scenes.empty()) {
        auto* box = new QWidget(state);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(bodyText(QStringLiteral("Choose a 3D scene:"), box));
        QList<QWidget*> rows;
        for (const Scene3D& scene : m_scenes) {
            const std::size_t count = scene.objects.size();
            // Example: a scene with 1 object reads "1 object"; one with 3 reads "3 objects".
            const QString detail = QString::number(count) + QStringLiteral(" object") +
                                   (count == 1 ? QString() : QStringLiteral("s"));
            auto* leading = icons::label(glyphs::cube, 26, QColor::fromRgb(theme::accent));
            leading->setFixedSize(thumbSize, thumbSize);
            leading->setAlignment(Qt::AlignCenter);
            auto* row = new PickRow(leading, qs(scene.name), detail, false,
                                    [this, scene] { confirmPickedScene(scene); });
            row->setObjectName(QStringLiteral("pickableSceneTile"));
            row->setProperty("sceneId", qs(scene.id));
            rows << row;
        }
        layout->addWidget(pickerList(rows, box));
        state->setContent(box);
    }
    // Shows the loading state, the empty state or the rows, depending on m_pickerLoading and
    // whether any scenes were found.
    state->showState(m_pickerLoading, std::nullopt, m_scenes.empty());
    return state;
}

std::optional<bool> showHotspotActionDialog(QWidget* context, const Hotspot& hotspot,
                                            const std::string& panofile,
                                            const std::filesystem::path& projectFolder, bool* written)
{
    HotspotActionDialog dialog(context, projectFolder, panofile, hotspot.hotspotId, qs(hotspot.title));
    // Runs modally. When written is given, it receives whether any write succeeded; the returned
    // value is whatever result() holds, which closeWithResult fills.
    dialog.exec();
    if (written)
        *written = dialog.changed();
    return dialog.result();
}

} // namespace kivra::ui
