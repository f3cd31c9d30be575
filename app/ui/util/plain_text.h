#pragma once
// User text (names, paths, file names, messages) shown exactly as typed.
#include <QString>
#include <QTextDocument>

namespace kivra::ui {

// A tooltip that shows `text` as typed: Qt takes tooltip text that looks like
// markup as rich text, so a name such as "<b>x</b>" would be drawn bold.
inline QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace kivra::ui
