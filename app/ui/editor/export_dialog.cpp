/*
 * Runs a tour export from a modal dialog. The two pick buttons choose a folder or a ZIP path and
 * call exportTo. exportTo checks the target, asks before replacing content, then runs
 * TourExportService::exportTour on a worker thread through QtConcurrent. The worker sends progress
 * and the end of building back through queued calls, and it polls a shared cancel flag. The
 * watcher's finished signal hands the Outcome to finish, which shows the result and emits
 * exportEnded. reject and the destructor both set the cancel flag, and the destructor also waits
 * for the worker.
 */
#include "ui/editor/export_dialog.h"

#include "core/util/error.h"
#include "core/util/file_io.h"
#include "ui/widgets/media_preview.h"
#include "ui/platform/file_dialogs.h"
#include "ui/platform/platform.h"
#include "ui/theme/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kivra::ui {

namespace {

namespace fs = std::filesystem;

QString sizeText(std::uintmax_t bytes)
{
    return QString::fromStdString(TourExportService::formatSize(bytes));
}

QString filesText(std::size_t count)
{
    // For example, 1 gives "1 file", while 0 and 3 give "0 files" and "3 files".
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// At most `limit` lines of the list, then how many more.
QString listLines(const QStringList& lines, int limit = 8)
{
    QStringList shown = lines.mid(0, limit);
    // With 11 lines and the default limit, 8 are shown, followed by "… and 3 more".
    if (lines.size() > limit)
        shown << QStringLiteral("… and %1 more").arg(lines.size() - limit);
    return shown.join(QLatin1Char('\n'));
}

QString missingText(const std::vector<TourReference>& missing)
{
    QStringList lines;
    for (const auto& ref : missing)
        lines << QStringLiteral("• %1 %2 (%3)")
                     .arg(QString::fromStdString(ref.path), QString::fromStdString(ref.problem),
                          QString::fromStdString(ref.usedBy));
    return QStringLiteral("The tour refers to %1 that visitors will miss:\n").arg(filesText(missing.size())) +
           listLines(lines);
}

// Whether writing to `target` replaces something the user has there.
bool replacesSomething(const QString& target)
{
    const QFileInfo info(target);
    if (!info.exists())
        return false;
    // A ZIP target only replaces an existing file. A folder target only matters when it already
    // holds entries, hidden and system ones included, so an empty existing folder asks for no
    // confirmation.
    if (TourExportService::isZipTarget(media::toPath(target)))
        return info.isFile();
    return info.isDir() && !QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QLabel* plainLabel(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (role)
        label->setProperty(theme::roleProperty, QString::fromLatin1(role));
    return label;
}

} // namespace

ExportDialog::ExportDialog(const fs::path& folder, QWidget* parent)
    : Dialog(parent, QStringLiteral("Export Tour")), m_folder(folder)
{
    setObjectName(QStringLiteral("exportDialog"));
    setMinimumWidth(520);
    setMaximumWidth(640);

    m_intro = plainLabel(QStringLiteral("Writes exactly the files your tour needs, ready to upload to any web host "
                                        "that serves static files: into a folder, or one ZIP archive."),
                         "secondary", this);
    body()->addWidget(m_intro);

    m_warnings = plainLabel(QString(), nullptr, this);
    m_warnings->setObjectName(QStringLiteral("exportWarnings"));
    m_warnings->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
    m_warnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_warnings->hide();
    body()->addWidget(m_warnings);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("exportProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    m_progress->hide();
    body()->addWidget(m_progress);

    m_status = plainLabel(QString(), nullptr, this);
    m_status->setObjectName(QStringLiteral("exportStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    body()->addWidget(m_status);

    m_showFiles = addButton(platform::revealInFileManagerLabel(), "text");
    m_showFiles->setObjectName(QStringLiteral("exportShowFiles"));
    m_showFiles->hide();
    m_cancel = addButton(QStringLiteral("Cancel"), "text");
    m_cancel->setObjectName(QStringLiteral("exportCancel"));
    m_cancel->hide();
    m_close = addButton(QStringLiteral("Close"), "text");
    m_close->setObjectName(QStringLiteral("exportClose"));
    m_toZip = addButton(QStringLiteral("Export as ZIP…"), "outlined");
    m_toZip->setObjectName(QStringLiteral("exportToZip"));
    m_toFolder = addButton(QStringLiteral("Export to Folder…"), "primary");
    m_toFolder->setObjectName(QStringLiteral("exportToFolder"));

    connect(m_toFolder, &QPushButton::clicked, this, &ExportDialog::pickFolder);
    connect(m_toZip, &QPushButton::clicked, this, &ExportDialog::pickZip);
    connect(m_close, &QPushButton::clicked, this, &ExportDialog::reject);
    // The flag exists only once an export has started; before that, Cancel does nothing.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_cancelled)
            m_cancelled->store(true);
    });
    connect(m_showFiles, &QPushButton::clicked, this, [this] {
        platform::revealInFileManager(media::toPath(m_lastTarget), this, [this](const QString& error) {
            if (!error.isEmpty()) {
                m_status->setText(m_status->text() + QStringLiteral("\n\nCould not open the file manager: ") + error);
                fitContent();
            }
        });
    });
    showMissing();
}

ExportDialog::~ExportDialog()
{
    // Stops the worker and waits for it, so it has finished before the dialog's members are
    // destroyed.
    if (m_cancelled)
        m_cancelled->store(true);
    if (m_watcher)
        m_watcher->waitForFinished();
}

void ExportDialog::fitContent()
{
    // Word-wrapped texts change height with their content: the dialog grows
    // (or shrinks) to show all of them.
    if (layout())
        layout()->activate();
    adjustSize();
}

void ExportDialog::showMissing()
{
    try {
        const auto missing = TourExportService::missingReferences(m_folder);
        m_warnings->setText(missing.empty() ? QString() : missingText(missing));
    } catch (const std::exception& e) {
        m_warnings->setText(QStringLiteral("The project file cannot be read:\n") + QString::fromUtf8(e.what()));
    }
    // The warning label shows only when there is something to warn about, whether missing
    // references or an unreadable project file.
    m_warnings->setVisible(!m_warnings->text().isEmpty());
    fitContent();
}

void ExportDialog::pickFolder()
{
    std::optional<QString> target;
    try {
        target = FileDialogs::instance().pickTargetFolder(this, QStringLiteral("Export Here"));
    } catch (const std::exception& e) {
        m_status->setText(QStringLiteral("Could not open the folder picker:\n") + QString::fromUtf8(e.what()));
        m_status->show();
        fitContent();
        return;
    }
    // Without a chosen folder, nothing is exported.
    if (target)
        exportTo(*target);
}

void ExportDialog::pickZip()
{
    // The archive is named after the project, in the folder the user picks.
    std::optional<QString> where;
    try {
        where = FileDialogs::instance().pickTargetFolder(this, QStringLiteral("Save ZIP Here"));
    } catch (const std::exception& e) {
        m_status->setText(QStringLiteral("Could not open the folder picker:\n") + QString::fromUtf8(e.what()));
        m_status->show();
        fitContent();
        return;
    }
    // For a project folder named Harbor and a picked folder /tmp/out, the target is
    // /tmp/out/Harbor.zip.
    if (where)
        exportTo(QDir(*where).filePath(media::toQString(m_folder.filename()) + QStringLiteral(".zip")));
}

void ExportDialog::setRunning(bool running)
{
    m_toFolder->setEnabled(!running);
    m_toZip->setEnabled(!running);
    m_close->setVisible(!running);
    m_cancel->setVisible(running);
    m_progress->setVisible(running);
    // The reveal button is hidden while writing and shown again only by a successful finish.
    if (running)
        m_showFiles->hide();
}

void ExportDialog::exportTo(const QString& target)
{
    if (isRunning())
        return;
    const fs::path where = media::toPath(QFileInfo(target).absoluteFilePath());
    // Clears the red colour a previous failure may have left on the status.
    m_status->setStyleSheet(QString());
    // What must never be written is refused before asking anything.
    try {
        // checkTarget runs before replacesSomething and the confirmation, so a refused target
        // never prompts the user.
        TourExportService::checkTarget(m_folder, where, true);
    } catch (const std::exception& e) {
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::red700)));
        m_status->setText(QString::fromUtf8(e.what()));
        m_status->show();
        fitContent();
        return;
    }
    const bool replace = replacesSomething(target);
    if (replace) {
        const QString name = QFileInfo(target).fileName();
        const bool zip = TourExportService::isZipTarget(where);
        const QString message =
            zip ? QStringLiteral("\"%1\" already exists. The export replaces it.").arg(name)
                : QStringLiteral("The folder \"%1\" is not empty. The export replaces everything in it.").arg(name);
        if (!confirm(this, QStringLiteral("Replace \"%1\"?").arg(name), message, QStringLiteral("Replace")))
            return;
    }

    m_lastTarget = QFileInfo(target).absoluteFilePath();
    // Each export gets a fresh flag. The worker's progress callback holds its own reference, so a
    // later export cannot reset the flag an earlier worker still reads.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    m_progress->setValue(0);
    m_status->setText(QStringLiteral("Building the tour…"));
    m_status->show();
    setRunning(true);
    fitContent();

    QPointer<ExportDialog> self(this);
    auto cancelled = m_cancelled;
    auto* progressLabelTarget = this;
    TourExportService::Options options;
    // force is set only when the user confirmed replacing existing content.
    options.force = replace;
    // Called on the worker thread. The queued invocation moves the text change to the dialog's
    // thread, and the QPointer check skips it once the dialog is gone.
    options.built = [self, progressLabelTarget] {
        QMetaObject::invokeMethod(
            progressLabelTarget,
            [self] {
                if (self)
                    self->m_status->setText(QStringLiteral("Writing the files…"));
            },
            Qt::QueuedConnection);
    };
    // Progress reaches the window at most every 1/1000 of the bytes.
    auto lastStep = std::make_shared<int>(-1);
    options.progress = [self, cancelled, lastStep, progressLabelTarget](std::uintmax_t done, std::uintmax_t total) {
        // The step is in thousandths of the bytes: 250 of 1000 bytes gives 250, and a total of 0
        // counts as complete, 1000. Only a changed step posts an update, so at most about a
        // thousand updates reach the dialog.
        const int step = total ? int(done * 1000 / total) : 1000;
        if (step != *lastStep) {
            *lastStep = step;
            QMetaObject::invokeMethod(
                progressLabelTarget,
                [self, step] {
                    if (self)
                        self->m_progress->setValue(step);
                },
                Qt::QueuedConnection);
        }
        // Returning false asks the export to stop once Cancel, reject or the destructor has set
        // the flag.
        return !cancelled->load();
    };

    m_watcher = new QFutureWatcher<Outcome>(this);
    connect(m_watcher, &QFutureWatcher<Outcome>::finished, this, [this, target = m_lastTarget] {
        const Outcome outcome = m_watcher->result();
        // The watcher is cleared before finish runs, so the dialog no longer refers to it.
        // deleteLater defers the deletion until control returns to the event loop, after this
        // handler.
        m_watcher->deleteLater();
        m_watcher = nullptr;
        finish(outcome, target);
    });
    const fs::path folder = m_folder;
    // The worker gets its own copies of the folder, target and options. An exception becomes an
    // Outcome with no plan and its message as the error.
    m_watcher->setFuture(QtConcurrent::run([folder, where, options]() -> Outcome {
        try {
            return {TourExportService::exportTour(folder, where, options), QString()};
        } catch (const std::exception& e) {
            return {std::nullopt, QString::fromUtf8(e.what())};
        }
    }));
}

void ExportDialog::finish(const Outcome& outcome, const QString& target)
{
    setRunning(false);
    if (!outcome.plan) {
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::red700)));
        // A cancelled export is recognised by its exact error text and reported as nothing
        // changed; any other error is shown after "Export failed:".
        m_status->setText(outcome.error == QLatin1String("Export cancelled.")
                              ? QStringLiteral("Export cancelled; nothing was changed.")
                              : QStringLiteral("Export failed:\n") + outcome.error);
        fitContent();
        emit exportEnded(false);
        return;
    }
    const ExportPlan& plan = *outcome.plan;
    QString text = QStringLiteral("Exported %1 (%2) to %3.")
                       .arg(filesText(plan.files.size()), sizeText(plan.totalBytes()), target);
    if (plan.leftOut.empty()) {
        text += QStringLiteral("\nEvery media file of the project is used by the tour.");
    } else {
        QStringList lines;
        for (const auto& entry : plan.leftOut)
            lines << QStringLiteral("• %1 (%2)").arg(QString::fromStdString(entry.path), sizeText(entry.size));
        text += QStringLiteral("\n\nLeft out, not used by the tour: %1 (%2)\n")
                    .arg(filesText(plan.leftOut.size()), sizeText(plan.leftOutBytes())) +
                listLines(lines);
    }
    m_status->setText(text);
    // The warnings are replaced by the plan's own list of missing references, which reflects the
    // project as it was exported.
    m_warnings->setText(plan.missing.empty() ? QString() : missingText(plan.missing));
    m_warnings->setVisible(!plan.missing.empty());
    m_showFiles->show();
    fitContent();
    emit exportEnded(true);
}

void ExportDialog::reject()
{
    // Closing while writing cancels first; the dialog closes once the worker stopped.
    if (isRunning()) {
        // The dialog closes only after finish emits exportEnded. The single-shot connection
        // removes itself after that one call.
        m_cancelled->store(true);
        connect(this, &ExportDialog::exportEnded, this, [this] { Dialog::reject(); }, Qt::SingleShotConnection);
        return;
    }
    Dialog::reject();
}

void showExportDialog(QWidget* parent, const fs::path& folder)
{
    // exec blocks until the dialog closes. The dialog lives on the stack, so its destructor then
    // cancels and waits for any worker still running.
    ExportDialog dialog(folder, parent);
    dialog.exec();
}

} // namespace kivra::ui
