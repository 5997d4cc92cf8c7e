#pragma once

#include "engine/RunHost.h"

#include <QString>
#include <QStringList>

namespace relayon {

// The front end of unattended runs: actions and status lines on standard
// output, indented as in the log; every error on standard error as well
// (error boxes there only), so that a CI job's error stream holds them all;
// questions on the terminal when there is one, else the default answer.
// `verbosity` -1 leaves only warnings, questions and the summary on standard
// output, 1 adds every line of the log. Ctrl+C, SIGTERM and SIGHUP cancel
// like the progress window's Cancel button; a second one ends the program.
class TConsoleHost final : public TRunHost {
public:
    explicit TConsoleHost(int verbosity = 0);
    ~TConsoleHost() override;
    TConsoleHost(const TConsoleHost &) = delete;
    TConsoleHost &operator=(const TConsoleHost &) = delete;

    void showProgress(const QString &title) override;
    void setAction(const QString &text) override;
    void setStatus(const QString &text) override;
    void setErrorStatus(const QString &text) override;
    void logLine(int indent, const QString &text) override;
    void failureNoted(const QString &reason) override;
    void setFinalStatus(const QString &text) override;
    void setTarget(const QString &text) override;
    void setDirectory(const QString &text) override;
    void setProgress(qint64 done, qint64 total) override;
    void closeProgress(bool wait, quint32 deleted, quint32 copied) override;
    void errorBox(const QString &text) override;
    void logOnlyError(const QString &text) override;
    bool question(const QString &text, bool defaultYes) override;
    std::optional<QByteArray> askPassword(const QString &title, const QString &prompt) override;
    bool canAskPassword() const override { return m_stdinIsTerminal; }
    bool promptRefused() const override { return m_promptRefused; }
    void processEvents() override;
    bool stopped() const override;
    void showSummary(const TRunSummary &summary) override;

private:
    void endProgressLine();
    // A line of the progress story; quiet keeps only the warnings.
    void printStory(const QString &line);
    void printErrorLine(const QString &text);
    void printUnshownFailures();

    int m_verbosity = 0;
    bool m_errorsSeen = false;
    bool m_finalShown = false;
    QString m_lastErrorLine;
    QStringList m_unshownFailures;
    bool m_progressLineOpen = false;
    bool m_simulation = false;
    bool m_stdoutIsTerminal = false;
    bool m_stdinIsTerminal = false;
    bool m_promptRefused = false;
};

// Reads a line from the terminal with echo switched off.
std::optional<QByteArray> ReadHiddenLine(const QString &prompt);

} // namespace relayon
