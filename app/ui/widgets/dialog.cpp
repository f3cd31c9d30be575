/*
 * Draws the application's frameless modal dialog card and builds the two standard questions on it.
 * Dialog lays out a title label, a body layout for content and a bottom button row, and paints its
 * own fill and outline since the window has no frame. showConfirmDialog and askText each build a
 * Dialog on the stack, connect their buttons to lambdas that store an answer before closing, and
 * return that answer after exec returns; closing any other way leaves it empty.
 */
#include "ui/widgets/dialog.h"

#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace kivra::ui {

Dialog::Dialog(QWidget* parent, const QString& title) : QDialog(parent)
{
    // With no window frame, paintEvent draws the whole visible card.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(14);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setFont(theme::font(20, QFont::Bold));
    m_title->setWordWrap(true);
    outer->addWidget(m_title);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    outer->addLayout(m_body, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    // The stretch goes in first, so buttons added later sit at the right, in the order added.
    m_buttons->addStretch(1);
    outer->addSpacing(6);
    outer->addLayout(m_buttons);
    setMinimumWidth(380);
}

void Dialog::setTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

QPushButton* Dialog::addButton(const QString& text, const char* kind)
{
    auto* button = new QPushButton(text, this);
    button->setProperty(theme::kindProperty, QString::fromLatin1(kind));
    // No button becomes default, so Return presses nothing unless a dialog connects it, as askText
    // does through the field.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    m_buttons->addWidget(button);
    return button;
}

void Dialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(theme::cardSurface));
    p.setPen(QColor::fromRgb(theme::outline));
    // The rectangle is shrunk by one pixel so the 1-pixel outline lands inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

std::optional<bool> showConfirmDialog(QWidget* parent, const QString& title, const QString& message,
                                      const QString& confirmLabel)
{
    Dialog dialog(parent, title);
    dialog.setObjectName(QStringLiteral("confirmDialog"));
    auto* text = new QLabel(message, &dialog);
    text->setObjectName(QStringLiteral("confirmMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setProperty(theme::roleProperty, QStringLiteral("secondary"));
    text->setMaximumWidth(460);
    dialog.body()->addWidget(text);

    // Stays empty when the dialog closes without either button, such as through Escape.
    std::optional<bool> answer;
    QPushButton* cancel = dialog.addButton(QStringLiteral("Cancel"), "text");
    QPushButton* ok = dialog.addButton(confirmLabel, "danger");
    // The lambdas capture locals by reference; they can only run during exec, while those locals
    // still exist.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] {
        answer = false;
        dialog.reject();
    });
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
        answer = true;
        dialog.accept();
    });
    dialog.exec();
    return answer;
}

bool confirm(QWidget* parent, const QString& title, const QString& message, const QString& confirmLabel)
{
    // A dismissed dialog counts as no.
    return showConfirmDialog(parent, title, message, confirmLabel).value_or(false);
}

std::optional<QString> askText(QWidget* parent, const TextQuestion& question)
{
    Dialog dialog(parent, question.title);
    dialog.setObjectName(question.dialogName);
    if (!question.hint.isEmpty()) {
        auto* hint = new QLabel(question.hint, &dialog);
        hint->setObjectName(QStringLiteral("titleHint"));
        hint->setTextFormat(Qt::PlainText);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
        dialog.body()->addWidget(hint);
    }
    auto* field = new QLineEdit(question.current, &dialog);
    field->setObjectName(question.fieldName);
    field->setPlaceholderText(question.placeholder);
    // The current text starts selected, so typing replaces it.
    field->selectAll();
    if (question.minimumWidth > 0)
        field->setMinimumWidth(question.minimumWidth);
    dialog.body()->addWidget(field);
    std::optional<QString> answer;
    QPushButton* cancel = dialog.addButton(QStringLiteral("Cancel"), "text");
    QPushButton* save = dialog.addButton(question.answerLabel, "primary");
    // The button and Return share this path; the text is trimmed, so "  Lobby " answers "Lobby"
    // and blank input answers an empty string.
    auto accept = [&] {
        answer = field->text().trimmed();
        dialog.accept();
    };
    // Cancel only rejects, leaving the answer empty.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &dialog, accept);
    QObject::connect(field, &QLineEdit::returnPressed, &dialog, accept);
    field->setFocus();
    dialog.exec();
    return answer;
}

} // namespace kivra::ui
