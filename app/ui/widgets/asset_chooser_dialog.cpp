/*
 * Wraps an AssetPicker in a popup dialog, with an optional note line above it. When several files
 * may be picked, a footer Choose button is added; it is enabled only while the picker's selection
 * is not empty. A single pick closes the dialog through the picker's picked signal, and several
 * close it through chooseSelection. Both paths end in finish, which stores the files and then
 * accepts. chooseAssets runs the dialog modally and returns the chosen files, or nothing when the
 * dialog is not accepted. showAssetChooserDialog reduces that result to the first file or nullopt.
 */
#include "ui/widgets/asset_chooser_dialog.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/panel_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivra::ui {
namespace {

// Only the title, kind and offer are set. The other fields keep the structs' defaults, so the note
// is empty and no note line is shown.
AssetChooserOptions plainOptions(MediaKind kind, const QString& title, AssetOffer offer)
{
    AssetChooserOptions options;
    options.title = title;
    options.picker.kind = kind;
    options.picker.offer = offer;
    return options;
}

} // namespace

AssetChooserDialog::AssetChooserDialog(QWidget* context, std::filesystem::path projectFolder,
                                       AssetChooserOptions options)
    : PopupDialog(context, icons::image, options.title)
{
    setObjectName(options.dialogName);
    // Rejecting leaves m_chosen empty, so callers get no files.
    connect(closeButton(), &QPushButton::clicked, this, &QDialog::reject);

    if (!options.note.isEmpty()) {
        auto* note = new QLabel(options.note, this);
        note->setObjectName(QStringLiteral("pickerNote"));
        note->setContentsMargins(20, 10, 20, 10);
        note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
        content()->addWidget(note);
        content()->addWidget(makeDivider(this));
    }

    // Read before options.picker is moved into the picker on the next line.
    const bool several = options.picker.multiple;
    m_picker = new AssetPicker(std::move(projectFolder), std::move(options.picker), this);
    content()->addWidget(m_picker, 1);
    // Passes the picker's loaded signal on as the dialog's own signal.
    connect(m_picker, &AssetPicker::loaded, this, &AssetChooserDialog::loaded);
    // A single file chosen in the picker closes the dialog at once with just that file.
    connect(m_picker, &AssetPicker::picked, this,
            [this](const std::filesystem::path& file) { finish({file}); });

    if (several) {
        content()->addWidget(makeDivider(this));
        auto* footer = new QHBoxLayout;
        footer->setContentsMargins(20, 12, 20, 12);
        footer->addStretch(1);
        m_chooseButton = new QPushButton(QStringLiteral("Choose"), this);
        m_chooseButton->setObjectName(QStringLiteral("chooseButton"));
        m_chooseButton->setProperty(theme::kindProperty, QStringLiteral("primary"));
        m_chooseButton->setCursor(Qt::PointingHandCursor);
        // With autoDefault off, Enter does not press Choose just because the button has focus.
        m_chooseButton->setAutoDefault(false);
        // Stays disabled until the selection changes to a non-empty one.
        m_chooseButton->setEnabled(false);
        connect(m_chooseButton, &QPushButton::clicked, this, &AssetChooserDialog::chooseSelection);
        connect(m_picker, &AssetPicker::selectionChanged, this,
                [this] { m_chooseButton->setEnabled(!m_picker->selection().empty()); });
        footer->addWidget(m_chooseButton);
        content()->addLayout(footer);
    }

    // Applied after all the content has been added to the dialog.
    setBoxLimits(options.minWidth, options.maxWidth, options.maxHeight);
}

AssetChooserDialog::AssetChooserDialog(QWidget* context, MediaKind kind, std::filesystem::path projectFolder,
                                       const QString& title, AssetOffer offer)
    : AssetChooserDialog(context, std::move(projectFolder), plainOptions(kind, title, offer))
{
}

void AssetChooserDialog::choose(const std::filesystem::path& file)
{
    // The same as a tile click. When only one file may be picked, the picker's picked signal then
    // closes the dialog through finish.
    m_picker->pick(file);
}

void AssetChooserDialog::chooseSelection()
{
    std::vector<std::filesystem::path> files = m_picker->selection();
    // An empty selection does nothing, and the dialog stays open.
    if (!files.empty())
        finish(std::move(files));
}

void AssetChooserDialog::finish(std::vector<std::filesystem::path> files)
{
    // Set before accept so that whoever called exec can read chosenFiles straight away.
    m_chosen = std::move(files);
    accept();
}

std::vector<std::filesystem::path> chooseAssets(QWidget* context, const std::filesystem::path& projectFolder,
                                                const AssetChooserOptions& options)
{
    AssetChooserDialog dialog(context, projectFolder, options);
    // Escape, the close button or a click outside all end in a result other than Accepted, which
    // gives an empty vector.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenFiles();
}

std::optional<std::filesystem::path> showAssetChooserDialog(QWidget* context, MediaKind kind,
                                                            const std::filesystem::path& projectFolder,
                                                            const QString& title, AssetOffer offer)
{
    const std::vector<std::filesystem::path> chosen =
        chooseAssets(context, projectFolder, plainOptions(kind, title, offer));
    if (chosen.empty())
        return std::nullopt;
    // Only the first of the chosen files is returned.
    return chosen.front();
}

} // namespace kivra::ui
