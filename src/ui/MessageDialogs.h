#pragma once

#include "ui/WindowPlacement.h"

#include <QList>
#include <QMessageBox>
#include <QPoint>
#include <QString>

#include <utility>

namespace relayon {

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Plain };

// Everything one message box needs. The box stays on top, appears at `pos`
// (kept inside the work area) or, for NoPosition, centred over the active
// window or the main window (on the screen when neither shows), and shows `title` in its caption (the type's name when
// empty), widened when the caption would not fit.
struct TMessageRequest {
    QString text;
    // Rich text takes HTML; a plain text is shown as it is.
    Qt::TextFormat textFormat = Qt::PlainText;
    QString title;
    TMsgDlgType type = TMsgDlgType::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    QPoint pos = NoPosition;
    // 0 or less: modal. Otherwise the box closes itself after that many
    // seconds and the result is Ok.
    int timeoutSeconds = 0;
    // Captions of our own for some of `buttons`; the others keep the
    // standard ones.
    QList<std::pair<QMessageBox::StandardButton, QString>> buttonTexts;
};

// The button the user pressed (NoButton when the box was closed otherwise).
QMessageBox::StandardButton MessageDialog(const TMessageRequest &request);

// Yes/No questions: true for Yes.
bool ConfirmDialogPos(const QString &text, QPoint pos, bool defaultYes = true);
bool ConfirmDialog(const QString &text, bool defaultYes = true);

void ErrorDialogPos(const QString &text, QPoint pos, const QString &title = {});
void ErrorDialog(const QString &text, const QString &title = {});

void InfoDialogPos(const QString &title, const QString &text, QPoint pos);
void InfoDialog(const QString &text);

// A box without an icon, centred: for short notes such as a search
// that found nothing.
void PlainMessage(const QString &text);

} // namespace relayon
