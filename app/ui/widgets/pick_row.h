#pragma once
// A row to click in a short list of things to pick (files, scenes): a leading
// picture or icon, a title with an optional second line, and a chevron or
// nothing at the end. Its outline lights up under the pointer.
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

namespace kivra::ui {

class PickRow : public QWidget {
    Q_OBJECT
  public:
    PickRow(QWidget* leading, const QString& title, const QString& detail, bool chevron,
            std::function<void()> onPick, QWidget* parent = nullptr);

    // An accent outline that stays, for the current or a picked row.
    void setMarked(bool marked);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void()> m_onPick;
    bool m_marked = false;
};

// The small square preview of a picture file at the start of a row; its
// "preview" property reads "pending", "picture" or "broken".
class FileThumb : public QWidget {
    Q_OBJECT
  public:
    explicit FileThumb(QString file, int size = 36, QWidget* parent = nullptr);
    const QString& file() const { return m_file; }
    // A decoded picture, or a null image for a file that cannot be decoded.
    void setPreview(const QImage& image);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString m_file;
    QPixmap m_pixmap;
};

} // namespace kivra::ui
