/*
 * Drives the side panel of a 3D scene editor: an Object tab edits the selected object's name,
 * position, rotation, scale, material, opacity and click actions, and a Scene tab edits the skybox
 * and the three lights. The owner pushes state in through setState. Each edit builds a changed
 * copy with copyWith and passes it to the object or environment callback; the panel's own copies
 * change only when setState is called again. Text fields remember the value last shown, so a
 * refresh does not overwrite typing unless the selection changed. Colour fields also send live
 * previews through the handlers given to setPreviewHandlers.
 */
#include "ui/scenes/scene_3d_inspector.h"

#include "core/models/color.h"
#include "core/project/project_media_service.h"
#include "ui/widgets/asset_chooser_dialog.h"
#include "ui/scenes/color_picker_dialog.h"
#include "ui/scenes/scene_3d_action_dialogs.h"
#include "ui/widgets/notice_bar.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/plain_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kivra::ui {

namespace {

// Name of the dynamic property in which showText records the value last shown in a field; the
// transform fields compare against it to tell an untouched field from an edited one.
constexpr const char* kShownProperty = "shownValue";

// Uses the view's size, so the text does not need a terminating null.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Shows `text` in `field` unless the field already shows that value, so text
// the user is typing survives panel refreshes that do not change its value.
void showText(QLineEdit* field, const QString& text, bool force)
{
    const QVariant shown = field->property(kShownProperty);
    if (force || !shown.isValid() || shown.toString() != text) {
        field->setText(text);
        // The cursor goes back to the start so a long value shows its beginning rather than its
        // end.
        field->setCursorPosition(0);
    }
    // Recorded even when the text was not replaced, so the property always holds the model's value
    // and never the user's half-typed text.
    field->setProperty(kShownProperty, text);
}

// Fixed notation with exactly two decimals, e.g. 2.5 becomes "2.50" and -3 becomes "-3.00".
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// Small bold caption in the hint colour, used for section headings such as "BASIC" and "LIGHTS".
QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(11, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: %1; letter-spacing: 1px;").arg(theme::css(theme::textHint)));
    return label;
}

// Caption placed above a single field.
QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    return label;
}

// Word-wrapped note in the hint colour, placed under a section.
QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(11.5));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    return label;
}

// A 1 px horizontal line in the outline colour.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::css(theme::outline)));
    return line;
}

// Pill-shaped checkable button; clicking it toggles its look at once, and refreshObject later sets
// the checked state from the model.
QPushButton* chip(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; border: 1px solid %2; border-radius: 14px; padding: 5px 14px;"
            " color: %3; }"
            "QPushButton:checked { background: %4; border-color: %5; color: %6; font-weight: 600; }")
            .arg(theme::css(theme::inputSurface), theme::css(theme::outline),
                 theme::css(theme::textSecondary), theme::css(theme::withOpacity(theme::accent, 0.22)),
                 theme::css(theme::accent), theme::css(theme::text)));
    return button;
}

// What an action tile shows as its target: the scene's name for "open 3D
// scene" (from `scenes`), otherwise the part after the last "/".
QString displayTarget(const Scene3DAction& action, const std::vector<SceneRef>& scenes)
{
    std::string target = action.target;
    if (action.type == HotspotActionType::open3DScene) {
        // Removes the first "3dscene:" prefix, so a stored target "3dscene:abc" is looked up as
        // the id "abc"; 8 is the length of that prefix.
        const auto at = target.find("3dscene:");
        if (at != std::string::npos)
            target.erase(at, 8);
        for (const SceneRef& scene : scenes)
            if (scene.id == target)
                return QString::fromStdString(scene.name);
        // Reached when no scene in `scenes` has the id, including when `scenes` is empty.
        return QStringLiteral("A 3D scene that is no longer in the project");
    }
    // For every other action, e.g. "images/door.png" shows "door.png"; a target with no "/" is
    // shown whole.
    const auto slash = target.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? target : target.substr(slash + 1));
}

// The file name part of a chosen file: the text after the last "/" or "\".
std::string baseName(const std::filesystem::path& file)
{
    // Goes through u8string so a non-ASCII file name stays UTF-8 in the std::string instead of
    // depending on the system code page.
    const std::u8string raw = file.u8string();
    std::string text(reinterpret_cast<const char*>(raw.data()), raw.size());
    const auto cut = text.find_last_of("/\\");
    // Both separators are cut, e.g. "C:\\media\\a.png" gives "a.png"; a name with neither is
    // returned as it is.
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

} // namespace

// Turns a number typed into a transform field into a double, giving 0 for anything that is not a
// plain decimal, such as empty text, "abc", "1,5", "inf" or "nan".
double parseInspectorNumber(const QString& text)
{
    // Optional sign, digits with an optional point (or a leading point), then an optional
    // exponent: "-1.5e2" gives -150, ".5" gives 0.5 and "5." gives 5.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return 0;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // Guards against overflow, e.g. "1e999" matches the pattern but is not finite, so it yields 0.
    return ok && std::isfinite(value) ? value : 0;
}

// A label, a swatch that opens the colour picker and a hex text field.
// `onChange` takes a chosen colour; `onPreview` the picker's live colours, and
// nothing once they are to be dropped again.
class ColorField : public QWidget {
  public:
    // Builds the caption, the swatch button that opens pick(), and the hex field; the colour shown
    // starts at 0 until setColor is called.
    ColorField(const QString& label, std::function<void(std::int64_t)> onChange,
               std::function<void(std::optional<std::int64_t>)> onPreview, QWidget* parent)
        : QWidget(parent), m_label(label), m_onChange(std::move(onChange)), m_onPreview(std::move(onPreview))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(fieldLabel(label, this));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        m_swatch = new QToolButton(this);
        m_swatch->setObjectName(QStringLiteral("colorSwatch"));
        m_swatch->setCursor(Qt::PointingHandCursor);
        m_swatch->setToolTip(QStringLiteral("Pick ") + label);
        m_swatch->setFixedSize(56, 34);
        m_swatch->setIconSize(QSize(18, 18));
        connect(m_swatch, &QToolButton::clicked, this, [this] { pick(); });
        row->addWidget(m_swatch);
        m_hex = new QLineEdit(this);
        m_hex->setObjectName(QStringLiteral("hexField"));
        // Enter applies only text that parseHexColor accepts; anything else is left in the field
        // as typed and nothing is sent.
        connect(m_hex, &QLineEdit::returnPressed, this, [this] {
            if (const auto rgb = parseHexColor(m_hex->text().toStdString())) {
                m_onChange(*rgb);
                // Forced to the colour the field holds after the callback, which is the new one
                // only if the callback already reached setColor.
                showText(m_hex, QString::fromStdString(colorToHex(m_color)), true);
            }
        });
        row->addWidget(m_hex, 1);
        column->addLayout(row);
    }

    void setColor(std::int64_t color, bool force = false)
    {
        // Keeps only the low 24 bits, so 0x1FF0000 is stored as 0xFF0000.
        m_color = color & 0xFFFFFF;
        showText(m_hex, QString::fromStdString(colorToHex(m_color)), force);
        // The alpha byte is forced to opaque, because m_color carries no alpha.
        const QColor fill = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | m_color));
        // Picks a dark icon on light fills and a white one on dark fills, e.g. 0xFFFFFF has
        // lightness 1.0 and gets the dark ink.
        const QColor ink = fill.lightnessF() > 0.6 ? QColor(0x1E242C) : QColor(Qt::white);
        m_swatch->setIcon(icons::icon(icons::colorize, ink, 18));
        m_swatch->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 8px; }")
                .arg(fill.name(), theme::css(theme::outline)));
    }
    std::int64_t color() const { return m_color; }

  private:
    void pick()
    {
        // Kept so the picker's result can be compared with the colour held when it opened.
        const std::int64_t before = m_color;
        // The field may be destroyed while the picker is open, so `self` is checked inside every
        // preview and again after the picker returns.
        QPointer<ColorField> self(this);
        // Set by the first preview, so a dropped pick sends the closing "no preview" only if a
        // preview was actually sent.
        bool previewed = false;
        // Beside the inspector, so the selected object in the view stays in sight.
        QWidget* inspector = parentWidget();
        // Walks up the parents to the enclosing Scene3DInspector; if there is none, `inspector`
        // ends up null.
        while (inspector && !qobject_cast<Scene3DInspector*>(inspector))
            inspector = inspector->parentWidget();
        const auto chosen = showColorPickerDialog(
            m_swatch, before,
            [self, &previewed](std::int64_t rgb) {
                if (!self)
                    return;
                previewed = true;
                self->m_onPreview(rgb);
            },
            QStringLiteral("Pick ") + m_label, inspector);
        if (!self)
            return;
        // Only a different colour is a change; Cancel, or Apply on the same
        // colour, leaves the scene as it was (a colour stored by name included).
        if (chosen && *chosen != before)
            m_onChange(*chosen);
        else if (previewed)
            m_onPreview(std::nullopt);
    }

    // Used for the tooltip and the picker's title.
    QString m_label;
    std::function<void(std::int64_t)> m_onChange;
    std::function<void(std::optional<std::int64_t>)> m_onPreview;
    // Always within 0 to 0xFFFFFF, because setColor masks it.
    std::int64_t m_color = 0;
    QToolButton* m_swatch;
    QLineEdit* m_hex;
};

// A file of one media kind: its name in a box, "Browse" (the asset chooser) and,
// while one is set, a button that clears it.
class MediaPickerField : public QWidget {
  public:
    // Caption above the box, placeholder shown when no file is set, text of the clear button, and
    // title of the asset chooser.
    struct Texts {
        QString label, emptyText, clearText, chooserTitle;
    };
    MediaPickerField(const Texts& texts, MediaKind kind, std::filesystem::path folder,
                     std::function<void(const std::string&)> onChosen, QWidget* parent)
        : QWidget(parent), m_texts(texts), m_kind(kind), m_folder(std::move(folder)),
          m_onChosen(std::move(onChosen))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(fieldLabel(texts.label, this));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        m_value = new QLabel(this);
        m_value->setObjectName(QStringLiteral("mediaName"));
        m_value->setTextFormat(Qt::PlainText);
        m_value->setMinimumWidth(40);
        // Ignored horizontal size keeps a long file name from widening the panel; setValue and
        // resizeEvent elide the text to fit instead.
        m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_value->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px;"
                           " padding: 7px 10px; }")
                .arg(theme::css(theme::inputSurface), theme::css(theme::outline)));
        row->addWidget(m_value, 1);
        auto* browse = new QPushButton(QStringLiteral("Browse"), this);
        browse->setProperty(theme::kindProperty, QStringLiteral("outlined"));
        browse->setAutoDefault(false);
        browse->setCursor(Qt::PointingHandCursor);
        connect(browse, &QPushButton::clicked, this, [this] { browseFile(); });
        row->addWidget(browse);
        column->addLayout(row);
        m_clear = new QPushButton(texts.clearText, this);
        m_clear->setProperty(theme::kindProperty, QStringLiteral("text"));
        m_clear->setAutoDefault(false);
        m_clear->setCursor(Qt::PointingHandCursor);
        // Clearing sends an empty name, which setValue shows as unset.
        connect(m_clear, &QPushButton::clicked, this, [this] { m_onChosen(std::string()); });
        column->addWidget(m_clear, 0, Qt::AlignLeft);
    }

    void setValue(const std::optional<std::string>& name)
    {
        // Both a missing value and an empty string count as "no file".
        const bool set = name && !name->empty();
        const QString text = set ? QString::fromStdString(*name) : m_texts.emptyText;
        // Elided in the middle so both the start of the name and its extension stay visible; 22 px
        // leaves room for padding and border, with a floor of 60 px.
        m_value->setText(
            m_value->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(60, m_value->width() - 22)));
        m_value->setToolTip(set ? plainToolTip(text) : QString());
        // The full text is kept so resizeEvent can elide again from it rather than from an already
        // shortened string.
        m_value->setProperty("fullText", text);
        m_value->setStyleSheet(m_value->styleSheet());
        QPalette palette = m_value->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgb(set ? theme::text : theme::textHint));
        m_value->setPalette(palette);
        // The clear button appears only while a file is set.
        m_clear->setVisible(set);
    }

  protected:
    // Elides the stored full text again for the new width, so widening the panel reveals more of
    // the name.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QString text = m_value->property("fullText").toString();
        m_value->setText(
            m_value->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(60, m_value->width() - 22)));
    }

  private:
    void browseFile()
    {
        QPointer<MediaPickerField> self(this);
        const auto file = showAssetChooserDialog(this, m_kind, m_folder, m_texts.chooserTitle);
        // Nothing happens if the chooser was cancelled or the field was destroyed while it was
        // open.
        if (!self || !file)
            return;
        // Only the file name is stored, without its folder.
        m_onChosen(baseName(*file));
    }

    Texts m_texts;
    MediaKind m_kind;
    std::filesystem::path m_folder;
    std::function<void(const std::string&)> m_onChosen;
    QLabel* m_value;
    QPushButton* m_clear;
};

// A labelled on/off switch.
class ToggleSwitch : public QAbstractButton {
  public:
    ToggleSwitch(const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(theme::font(13.5));
    }
    // Text width plus 60 px for the 40 px track and the gap before it.
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 60, 32); }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor::fromRgb(theme::text));
        // The text area stops 52 px short of the right edge, so it never runs under the track.
        p.drawText(rect().adjusted(0, 0, -52, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        // 40 × 20 track ending 2 px from the right edge and centred vertically.
        const QRectF track(width() - 42, height() / 2.0 - 10, 40, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::outline));
        p.drawRoundedRect(track, 10, 10);
        // The knob centre sits 10 px in from one end of the track: at the right end when checked,
        // at the left when not.
        const double knobX = isChecked() ? track.right() - 10 : track.left() + 10;
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(knobX, track.center().y()), 7.5, 7.5);
    }
};

// Builds both tabs and shows the empty state: with no object yet, the Object tab shows its
// "nothing selected" page.
Scene3DInspector::Scene3DInspector(std::filesystem::path projectFolder, ObjectChanged onObjectChanged,
                                   EnvironmentChanged onEnvironmentChanged, QWidget* parent)
    : QWidget(parent), m_folder(std::move(projectFolder)), m_onObjectChanged(std::move(onObjectChanged)),
      m_onEnvironmentChanged(std::move(onEnvironmentChanged))
{
    setObjectName(QStringLiteral("scene3DInspector"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#scene3DInspector { background: %1; border-left: 1px solid %2; }")
                      .arg(theme::css(theme::cardSurface), theme::css(theme::outline)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Tab 0 is Object and tab 1 is Scene, the same order in which the loop below adds the pages.
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("inspectorTabs"));
    m_tabs->addTab(QStringLiteral("Object"));
    m_tabs->addTab(QStringLiteral("Scene"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 12px 0; border: none;"
                       " border-bottom: 2px solid transparent; font-weight: 600; }"
                       "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %3; }")
            .arg(theme::css(theme::textHint), theme::css(theme::text), theme::css(theme::accent)));
    column->addWidget(m_tabs);
    column->addWidget(divider(this));

    m_pages = new QStackedWidget(this);
    // Each page sits in its own scroll area, which stretches the page to the full width and never
    // scrolls horizontally.
    for (int i = 0; i < 2; ++i) {
        auto* scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* page = new QWidget(scroll);
        if (i == 0)
            buildObjectTab(page);
        else
            buildSceneTab(page);
        scroll->setWidget(page);
        m_pages->addWidget(scroll);
    }
    column->addWidget(m_pages, 1);
    // Changing the tab, by the user or through setCurrentTab, switches the stacked page through
    // this connection.
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    // Forced, so all fields start from the default state rather than from empty text.
    refreshObject(true);
    refreshEnvironment();
}

// These get live colour previews; either may be empty, in which case previews of that kind are
// dropped.
void Scene3DInspector::setPreviewHandlers(ObjectChanged previewObject, EnvironmentChanged previewEnvironment)
{
    m_previewObject = std::move(previewObject);
    m_previewEnvironment = std::move(previewEnvironment);
}

int Scene3DInspector::currentTab() const
{
    return m_tabs->currentIndex();
}

void Scene3DInspector::setCurrentTab(int index)
{
    // Emits currentChanged, so the page follows through the connection made in the constructor.
    m_tabs->setCurrentIndex(index);
}

void Scene3DInspector::setState(const std::optional<Scene3DObject>& object,
                                const Scene3DEnvironment& environment, DeleteRequested onDelete)
{
    // A change between no object and an object, or to a different id, is a new selection; the same
    // id with new values is not, so text still being typed in other fields is kept.
    const bool selectionChanged =
        object.has_value() != m_object.has_value() || (object && object->id != m_object->id);
    m_object = object;
    m_environment = environment;
    // Replaced on every call; an empty callback hides the delete button on the next refresh.
    m_onDelete = std::move(onDelete);
    refreshObject(selectionChanged);
    refreshEnvironment();
}

void Scene3DInspector::buildObjectTab(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    // Page 0 is the "nothing selected" note and page 1 the editor; refreshObject and
    // rebuildActions depend on this order.
    m_objectStack = new QStackedWidget(page);
    outer->addWidget(m_objectStack);

    // Nothing selected.
    auto* empty = new QWidget(m_objectStack);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(icons::label(icons::touchApp, 40, theme::withOpacity(theme::textHint, 0.7), empty),
                           0, Qt::AlignHCenter);
    auto* note =
        new QLabel(QStringLiteral("Click an object in the viewport\nto edit its properties."), empty);
    note->setObjectName(QStringLiteral("noSelectionNote"));
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    emptyColumn->addWidget(note);
    emptyColumn->addStretch(2);
    m_objectStack->addWidget(empty);

    auto* editor = new QWidget(m_objectStack);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(18, 16, 18, 20);
    column->setSpacing(10);

    // BASIC
    column->addWidget(sectionLabel(QStringLiteral("BASIC"), editor));
    column->addWidget(fieldLabel(QStringLiteral("Name"), editor));
    m_name = new QLineEdit(editor);
    m_name->setObjectName(QStringLiteral("nameField"));
    // Enter sends the new name, then forces the field to the name in m_object, which is the new
    // one only if the callback already passed it back through setState.
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        applyObject({.name = m_name->text().toStdString()});
        if (m_object)
            showText(m_name, QString::fromStdString(m_object->name), true);
    });
    column->addWidget(m_name);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(fieldLabel(QStringLiteral("Type"), editor));
    m_type = new QLabel(editor);
    m_type->setObjectName(QStringLiteral("typeValue"));
    m_type->setTextFormat(Qt::PlainText);
    m_type->setFont(theme::font(13, QFont::DemiBold));
    typeRow->addWidget(m_type, 1, Qt::AlignRight);
    column->addLayout(typeRow);

    // POSITION, ROTATION, SCALE: three fields each, applied on Enter and when
    // the field is left (Tab, a click elsewhere).
    const std::array<QString, 3> titles = {QStringLiteral("POSITION"), QStringLiteral("ROTATION (°)"),
                                           QStringLiteral("SCALE")};
    // Combined with the axis letter into object names such as "posX", "rotY" and "scaleZ".
    const std::array<const char*, 3> prefixes = {"pos", "rot", "scale"};
    for (std::size_t row = 0; row < 3; ++row) {
        column->addSpacing(6);
        column->addWidget(sectionLabel(titles[row], editor));
        auto* fields = new QHBoxLayout;
        fields->setSpacing(8);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Gives the letters X, Y and Z for axes 0, 1 and 2.
            const QString axisName = QString(QChar(u'X' + static_cast<char16_t>(axis)));
            auto* cell = new QVBoxLayout;
            cell->setSpacing(3);
            auto* label = fieldLabel(axisName, editor);
            label->setAlignment(Qt::AlignHCenter);
            cell->addWidget(label);
            auto* field = new QLineEdit(editor);
            field->setObjectName(QString::fromLatin1(prefixes[row]) + axisName);
            field->setAlignment(Qt::AlignCenter);
            field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            field->setMinimumWidth(40);
            // Rotation Y, for example, is 1 * 3 + 1 = 4, the same slot it has in refreshObject's
            // array of nine values.
            const std::size_t index = row * 3 + axis;
            m_vectorFields[index] = field;
            // editingFinished comes on Enter and on leaving the field; a field
            // still showing its value (left untouched, or Enter then Tab) writes nothing.
            connect(field, &QLineEdit::editingFinished, this, [this, row, axis, field] {
                if (!m_object || field->text() == field->property(kShownProperty).toString())
                    return;
                const Scene3DObject& o = *m_object;
                // The two other axes keep their current values, because each Changes below sets
                // all three.
                std::array<double, 3> values;
                if (row == 0)
                    values = {o.posX, o.posY, o.posZ};
                else if (row == 1)
                    values = {o.rotX, o.rotY, o.rotZ};
                else
                    values = {o.scaleX, o.scaleY, o.scaleZ};
                // Text that does not parse becomes 0 for this axis.
                values[axis] = parseInspectorNumber(field->text());
                if (row == 0)
                    applyObject({.posX = values[0], .posY = values[1], .posZ = values[2]});
                else if (row == 1)
                    applyObject({.rotX = values[0], .rotY = values[1], .rotZ = values[2]});
                else
                    applyObject({.scaleX = values[0], .scaleY = values[1], .scaleZ = values[2]});
                // Refreshed without force so other fields keep any typing; then this field alone
                // is forced to the model's value in two decimals, e.g. a stored 1.234 shows
                // "1.23".
                refreshObject(false);
                if (m_object) {
                    const Scene3DObject& now = *m_object;
                    const std::array<double, 9> all = {now.posX, now.posY,   now.posZ,   now.rotX,  now.rotY,
                                                       now.rotZ, now.scaleX, now.scaleY, now.scaleZ};
                    showText(field, twoDecimals(all[row * 3 + axis]), true);
                }
            });
            cell->addWidget(field);
            fields->addLayout(cell, 1);
        }
        column->addLayout(fields);
    }

    // MATERIAL
    column->addSpacing(6);
    column->addWidget(sectionLabel(QStringLiteral("MATERIAL"), editor));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_colorChip = chip(QStringLiteral("Color"), editor);
    m_colorChip->setObjectName(QStringLiteral("colorChip"));
    m_textureChip = chip(QStringLiteral("Texture"), editor);
    m_textureChip->setObjectName(QStringLiteral("textureChip"));
    // Each chip sends only the material type; which colour or texture editor is visible follows on
    // the next refresh.
    connect(m_colorChip, &QPushButton::clicked, this,
            [this] { applyObject({.materialType = std::string("color")}); });
    connect(m_textureChip, &QPushButton::clicked, this,
            [this] { applyObject({.materialType = std::string("texture")}); });
    chips->addWidget(m_colorChip);
    chips->addWidget(m_textureChip);
    chips->addStretch(1);
    column->addLayout(chips);
    // A preview sends a copy of the object with the picked colour; a preview of nothing sends the
    // object unchanged to end the preview.
    m_color = new ColorField(
        QStringLiteral("Color"), [this](std::int64_t rgb) { applyObject({.color = rgb}); },
        [this](std::optional<std::int64_t> rgb) {
            if (m_object && m_previewObject)
                m_previewObject(rgb ? m_object->copyWith({.color = *rgb}) : *m_object);
        },
        editor);
    m_color->setObjectName(QStringLiteral("objectColor"));
    column->addWidget(m_color);
    // Sends the chosen image's file name, or an empty name when cleared.
    m_texture = new MediaPickerField(
        {QStringLiteral("Texture (from images/)"), QStringLiteral("No texture selected"),
         QStringLiteral("Clear texture"), QStringLiteral("Choose a texture image")},
        MediaKind::image, m_folder, [this](const std::string& name) { applyObject({.texture = name}); },
        editor);
    m_texture->setObjectName(QStringLiteral("textureField"));
    column->addWidget(m_texture);

    // OPACITY
    column->addSpacing(6);
    column->addWidget(sectionLabel(QStringLiteral("OPACITY"), editor));
    auto* opacityRow = new QHBoxLayout;
    m_opacity = new QSlider(Qt::Horizontal, editor);
    m_opacity->setObjectName(QStringLiteral("opacitySlider"));
    // 0 to 1000 gives opacity steps of 0.001; the arrow keys move 0.01 and page keys 0.1.
    m_opacity->setRange(0, 1000);
    m_opacity->setSingleStep(10);
    m_opacity->setPageStep(100);
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
        if (m_opacity->signalsBlocked())
            return;
        // Each slider move sends a change, e.g. 250 becomes opacity 0.25.
        applyObject({.opacity = value / 1000.0});
    });
    opacityRow->addWidget(m_opacity, 1);
    m_opacityValue = new QLabel(editor);
    m_opacityValue->setObjectName(QStringLiteral("opacityValue"));
    m_opacityValue->setMinimumWidth(36);
    m_opacityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    opacityRow->addWidget(m_opacityValue);
    column->addLayout(opacityRow);
    column->addWidget(hintLabel(
        QStringLiteral("Set to 0 to make the object invisible\n(still clickable if it has actions)."),
        editor));

    // ACTIONS
    column->addSpacing(6);
    column->addWidget(sectionLabel(QStringLiteral("ACTIONS"), editor));
    column->addWidget(hintLabel(QStringLiteral("What happens when this object is clicked."), editor));
    // Filled by rebuildActions with one tile per action, or with a "No actions yet." note.
    m_actionList = new QVBoxLayout;
    m_actionList->setSpacing(6);
    column->addLayout(m_actionList);
    auto* addAction = new QPushButton(QStringLiteral("Add Action"), editor);
    addAction->setObjectName(QStringLiteral("addActionButton"));
    addAction->setProperty(theme::kindProperty, QStringLiteral("outlined"));
    addAction->setIcon(icons::icon(icons::add, QColor::fromRgb(theme::text), 18));
    addAction->setAutoDefault(false);
    addAction->setCursor(Qt::PointingHandCursor);
    // `this->` is needed because the local button named addAction hides the member function.
    connect(addAction, &QPushButton::clicked, this, [this] { this->addAction(); });
    column->addWidget(addAction);

    column->addSpacing(14);
    m_delete = new QPushButton(QStringLiteral("Delete Object"), editor);
    m_delete->setObjectName(QStringLiteral("deleteObjectButton"));
    m_delete->setProperty(theme::kindProperty, QStringLiteral("danger"));
    m_delete->setIcon(icons::icon(icons::deleteOutline, Qt::white, 18));
    m_delete->setAutoDefault(false);
    m_delete->setCursor(Qt::PointingHandCursor);
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_onDelete) {
            // Copied before the call, so the callback can replace m_onDelete (for example through
            // setState) without destroying the function that is running.
            const DeleteRequested onDelete = m_onDelete;
            onDelete();
        }
    });
    column->addWidget(m_delete);
    column->addStretch(1);
    m_objectStack->addWidget(editor);
}

void Scene3DInspector::buildSceneTab(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(18, 16, 18, 20);
    column->setSpacing(10);

    column->addWidget(sectionLabel(QStringLiteral("SKYBOX"), page));
    m_skybox = new QComboBox(page);
    theme::styleDropDown(m_skybox);
    m_skybox->setObjectName(QStringLiteral("skyboxType"));
    // The item data is the stored skybox type; refreshEnvironment maps that string back to the
    // row.
    m_skybox->addItem(QStringLiteral("None (dark)"), QStringLiteral("none"));
    m_skybox->addItem(QStringLiteral("Solid Color"), QStringLiteral("color"));
    m_skybox->addItem(QStringLiteral("360 Panorama"), QStringLiteral("panorama"));
    // activated fires only on the user's choice, so setting the index from the model sends no
    // change.
    connect(m_skybox, &QComboBox::activated, this, [this](int index) {
        applyEnvironment({.skyboxType = m_skybox->itemData(index).toString().toStdString()});
    });
    column->addWidget(m_skybox);

    // The sky colour is stored as a hex string, so picks are converted with colorToHex.
    m_skyColor = new ColorField(
        QStringLiteral("Sky Color"),
        [this](std::int64_t rgb) { applyEnvironment({.skyboxColor = colorToHex(rgb)}); },
        [this](std::optional<std::int64_t> rgb) {
            if (m_previewEnvironment)
                m_previewEnvironment(rgb ? m_environment.copyWith({.skyboxColor = colorToHex(*rgb)})
                                         : m_environment);
        },
        page);
    m_skyColor->setObjectName(QStringLiteral("skyColor"));
    column->addWidget(m_skyColor);
    m_skyPanorama = new MediaPickerField(
        {QStringLiteral("Skybox Panorama (from panoramas/)"), QStringLiteral("No panorama selected"),
         QStringLiteral("Clear panorama"), QStringLiteral("Choose a skybox panorama")},
        MediaKind::panorama, m_folder,
        [this](const std::string& name) { applyEnvironment({.skyboxPanorama = name}); }, page);
    m_skyPanorama->setObjectName(QStringLiteral("skyPanoramaField"));
    column->addWidget(m_skyPanorama);

    column->addSpacing(8);
    column->addWidget(sectionLabel(QStringLiteral("LIGHTS"), page));
    // `setter` maps the switch's new checked state to a Changes that sets one light only.
    auto makeSwitch = [&](const QString& text, const char* name, auto setter) {
        auto* toggle = new ToggleSwitch(text, page);
        toggle->setObjectName(QString::fromLatin1(name));
        connect(toggle, &QAbstractButton::clicked, this,
                [this, setter](bool on) { applyEnvironment(setter(on)); });
        column->addWidget(toggle);
        return toggle;
    };
    m_ambient = makeSwitch(QStringLiteral("Ambient Light"), "ambientLight",
                           [](bool on) { return Scene3DEnvironment::Changes{.ambientLight = on}; });
    m_hemisphere = makeSwitch(QStringLiteral("Hemisphere Light"), "hemisphereLight",
                              [](bool on) { return Scene3DEnvironment::Changes{.hemisphereLight = on}; });
    m_directional = makeSwitch(QStringLiteral("Directional Light"), "directionalLight",
                               [](bool on) { return Scene3DEnvironment::Changes{.directionalLight = on}; });
    column->addStretch(1);
}

void Scene3DInspector::refreshObject(bool selectionChanged)
{
    // With no object, the empty page shows and the action snapshot is dropped, so the next
    // selection rebuilds the tiles.
    if (!m_object) {
        m_objectStack->setCurrentIndex(0);
        m_shownActions.reset();
        return;
    }
    m_objectStack->setCurrentIndex(1);
    const Scene3DObject& o = *m_object;
    // Text fields are overwritten only on a new selection; otherwise showText keeps typing whose
    // model value has not changed.
    showText(m_name, QString::fromStdString(o.name), selectionChanged);
    m_type->setText(QString::fromStdString(o.type));
    const std::array<double, 9> values = {o.posX, o.posY,   o.posZ,   o.rotX,  o.rotY,
                                          o.rotZ, o.scaleX, o.scaleY, o.scaleZ};
    for (std::size_t i = 0; i < values.size(); ++i)
        showText(m_vectorFields[i], twoDecimals(values[i]), selectionChanged);

    m_colorChip->setChecked(o.materialType == "color");
    m_textureChip->setChecked(o.materialType == "texture");
    // Any type other than "color" shows the texture picker; an unknown type also leaves both chips
    // unchecked.
    const bool useColor = o.materialType == "color";
    m_color->setVisible(useColor);
    m_texture->setVisible(!useColor);
    m_color->setColor(o.color, selectionChanged);
    m_texture->setValue(o.texture);

    // The slider gets a finite value clamped to 0..1 (NaN or infinity count as 1.0), e.g. 0.4567
    // becomes 457; the label below still shows the raw value, so 1.5 reads "1.50" with the slider
    // at 1000.
    const double opacity = std::clamp(std::isfinite(o.opacity) ? o.opacity : 1.0, 0.0, 1.0);
    // Blocked so that moving the slider to the model's value does not send a change back.
    m_opacity->blockSignals(true);
    m_opacity->setValue(static_cast<int>(std::lround(opacity * 1000)));
    m_opacity->blockSignals(false);
    m_opacityValue->setText(twoDecimals(o.opacity));

    // Tiles are rebuilt only on a new selection or when the actions differ from the snapshot, so
    // ordinary refreshes leave them alone.
    if (selectionChanged || !m_shownActions || *m_shownActions != o.actions)
        rebuildActions();
    // The delete button shows only while the owner supplied a delete callback.
    m_delete->setVisible(static_cast<bool>(m_onDelete));
}

void Scene3DInspector::rebuildActions()
{
    // Empties the list; widgets are hidden and deleted later, since a rebuild can run inside a
    // tile's own remove click if the callback calls setState at once.
    while (QLayoutItem* item = m_actionList->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Deletes only the layout item; its widget is removed by the deleteLater above.
        delete item;
    }
    // Snapshot that refreshObject compares with the object's actions to decide on a rebuild.
    m_shownActions = m_object ? m_object->actions : std::vector<Scene3DAction>{};
    // Tiles are parented to the editor page, page 1 of the object stack.
    QWidget* host = m_objectStack->widget(1);
    if (m_shownActions->empty()) {
        auto* none = hintLabel(QStringLiteral("No actions yet."), host);
        none->setObjectName(QStringLiteral("noActionsNote"));
        m_actionList->addWidget(none);
        return;
    }
    // Scene actions show the scene's name as stored in the project file.
    std::vector<SceneRef> scenes;
    // The project's scene list is loaded only if some action opens a 3D scene.
    if (std::any_of(m_shownActions->begin(), m_shownActions->end(),
                    [](const Scene3DAction& a) { return a.type == HotspotActionType::open3DScene; }))
        scenes = loadSceneRefs(m_folder);
    for (std::size_t i = 0; i < m_shownActions->size(); ++i) {
        const Scene3DAction& action = (*m_shownActions)[i];
        const std::optional<HotspotActionType> type = action.actionType();
        auto* tile = new QWidget(host);
        tile->setObjectName(QStringLiteral("actionTile"));
        tile->setAttribute(Qt::WA_StyledBackground, true);
        tile->setStyleSheet(
            QStringLiteral("#actionTile { background: %1; border: 1px solid %2; border-radius: 8px; }")
                .arg(theme::css(theme::inputSurface), theme::css(theme::outline)));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 6, 4, 6);
        row->setSpacing(10);
        row->addWidget(icons::label(actionTypeGlyph(type), 20, QColor::fromRgb(theme::accent), tile));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        // An action whose type is not recognised still gets a tile, labelled "Unknown action".
        auto* label = new QLabel(type ? qs(type->label()) : QStringLiteral("Unknown action"), tile);
        label->setObjectName(QStringLiteral("actionLabel"));
        label->setFont(theme::font(13, QFont::DemiBold));
        texts->addWidget(label);
        const QString shownTarget = displayTarget(action, scenes);
        auto* target = new QLabel(tile);
        target->setObjectName(QStringLiteral("actionTarget"));
        target->setTextFormat(Qt::PlainText);
        target->setFont(theme::font(11.5));
        target->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
        // Cut to 190 px with an ellipsis; the tooltip keeps the full target.
        target->setText(target->fontMetrics().elidedText(shownTarget, Qt::ElideRight, 190));
        target->setToolTip(plainToolTip(shownTarget));
        texts->addWidget(target);
        row->addLayout(texts, 1);
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("removeAction"));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setIcon(icons::icon(icons::close, QColor::fromRgb(theme::textSecondary), 18));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        // The tile captures its position; removeAction checks it against the object's current
        // actions, so a stale index does nothing.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeAction(i); });
        row->addWidget(remove);
        m_actionList->addWidget(tile);
    }
}

void Scene3DInspector::refreshEnvironment()
{
    const Scene3DEnvironment& env = m_environment;
    // A type other than "color" or "panorama" selects row 0, "None (dark)", and hides both the
    // colour and the panorama editors.
    int index = 0;
    if (env.skyboxType == "color")
        index = 1;
    else if (env.skyboxType == "panorama")
        index = 2;
    // Blocked so setting the row from the model emits no signals.
    m_skybox->blockSignals(true);
    m_skybox->setCurrentIndex(index);
    m_skybox->blockSignals(false);
    m_skyColor->setVisible(env.skyboxType == "color");
    m_skyPanorama->setVisible(env.skyboxType == "panorama");
    // A missing or unparseable sky colour is shown as 0x111122.
    const std::int64_t sky = parseHexColor(env.skyboxColor.value_or("#111122")).value_or(0x111122);
    // Not forced, so a hex value being typed survives a refresh that keeps the same colour.
    m_skyColor->setColor(sky);
    m_skyPanorama->setValue(env.skyboxPanorama);
    m_ambient->setChecked(env.ambientLight);
    m_hemisphere->setChecked(env.hemisphereLight);
    m_directional->setChecked(env.directionalLight);
}

void Scene3DInspector::applyObject(const Scene3DObject::Changes& changes)
{
    // Without a selected object or a change callback the edit is dropped; m_object itself is never
    // modified here.
    if (!m_object || !m_onObjectChanged)
        return;
    // Copied first so the callback may replace m_onObjectChanged through setState while it is
    // still running.
    const ObjectChanged callback = m_onObjectChanged;
    callback(m_object->copyWith(changes));
}

void Scene3DInspector::applyEnvironment(const Scene3DEnvironment::Changes& changes)
{
    // Unlike applyObject, this needs no selection, because the environment always exists.
    if (!m_onEnvironmentChanged)
        return;
    const EnvironmentChanged callback = m_onEnvironmentChanged;
    callback(m_environment.copyWith(changes));
}

void Scene3DInspector::removeAction(std::size_t index)
{
    // Out-of-range indexes, such as those from tiles of an older rebuild, are ignored.
    if (!m_object || index >= m_object->actions.size())
        return;
    // A copy without the one action is sent; the tiles change only once the owner calls setState.
    std::vector<Scene3DAction> actions = m_object->actions;
    actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(index));
    applyObject({.actions = actions});
}

void Scene3DInspector::addAction()
{
    // The inspector may be destroyed while any of the dialogs below is open, so `self` is checked
    // after each of them.
    QPointer<Scene3DInspector> self(this);
    const std::optional<HotspotActionType> type = showActionTypeDialog(this);
    if (!self || !type)
        return;

    std::string target;
    switch (*type) {
    case HotspotActionType::openPanorama:
    case HotspotActionType::showImage:
    case HotspotActionType::playVideo:
    case HotspotActionType::playAudio:
    case HotspotActionType::openPdf: {
        // Indexed by the type's code, so it relies on these five types having codes 0 to 4 in this
        // order.
        static const std::array<MediaKind, 5> kinds = {MediaKind::panorama, MediaKind::image,
                                                       MediaKind::video, MediaKind::audio, MediaKind::pdf};
        const MediaKind kind = kinds[static_cast<std::size_t>(type->code())];
        const QString title =
            QStringLiteral("Choose a file for \"") + qs(type->label()) + QStringLiteral("\"");
        const auto file = showAssetChooserDialog(this, kind, m_folder, title);
        if (!self || !file)
            return;
        // The type builds the stored target from the bare file name.
        target = type->targetFor(baseName(*file));
        break;
    }
    case HotspotActionType::open3DScene: {
        const std::vector<SceneRef> scenes = loadSceneRefs(m_folder);
        // Checked again after loading, before any dialog uses `this`.
        if (!self)
            return;
        // With no scenes to offer, a four-second notice is shown and nothing is added.
        if (scenes.empty()) {
            showNotice(this, QStringLiteral("No 3D scenes in this project yet."), NoticeKind::info, 4);
            return;
        }
        const auto id = showSceneChooserDialog(this, scenes);
        if (!self || !id)
            return;
        // Stored with the prefix that displayTarget removes when it looks up the name.
        target = "3dscene:" + *id;
        break;
    }
    case HotspotActionType::openUrl: {
        const auto url = showUrlDialog(this);
        if (!self || !url)
            return;
        // Surrounding spaces are removed, and a blank URL adds nothing.
        const QString trimmed = url->trimmed();
        if (trimmed.isEmpty())
            return;
        target = trimmed.toStdString();
        break;
    }
    case HotspotActionType::executeJs: {
        const auto script = showJsDialog(this);
        // A blank script is rejected, but a non-blank one is stored exactly as typed, spaces
        // included.
        if (!self || !script || script->trimmed().isEmpty())
            return;
        target = script->toStdString();
        break;
    }
    }
    // The selection may have been cleared while a dialog was open; then there is nothing to add
    // the action to.
    if (!m_object)
        return;
    std::vector<Scene3DAction> actions = m_object->actions;
    // The new action goes at the end of the list.
    actions.push_back({type->code(), target});
    applyObject({.actions = actions});
}

} // namespace kivra::ui
