#pragma once

#include "engine/RunHost.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

// A front end that writes down what a run shows and answers questions as
// told, so a test can read the run's side of the conversation.
class RecordingHost : public TRunHost {
public:
    void showProgress(const QString &title) override { events << u"show: "_s + title; }
    void setAction(const QString &text) override { events << u"action: "_s + text; }
    void setStatus(const QString &text) override { events << u"status: "_s + text; }
    void setFinalStatus(const QString &text) override { events << u"final: "_s + text; }
    void setTarget(const QString &) override {}
    void setDirectory(const QString &) override {}
    void setProgress(qint64 done, qint64 total) override { lastProgress = {done, total}; }
    void closeProgress(bool wait, quint32 deleted, quint32 copied) override
    {
        events << u"close: wait=%1 deleted=%2 copied=%3"_s.arg(wait).arg(deleted).arg(copied);
    }
    void errorBox(const QString &text) override { events << u"error box: "_s + text; }
    bool question(const QString &text, bool) override
    {
        events << u"question: "_s + text;
        return answer;
    }
    std::optional<QByteArray> askPassword(const QString &, const QString &prompt) override
    {
        passwordPrompts << prompt;
        return password;
    }
    bool trustHostKey(const QString &server, const QString &keyType, const QString &fingerprint) override
    {
        events << u"trust? "_s + server + u' ' + keyType + u' ' + fingerprint;
        return trustKey;
    }
    void processEvents() override {}
    bool stopped() const override { return stop; }

    QStringList events;
    bool answer = true;
    // Host keys are refused unless a test opts in, while question() says yes by default.
    bool trustKey = false;
    bool stop = false;
    std::optional<QByteArray> password;
    QStringList passwordPrompts;
    std::pair<qint64, qint64> lastProgress{0, 0};
};

} // namespace relayon::test
