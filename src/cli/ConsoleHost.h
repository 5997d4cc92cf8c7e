#pragma once

#include "engine/RunHost.h"

#include <QString>

namespace relayon {

// The front end of unattended runs without a display: actions and status
// lines on standard output, indented as in the log; error boxes on standard
// error; questions on the terminal when there is one, else the default
// answer. Ctrl+C cancels like the progress window's Cancel button; a second
// Ctrl+C ends the program.
class TConsoleHost final : public TRunHost {
public:
    TConsoleHost();
    ~TConsoleHost() override;
    TConsoleHost(const TConsoleHost &) = delete;
    TConsoleHost &operator=(const TConsoleHost &) = delete;

    void showProgress(const QString &title) override;
    void setAction(const QString &text) override;
    void setStatus(const QString &text) override;
    void setFinalStatus(const QString &text) override;
    void setTarget(const QString &text) override;
    void setDirectory(const QString &text) override;
    void setProgress(qint64 done, qint64 total) override;
    void closeProgress(bool wait, quint32 deleted, quint32 copied) override;
    void errorBox(const QString &text) override;
    void logOnlyError(const QString &text) override;
    bool question(const QString &text, bool defaultYes) override;
    std::optional<QByteArray> askPassword(const QString &title, const QString &prompt) override;
    bool promptRefused() const override { return m_promptRefused; }
    void processEvents() override;
    bool stopped() const override;
    void showSummary(const TRunSummary &summary) override;

private:
    void endProgressLine();

    bool m_progressLineOpen = false;
    bool m_simulation = false;
    bool m_stdoutIsTerminal = false;
    bool m_stdinIsTerminal = false;
    bool m_promptRefused = false;
};

// Reads a line from the terminal with echo switched off.
std::optional<QByteArray> ReadHiddenLine(const QString &prompt);

} // namespace relayon
