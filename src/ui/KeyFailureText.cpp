#include "ui/KeyFailureText.h"

#include "platform/Translate.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// What ssh and OpenSSL print: the fingerprint reads the same in every
// language, unlike the sentences around it.
const QRegularExpression &sshFingerprint()
{
    static const QRegularExpression pattern(u"SHA256:[A-Za-z0-9+/]+"_s);
    return pattern;
}

const QRegularExpression &certificateFingerprint()
{
    static const QRegularExpression pattern(u"(?:[0-9A-Fa-f]{2}:){31}[0-9A-Fa-f]{2}"_s);
    return pattern;
}

QString paragraph(const QString &text)
{
    return u"<p>"_s + text.toHtmlEscaped() + u"</p>"_s;
}

// The escaped text with every fingerprint in a fixed-pitch font; the
// first stands on a line of its own, where it is never broken at a slash.
QString markFingerprints(const QString &text, const QRegularExpression &pattern)
{
    QString html;
    qsizetype done = 0;
    bool first = true;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        html += text.mid(done, match.capturedStart() - done).toHtmlEscaped();
        const QString fingerprint = match.captured().toHtmlEscaped();
        html += first ? u"</p><pre>"_s + fingerprint + u"</pre><p>"_s : u"<code>"_s + fingerprint + u"</code>"_s;
        first = false;
        done = match.capturedEnd();
    }
    html += text.mid(done).toHtmlEscaped();
    html.replace(u"\r\n"_s, u"<br>"_s);
    html.replace(u'\n', u"<br>"_s);
    return u"<p>"_s + html + u"</p>"_s;
}

} // namespace

QString KeyFailureHtml(const QString &text)
{
    if (text.contains(sshFingerprint()))
        return markFingerprints(text, sshFingerprint())
               + paragraph(tx("If the server's key was not changed on purpose, someone may be listening in "
                              "between: trust a new key only when the server's administrator confirms its "
                              "fingerprint."))
               + paragraph(tx("To trust a new key, click \"Forget\" next to the trusted host key in the "
                              "server's settings (the edit button next to the server list); the next run then asks about the key the "
                              "server offers. A key in SSH's own known_hosts file is removed with "
                              "\"ssh-keygen -R\" and the server's name."));
    if (text.contains(certificateFingerprint()))
        return markFingerprints(text, certificateFingerprint())
               + paragraph(tx("If the server's certificate was not changed on purpose, someone may be "
                              "listening in between: trust it only when the server's administrator confirms "
                              "its fingerprint."));
    return {};
}

} // namespace relayon
