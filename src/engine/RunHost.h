#pragma once

#include "engine/RunSummary.h"
#include "platform/Translate.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace relayon {

// What a run needs from whoever shows it: the progress window and message
// boxes of the desktop program, or a terminal. The run engine talks to this
// interface only and knows nothing of widgets.
class TRunHost {
public:
    virtual ~TRunHost() = default;

    // The progress display: shown once per run, then fed with texts.
    virtual void showProgress(const QString &title) = 0;
    virtual void setAction(const QString &text) = 0;
    // A new status line; the display keeps the earlier ones.
    virtual void setStatus(const QString &text) = 0;
    // A status line that reports a failure. A display with a channel of
    // its own for errors (a terminal's standard error) puts it there too.
    virtual void setErrorStatus(const QString &text) { setStatus(text); }
    // A line that only the log has (the details of a step); a display
    // that shows everything on request shows it.
    virtual void logLine(int indent, const QString &text)
    {
        Q_UNUSED(indent);
        Q_UNUSED(text);
    }
    // Every failure of the run, as the summary and the report give it, at
    // the moment it is noted and before it is shown (if it is): a display
    // that must not lose one can show what it was not shown otherwise.
    virtual void failureNoted(const QString &reason) { Q_UNUSED(reason); }
    // The last word of a run ("Done"); not part of the status list.
    virtual void setFinalStatus(const QString &text) = 0;
    virtual void setTarget(const QString &text) = 0;
    virtual void setDirectory(const QString &text) = 0;
    virtual void setProgress(qint64 done, qint64 total) = 0;
    // Ends the display. With `wait` it shows the result and waits for the
    // user; the copied count gives "%u file(s) copied" or "Nothing to do!".
    virtual void closeProgress(bool wait, quint32 deleted, quint32 copied) = 0;

    virtual void errorBox(const QString &text) = 0;
    // An error that went to the log only (a run that stops before the
    // progress display is shown). A terminal shows it; a window need not.
    virtual void logOnlyError(const QString &text) { Q_UNUSED(text); }
    // A yes/no question; `defaultYes` is the default button, which is also
    // the answer when nobody can be asked.
    virtual bool question(const QString &text, bool defaultYes) = 0;
    // Empty when the user cancels or nobody can be asked.
    virtual std::optional<QByteArray> askPassword(const QString &title, const QString &prompt) = 0;
    // False when askPassword() can only decline (no terminal, no window):
    // a server whose password is missing then fails before it is contacted.
    virtual bool canAskPassword() const { return true; }
    // True once a person was asked for a password and declined: the run
    // counts as cancelled, not as failed.
    virtual bool promptRefused() const { return false; }
    // The server `server` showed a host key that nothing vouches for yet
    // (`keyType` as ssh names it, "ED25519"; `fingerprint` "SHA256:...");
    // true when the user trusts it and wants it remembered for the task.
    // Whoever cannot ask trusts nothing.
    virtual bool trustHostKey(const QString &server, const QString &keyType, const QString &fingerprint)
    {
        Q_UNUSED(server);
        Q_UNUSED(keyType);
        Q_UNUSED(fingerprint);
        return false;
    }

    // Lets the user interface handle what is pending (repaints, Cancel).
    virtual void processEvents() = 0;
    // The user asked to cancel the run.
    virtual bool stopped() const = 0;

    // How each target fared, just before closeProgress(). A display
    // without a place of its own for it shows the lines as status lines.
    virtual void showSummary(const TRunSummary &summary)
    {
        if (summary.targets.isEmpty())
            return;
        setStatus(tx("Summary:"));
        for (const QString &line : SummaryLines(summary))
            setStatus(QStringLiteral("  ") + line);
    }
};

} // namespace relayon
