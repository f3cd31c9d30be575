/*
 * Small modal choosers for hotspot actions: an action type, a link, a script and a target scene.
 * Each builds a Dialog on its own stack frame. Each wires its buttons to lambdas that fill a local
 * optional captured by reference, runs exec, and returns that optional, which is empty after
 * Cancel or closing. loadSceneRefs reads the project leniently to produce the id and name list
 * that showSceneChooserDialog shows. menuRow builds the flat icon rows used by both the type list
 * and the scene list.
 */
#include "ui/scenes/scene_3d_action_dialogs.h"

#include "core/models/project.h"
#include "core/project/kvr_service.h"
#include "core/util/link.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kivra::ui {

namespace {

// A full-width flat row with an icon and a label, as in a menu.
QPushButton* menuRow(char16_t glyph, const QString& text, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    // autoDefault is off so a focused row never becomes the dialog's default button.
    row->setCursor(Qt::PointingHandCursor);
    row->setAutoDefault(false);
    // Shown as typed: "&" is not a shortcut marker here.
    QString shown = text;
    // "Sound & music" is set as "Sound && music", which Qt shows with a single ampersand.
    row->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
    row->setIcon(icons::icon(glyph, QColor::fromRgb(theme::accent), 22));
    row->setIconSize(QSize(22, 22));
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 9px 12px; border: none;"
                                      " border-radius: 8px; background: transparent; color: %1; }"
                                      "QPushButton:hover { background: %2; }")
                           .arg(theme::css(theme::text), theme::css(theme::inputSurface)));
    return row;
}

} // namespace

char16_t actionTypeGlyph(std::optional<HotspotActionType> type)
{
    // No type gives the help icon.
    return type ? icons::forAction(*type) : char16_t(icons::helpOutline);
}

std::vector<SceneRef> loadSceneRefs(const std::filesystem::path& projectFolder)
{
    std::vector<SceneRef> scenes;
    try {
        // Every scene stored with an id is offered, however damaged its other
        // members; damage elsewhere in the file does not empty the list.
        const std::optional<Project> project = KvrService::load(projectFolder, ProjectReading::lenient);
        // A project that cannot be read gives an empty list, as any exception does.
        if (!project)
            return {};
        // Ids and names are moved out of the returned list rather than copied.
        for (auto& [id, name] : Project::storedSceneNames(project->storedScenes))
            scenes.push_back({std::move(id), std::move(name)});
    } catch (...) {
        return {};
    }
    return scenes;
}

std::optional<HotspotActionType> showActionTypeDialog(QWidget* parent)
{
    Dialog dialog(parent, QStringLiteral("Choose action type"));
    dialog.setObjectName(QStringLiteral("actionTypeDialog"));
    dialog.setMinimumWidth(0);
    dialog.setMaximumWidth(380);
    // Minimum, maximum and fixed width pin the dialog to 380px.
    dialog.setFixedWidth(380);
    std::optional<HotspotActionType> chosen;
    // One row per type, in the order values() gives; clicking a row stores its type and closes the
    // dialog at once.
    for (HotspotActionType type : HotspotActionType::values()) {
        const QString label =
            QString::fromUtf8(type.label().data(), static_cast<qsizetype>(type.label().size()));
        QPushButton* row = menuRow(actionTypeGlyph(type), label, &dialog);
        row->setObjectName(QStringLiteral("actionType_%1").arg(type.code()));
        // Capturing dialog and chosen by reference works because both outlive exec, and the rows
        // are destroyed with the dialog.
        QObject::connect(row, &QPushButton::clicked, &dialog, [&dialog, &chosen, type] {
            chosen = type;
            dialog.accept();
        });
        dialog.body()->addWidget(row);
    }
    QPushButton* cancel = dialog.addButton(QStringLiteral("Cancel"), "text");
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.exec();
    return chosen;
}

std::optional<QString> showUrlDialog(QWidget* parent)
{
    Dialog dialog(parent, QStringLiteral("Open URL"));
    dialog.setObjectName(QStringLiteral("urlDialog"));
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("urlField"));
    field->setPlaceholderText(QStringLiteral("https://example.com"));
    dialog.body()->addWidget(field);
    auto* message = new QLabel(&dialog);
    message->setObjectName(QStringLiteral("urlMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setMaximumWidth(420);
    message->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
    message->hide();
    dialog.body()->addWidget(message);
    // The link as the tour will open it; one that could run code or read the
    // visitor's files is refused with the reason.
    auto check = [field, message, &dialog]() -> std::optional<QString> {
        const LinkCheck link = checkLink(field->text().toStdString());
        // The orange message shows only while the link is refused, and the dialog resizes to fit
        // it.
        message->setVisible(link.refused());
        if (link.refused()) {
            message->setText(QString::fromStdString(link.message));
            dialog.adjustSize();
            return std::nullopt;
        }
        const QString url = QString::fromStdString(link.url);
        // An accepted link is put back into the field in its checked form, so the user sees what
        // will be saved; an empty field is left as typed.
        if (link.kind != LinkCheck::Kind::empty && url != field->text())
            field->setText(url);
        return url;
    };
    // Leaving the field shows a refusal before Save is pressed.
    QObject::connect(field, &QLineEdit::editingFinished, &dialog, [check] { check(); });
    std::optional<QString> result;
    auto save = [&] {
        const std::optional<QString> url = check();
        // A refused link keeps the dialog open and returns focus to the field.
        if (!url) {
            field->setFocus();
            return;
        }
        result = *url;
        dialog.accept();
    };
    QPushButton* cancel = dialog.addButton(QStringLiteral("Cancel"), "text");
    QPushButton* ok = dialog.addButton(QStringLiteral("Save"), "primary");
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, save);
    // Return and the Save button both go through save, so both are checked.
    QObject::connect(field, &QLineEdit::returnPressed, &dialog, save);
    field->setFocus();
    dialog.exec();
    return result;
}

std::optional<QString> showJsDialog(QWidget* parent)
{
    Dialog dialog(parent, QStringLiteral("Execute JavaScript"));
    dialog.setObjectName(QStringLiteral("jsDialog"));
    auto* field = new QPlainTextEdit(&dialog);
    field->setObjectName(QStringLiteral("jsField"));
    field->setPlaceholderText(QStringLiteral("console.log('clicked');"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    field->setFont(mono);
    // Tab inserts a tab into the script instead of moving focus.
    field->setTabChangesFocus(false);
    const int lineHeight = QFontMetrics(mono).lineSpacing();
    // Five lines plus 18px: a 16px line spacing gives a 98px tall field.
    field->setFixedSize(400, lineHeight * 5 + 18);
    dialog.body()->addWidget(field);
    std::optional<QString> result;
    QPushButton* cancel = dialog.addButton(QStringLiteral("Cancel"), "text");
    QPushButton* ok = dialog.addButton(QStringLiteral("Save"), "primary");
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
        // The script is saved exactly as typed, with no check.
        result = field->toPlainText();
        dialog.accept();
    });
    field->setFocus();
    dialog.exec();
    return result;
}

std::optional<std::string> showSceneChooserDialog(QWidget* parent, const std::vector<SceneRef>& scenes)
{
    Dialog dialog(parent, QStringLiteral("Choose 3D Scene"));
    dialog.setObjectName(QStringLiteral("sceneChooserDialog"));
    dialog.setMinimumWidth(0);
    dialog.setFixedWidth(360);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    std::optional<std::string> chosen;
    for (const SceneRef& scene : scenes) {
        QPushButton* row = menuRow(icons::cube, QString::fromStdString(scene.name), list);
        row->setObjectName(QStringLiteral("scene_") + QString::fromStdString(scene.id));
        // The id is copied into the lambda so a click does not depend on the scenes vector.
        const std::string id = scene.id;
        QObject::connect(row, &QPushButton::clicked, &dialog, [&dialog, &chosen, id] {
            chosen = id;
            dialog.accept();
        });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // 44px per row plus 8, capped at 360: three scenes give 140px, and ten or more scroll inside
    // 360px. An empty list gives 8px and can only be cancelled.
    scroll->setMinimumHeight(std::min(360, static_cast<int>(scenes.size()) * 44 + 8));
    dialog.body()->addWidget(scroll, 1);
    QPushButton* cancel = dialog.addButton(QStringLiteral("Cancel"), "text");
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.exec();
    return chosen;
}

} // namespace kivra::ui
