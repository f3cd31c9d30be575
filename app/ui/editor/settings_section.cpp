#include "ui/editor/settings_section.h"

#include "core/services/kvr_service.h"
#include "core/services/project_store.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/json_access.h"
#include "ui/shell/notice_bar.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/project_undo.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/spinner.h"

#include <QComboBox>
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

namespace kivra::ui {
namespace {

constexpr const char* kFile = "KVRProject.kvr";

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
std::string ss(const QString& s)
{
    return s.toStdString();
}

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
    connect(m_reload, &QPushButton::clicked, this, [this] {
        if (mayLeave(this))
            loadKvrFile();
    });
    header->addWidget(m_reload);
    layout->addLayout(header);
    layout->addSpacing(4);
    auto* subtitle = new QLabel(QStringLiteral("Project metadata — stored inside KVRProject.kvr"), this);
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
    m_body->addWidget(spinnerPage);
    m_body->addWidget(m_error);
    m_body->addWidget(buildForm());
    layout->addWidget(m_body, 1);

    auto* save = new QShortcut(QKeySequence::Save, this);
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, [this] { saveKvrFile(); });

    loadKvrFile();
}

QWidget* SettingsSection::buildForm()
{
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 72); // room for the support button
    auto* card = new PanelCard(false, {24, 24, 24, 20}, holder);
    card->setMaximumWidth(760);
    auto* form = card->content();
    form->setSpacing(20);

    m_title = new QLineEdit(card);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(QStringLiteral("e.g. Mr. Budi's House"));
    connect(m_title, &QLineEdit::textEdited, this, &SettingsSection::markChanged);
    form->addWidget(field(QStringLiteral("Tour Title"), m_title, card));

    m_mainPanorama = new QComboBox(card);
    m_mainPanorama->setObjectName(QStringLiteral("mainPanoramaField"));
    m_mainPanorama->setIconSize(QSize(18, 18));
    connect(m_mainPanorama, &QComboBox::activated, this,
            [this](int index) { mainPanoramaChanged(m_mainPanorama->itemText(index)); });
    auto* help =
        new QLabel(QStringLiteral("This panorama will be the first one shown when the tour runs."), card);
    help->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(theme::css(theme::textHint)));
    form->addWidget(field(QStringLiteral("Main Panorama (loaded first)"), m_mainPanorama, card, help));

    m_description = new QPlainTextEdit(card);
    m_description->setObjectName(QStringLiteral("descriptionField"));
    m_description->setPlaceholderText(QStringLiteral("Short description of the tour"));
    m_description->setTabChangesFocus(true);
    const int line = QFontMetrics(m_description->font()).lineSpacing();
    m_description->setFixedHeight(line * 3 + 26);
    connect(m_description, &QPlainTextEdit::textChanged, this, &SettingsSection::markChanged);
    form->addWidget(field(QStringLiteral("Description"), m_description, card));

    m_loadingText = new QLineEdit(card);
    m_loadingText->setObjectName(QStringLiteral("loadingTextField"));
    m_loadingText->setPlaceholderText(QStringLiteral("e.g. Loading..."));
    connect(m_loadingText, &QLineEdit::textEdited, this, &SettingsSection::markChanged);
    form->addWidget(field(QStringLiteral("Loading Text"), m_loadingText, card));

    auto* saveRow = new QHBoxLayout;
    m_unsaved = new QLabel(QStringLiteral("Unsaved changes"), card);
    m_unsaved->setObjectName(QStringLiteral("unsavedLabel"));
    m_unsaved->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(theme::css(theme::orange)));
    saveRow->addWidget(m_unsaved);
    saveRow->addStretch(1);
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

std::filesystem::path SettingsSection::kvrFilePath() const
{
    return std::filesystem::path(pathText(m_folder) + "/" + kFile);
}

void SettingsSection::loadKvrFile()
{
    QPointer<SettingsSection> self(this);
    setLoading(true);
    m_errorText.clear();
    const auto path = kvrFilePath();
    try {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            m_document.reset();
            m_errorText = QStringLiteral("File not found:\n") + qs(pathText(path));
        } else {
            // An empty file is invalid JSON here, like any other.
            Json document = decodeJson(readFile(path), kFile);
            if (!document.is_object())
                throw Error(std::string(kFile) + ": the project file must hold a JSON object, found " +
                            json::kindName(document));
            const Json settings = json::optionalObject(document, "settings", kFile);
            QStringList names;
            for (const auto& entry : json::arrayView(document, "panoramas", kFile)) {
                if (!entry.is_object())
                    continue;
                if (auto name = json::maybeString(entry, "panofile", kFile))
                    names << qs(*name);
            }
            const QString title = qs(json::optionalString(document, "title", kFile));
            const QString description = qs(json::optionalString(settings, "description", kFile));
            const QString loadingText = qs(json::optionalString(settings, "loadingtext", kFile));
            const QString first = qs(json::optionalString(settings, "firstpanorama", kFile));
            if (!self)
                return;
            m_document = std::move(document);
            m_panoramaNames = names;
            {
                const QSignalBlocker b1(m_title), b2(m_description), b3(m_loadingText);
                m_title->setText(title);
                m_description->setPlainText(description);
                m_loadingText->setText(loadingText);
            }
            fillPanoramas(first);
            m_hasChanges = false;
            m_chosenMainPanorama.reset();
        }
    } catch (const std::exception& e) {
        if (!self)
            return;
        m_document.reset();
        m_errorText = QStringLiteral("Failed to read file:\n") + QString::fromUtf8(e.what());
    }
    if (self)
        setLoading(false);
}

void SettingsSection::fillPanoramas(const QString& current)
{
    const QSignalBlocker blocker(m_mainPanorama);
    m_mainPanorama->clear();
    const QIcon icon = icons::icon(icons::panorama, QColor::fromRgb(theme::accent), 18);
    for (const QString& name : m_panoramaNames)
        m_mainPanorama->addItem(icon, name);
    m_mainPanorama->setPlaceholderText(m_panoramaNames.isEmpty()
                                           ? QStringLiteral("No panoramas in this project yet")
                                           : QStringLiteral("Choose a panorama..."));
    m_mainPanorama->setCurrentIndex(m_panoramaNames.indexOf(current));
}

void SettingsSection::mainPanoramaChanged(const QString& name)
{
    if (!m_document)
        return;
    m_chosenMainPanorama = ss(name);
    markChanged();
}

void SettingsSection::markChanged()
{
    if (m_hasChanges)
        return;
    m_hasChanges = true;
    refresh();
}

bool SettingsSection::saveKvrFile()
{
    if (!m_document || m_saving)
        return false;
    bool saved = false;
    QPointer<SettingsSection> self(this);
    setSaving(true);
    try {
        const std::string title = ss(m_title->text().trimmed());
        const std::string description = ss(m_description->toPlainText().trimmed());
        const std::string loadingText = ss(m_loadingText->text().trimmed());
        const std::optional<std::string> mainPanorama = m_chosenMainPanorama;
        // Only this form's fields, on the project file as it is now: whatever
        // changed since the form was filled (a panorama listed by the media
        // section, a main panorama set there) stays.
        ProjectUndo::record(m_folder, QStringLiteral("change the settings"), [&] {
            ProjectStore::update(m_folder, [&](std::optional<Json>& current) {
                if (!current)
                    throw Error(std::string(kFile) + ": the project file is missing or empty");
                Json& document = *current;
                document["title"] = title;
                Json& settings = json::objectMember(document, "settings", kFile);
                settings["description"] = description;
                settings["loadingtext"] = loadingText;
                if (mainPanorama)
                    settings["firstpanorama"] = *mainPanorama;
                return true;
            });
        });
        saved = true;
        if (self) {
            m_hasChanges = false;
            m_chosenMainPanorama.reset();
            showNotice(this, QStringLiteral("KVR file saved successfully."), NoticeKind::success);
        }
    } catch (const std::exception& e) {
        if (self)
            showNotice(this, QStringLiteral("Failed to save KVR file:\n") + QString::fromUtf8(e.what()),
                       NoticeKind::error);
    }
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
    m_reload->setEnabled(!m_loading && !m_saving);
    if (m_loading)
        m_body->setCurrentIndex(0);
    else if (!m_errorText.isEmpty()) {
        m_error->setText(m_errorText);
        m_body->setCurrentIndex(1);
    } else
        m_body->setCurrentIndex(2);
    m_unsaved->setVisible(m_hasChanges);
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("Saving...") : QStringLiteral("Save"));
    m_save->setIcon(m_saving ? QIcon() : icons::icon(icons::save, Qt::white, 18));
    m_saveSpinner->setVisible(m_saving);
}

} // namespace kivra::ui
