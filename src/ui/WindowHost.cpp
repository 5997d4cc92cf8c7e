#include "ui/WindowHost.h"

#include "base/SafeFormat.h"
#include "base/VisibleText.h"
#include "platform/Translate.h"
#include "ui/KeyFailureText.h"
#include "ui/MessageDialogs.h"
#include "ui/TransferStatus.h"

#include <QCoreApplication>

#include <limits>

namespace relayon {
namespace {

int countArg(quint32 count)
{
    // closeWindow() reads a negative count of deleted files as an error, so a count above
    // 2147483647 is capped instead of wrapping below zero.
    return int(std::min<quint32>(count, quint32(std::numeric_limits<int>::max())));
}

} // namespace

// The position is taken once, here; it does not follow the window when that is moved later, until
// setDlgPos() sets a new one.
TWindowHost::TWindowHost(TTransferStatus &status, TPasswordPrompt passwordPrompt)
    : m_status(status), m_passwordPrompt(std::move(passwordPrompt)), m_dlgPos(status.dialogPosition())
{
}

// With the progress window hidden, boxes belong over the main window, not
// wherever the mouse happens to be.
QPoint TWindowHost::dialogPoint() const
{
    return m_status.isVisible() ? m_dlgPos : NoPosition;
}

void TWindowHost::showProgress(const QString &title)
{
    m_status.showWindow(title, QString(), QString());
}

void TWindowHost::setAction(const QString &text)
{
    m_status.setAction(text);
}

void TWindowHost::setStatus(const QString &text)
{
    m_status.setStatus(text);
}

void TWindowHost::setFinalStatus(const QString &text)
{
    // The window keeps "Done" in its list like any status line; a run the
    // user cancelled ends with the words of the window's result.
    m_status.setStatus(m_status.stopped() ? txd("Canceled by user!") : text);
}

void TWindowHost::setTarget(const QString &text)
{
    m_status.setTarget(text);
}

void TWindowHost::setDirectory(const QString &text)
{
    m_status.setDirectory(text);
}

void TWindowHost::setProgress(qint64 done, qint64 total)
{
    m_status.updateProgress(done, total);
}

void TWindowHost::closeProgress(bool wait, quint32 deleted, quint32 copied)
{
    // With `wait` this returns only after the result has been dismissed; otherwise the window goes
    // at once and shows no result.
    if (wait)
        m_status.closeWindow(countArg(deleted), countArg(copied));
    else
        m_status.close();
}

void TWindowHost::errorBox(const QString &text)
{
    // An error box may quote a server's reply or a file name.
    const QString shown = VisibleText(text);
    const QString keyFailure = KeyFailureHtml(shown);
    if (keyFailure.isEmpty()) {
        ErrorDialogPos(shown, dialogPoint());
        return;
    }
    TMessageRequest request;
    request.text = keyFailure;
    request.textFormat = Qt::RichText;
    request.type = TMsgDlgType::Error;
    request.pos = dialogPoint();
    MessageDialog(request);
}

bool TWindowHost::question(const QString &text, bool defaultYes)
{
    return ConfirmDialogPos(VisibleText(text), dialogPoint(), defaultYes);
}

std::optional<QByteArray> TWindowHost::askPassword(const QString &title, const QString &prompt)
{
    if (!m_passwordPrompt)
        return std::nullopt;
    // The prompt may quote a server's reply to a refused password.
    std::optional<QByteArray> typed = m_passwordPrompt(title, VisibleText(prompt));
    m_promptRefused = m_promptRefused || !typed;
    return typed;
}

bool TWindowHost::trustHostKey(const QString &server, const QString &keyType, const QString &fingerprint)
{
    TMessageRequest request;
    // The type and fingerprint are what ssh printed about the server.
    request.text = VisibleText(SafeFormat(tx("The authenticity of the server %s cannot be established.\r\n"
                                             "The SHA256 fingerprint of its %s host key is:\r\n%s\r\n\r\n"
                                             "Trust the key only when you know it is the server's own. "
                                             "A trusted key is remembered in the task."),
                                          {server, keyType, fingerprint}));
    request.title = tx("Unknown host key");
    request.type = TMsgDlgType::Warning;
    request.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Cancel;
    request.buttonTexts = {{QMessageBox::Yes, tx("Trust and remember")}, {QMessageBox::Cancel, tx("Cancel")}};
    request.pos = dialogPoint();
    return MessageDialog(request) == QMessageBox::Yes;
}

void TWindowHost::processEvents()
{
    // Lets a click on "Cancel" through while the run holds this thread; until events are handled,
    // stopped() cannot change.
    QCoreApplication::processEvents();
}

void TWindowHost::showSummary(const TRunSummary &summary)
{
    m_status.showSummary(summary);
}

bool TWindowHost::stopped() const
{
    return m_status.stopped();
}

} // namespace relayon
