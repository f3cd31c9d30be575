#pragma once
// What a section, a chooser or a part of a dialog shows in place of its
// content: a spinner while it loads, the reason when loading failed, or a note
// (with an optional button) when there is nothing to show yet. One look for all
// of them, in three sizes.
//
//   auto* body = new PageState(PageState::Size::section, this);
//   body->setEmpty({.glyph = icons::map, .title = "No map yet", .hint = "…"},
//                  PageState::Action{.text = "Create Map", .name = "createMap", .run = [this] { create();
//                  }});
//   body->setContent(editor);
//   …
//   body->showState(m_loading, m_error, !m_map);
#include <QStackedWidget>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kivra::ui {

class Spinner;

class PageState : public QStackedWidget {
    Q_OBJECT
  public:
    enum class Page { loading, error, empty, content };
    // section: fills an editor section, the notes a third of the way down.
    // dialog: the body of a dialog, centred, a little smaller.
    // compact: a part of a dialog's page, only as tall as what it shows.
    enum class Size { section, dialog, compact };

    // The note shown when there is nothing yet.
    struct Empty {
        QString name = QStringLiteral("emptyState"); // the page's object name
        char16_t glyph = 0;
        QString title;
        QString hint;
    };
    // A button under a note (the empty note's "Create …", the error's retry).
    struct Action {
        QString text;
        QString name; // the button's object name
        std::function<void()> run;
        char16_t glyph = 0; // an icon before the text, or none
    };

    explicit PageState(Size size, QWidget* parent = nullptr);

    // Takes `content` as the page shown when there is something to show.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // The empty note, and a button under it when there is an action.
    void setEmpty(const Empty& empty, const std::optional<Action>& action = std::nullopt);
    // The error page is one label, named "errorText" unless renamed.
    void setErrorName(const QString& name);
    void setErrorAction(const Action& action);
    // A line under the spinner while loading (none by default).
    void setLoadingText(const QString& text);

    void showLoading();
    void showError(const QString& text);
    void showEmpty();
    void showContent();
    // The usual order: loading, else the error, else the empty note when
    // there is nothing, else the content. Returns the page now shown.
    Page showState(bool loading, const std::optional<QString>& error, bool empty);
    Page page() const { return m_page; }

    QLabel* errorLabel() const { return m_error; }
    QWidget* emptyPage() const { return m_empty; }

    // As large as the page shown (a compact state does not keep the room of
    // its largest page).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setPage(Page page, QWidget* widget);
    void retire(QWidget* page);
    QPushButton* makeButton(const Action& action, bool primary, QWidget* parent) const;
    void placeErrorAction();

    Size m_size;
    Page m_page = Page::loading;
    QWidget* m_loading = nullptr;
    QLabel* m_loadingText = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_errorAction = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace kivra::ui
