#pragma once

#include "engine/RunHost.h"

#include <QPoint>

#include <functional>

namespace relayon {

class TTransferStatus;

// The desktop front end of a run: the progress window shows it, and error
// boxes and questions appear at the dialog position while that window is
// visible, at the mouse pointer otherwise.
class TWindowHost final : public TRunHost {
public:
    // Asks for a password (title, prompt); empty when the user cancels.
    using TPasswordPrompt =
        std::function<std::optional<QByteArray>(const QString &title, const QString &prompt)>;

    // The dialog position starts as the progress window's own anchor. The
    // password dialog lives with the FTP dialogs, so the owner passes it in.
    TWindowHost(TTransferStatus &status, TPasswordPrompt passwordPrompt = {});

    void setDlgPos(QPoint pos) { m_dlgPos = pos; }
    QPoint dlgPos() const { return m_dlgPos; }
    // Where the next box of the run appears.
    QPoint dialogPoint() const;

    void showProgress(const QString &title) override;
    void setAction(const QString &text) override;
    void setStatus(const QString &text) override;
    void setFinalStatus(const QString &text) override;
    void setTarget(const QString &text) override;
    void setDirectory(const QString &text) override;
    void setProgress(qint64 done, qint64 total) override;
    void closeProgress(bool wait, quint32 deleted, quint32 copied) override;
    void errorBox(const QString &text) override;
    bool question(const QString &text, bool defaultYes) override;
    std::optional<QByteArray> askPassword(const QString &title, const QString &prompt) override;
    bool canAskPassword() const override { return bool(m_passwordPrompt); }
    bool promptRefused() const override { return m_promptRefused; }
    // A warning box whose default, and Escape, is Cancel: a key is trusted
    // only by a deliberate click.
    bool trustHostKey(const QString &server, const QString &keyType, const QString &fingerprint) override;
    void processEvents() override;
    bool stopped() const override;
    void showSummary(const TRunSummary &summary) override;

private:
    TTransferStatus &m_status;
    TPasswordPrompt m_passwordPrompt;
    bool m_promptRefused = false;
    QPoint m_dlgPos;
};

} // namespace relayon
