#pragma once
// The look shared by the application's modal dialogs: a dark card with a title,
// a body and a row of buttons at the bottom right. Each dialog is opened by one
// function returning std::optional<Result> (nothing = dismissed).
#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace kivra::ui {

class Dialog : public QDialog {
    Q_OBJECT
  public:
    explicit Dialog(QWidget* parent, const QString& title = {});

    void setTitle(const QString& title);
    QLabel* titleLabel() const { return m_title; }
    // Put the dialog's content here.
    QVBoxLayout* body() const { return m_body; }
    // Adds a button to the bottom row (left to right). `kind` is a theme button
    // kind: "text", "outlined", "primary", "danger".
    QPushButton* addButton(const QString& text, const char* kind);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QLabel* m_title;
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttons;
};

// A question with "Cancel" (answers false) and a red confirming button (answers
// true); closing the dialog any other way answers nothing.
std::optional<bool> showConfirmDialog(QWidget* parent, const QString& title, const QString& message,
                                      const QString& confirmLabel);
// The same, with nothing counted as no.
bool confirm(QWidget* parent, const QString& title, const QString& message, const QString& confirmLabel);

// A question answered by one line of text.
struct TextQuestion {
    QString title{};
    QString dialogName{};                             // the dialog's object name
    QString fieldName = QStringLiteral("titleField"); // the field's object name
    QString current{};                                // shown selected
    QString hint{};                                   // a line above the field, if any
    QString placeholder{};
    QString answerLabel = QStringLiteral("Save");
    int minimumWidth = 0;
};
// The text trimmed ("Cancel" and the answer button, Return answers too), or
// nothing when dismissed.
std::optional<QString> askText(QWidget* parent, const TextQuestion& question);

} // namespace kivra::ui
