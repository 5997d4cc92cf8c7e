/*
 * Translates names between the program's form and the server's, quotes paths with blanks and
 * matches names against masks. toServer encodes the characters in replaceChars and then changes
 * the case; fromServer undoes the encoding but cannot bring back the original case. Both depend on
 * replaceChars, so it must not change between sending a name and reading it back. The mask matcher
 * uses none of this state.
 */
#include "ftp/RemoteNames.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cctype>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

QString TRemoteNames::toServer(const QString &name) const
{
    QString result = name;
    // One character after the other: a "%" listed late also encodes the
    // "%" of the earlier replacements. A character listed again is not
    // replaced again: a "0" would turn each "0" of the codes into three,
    // and a name would grow threefold for every repetition.
    QSet<char16_t> done;
    for (const QChar c : replaceChars) {
        if (done.contains(c.unicode()))
            continue;
        done.insert(c.unicode());
        // A ":" becomes "%003A". The case change below may make that "%003a", which fromServer
        // reads just as well.
        result.replace(c, u"%%1"_s.arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper());
    }
    switch (caseMode) {
    case TTextChange::tcLower:
        return QLocale().toLower(result);
    case TTextChange::tcUpper:
        return QLocale().toUpper(result);
    case TTextChange::tcNone:
        break;
    }
    return result;
}

QString TRemoteNames::fromServer(const QString &name) const
{
    // Nothing was encoded, so a "%" with four hex digits is part of the real name and must stay.
    if (replaceChars.isEmpty())
        return name;
    QString result;
    result.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Needs four characters after the "%"; a shorter or non-hex tail is copied unchanged.
        if (name[i] == u'%' && i + 4 < name.size()) {
            const QStringView digits = QStringView(name).sliced(i + 1, 4);
            bool ok = std::all_of(digits.begin(), digits.end(),
                                  [](QChar c) { return c.unicode() < 128 && isxdigit(c.unicode()); });
            const uint code = ok ? digits.toUInt(&ok, 16) : 0;
            if (ok) {
                result += QChar(char16_t(code));
                i += 4;
                continue;
            }
        }
        result += name[i];
    }
    return result;
}

QString TRemoteNames::quoted(const QString &s) const
{
    if (!useQuotes || !s.contains(u' '))
        return s;
    QString inner = s;
    // Inner quotes are doubled, so a "b" becomes "a ""b""" with the outer pair.
    inner.replace(u"\""_s, u"\"\""_s);
    return u'"' + inner + u'"';
}

bool MatchesFtpMask(QStringView mask, QStringView name)
{
    auto lower = [](QChar c) { return c.toLower(); };
    qsizetype m = 0, n = 0, starM = -1, starN = 0;
    // One character of the set at mask[m] ("[...]"), or -1 when the set
    // is not closed (then "[" is an ordinary character).
    auto matchSet = [&](qsizetype at, QChar c, qsizetype &next) -> int {
        qsizetype i = at + 1;
        bool negate = i < mask.size() && mask[i] == u'!';
        if (negate)
            ++i;
        bool found = false;
        bool first = true;
        // A "]" in first place, also after "!", is a member of the set and does not close it.
        for (; i < mask.size() && (first || mask[i] != u']'); ++i, first = false) {
            // In "[a-]" the "-" stands before the closing bracket, so it is an ordinary character.
            if (i + 2 < mask.size() && mask[i + 1] == u'-' && mask[i + 2] != u']') {
                if (lower(c) >= lower(mask[i]) && lower(c) <= lower(mask[i + 2]))
                    found = true;
                i += 2;
            } else if (lower(c) == lower(mask[i])) {
                found = true;
            }
        }
        if (i >= mask.size())
            return -1;
        next = i + 1;
        return found != negate ? 1 : 0;
    };
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starM = ++m;
            starN = n;
            continue;
        }
        if (m < mask.size()) {
            qsizetype next = m + 1;
            int set = mask[m] == u'[' ? matchSet(m, name[n], next) : -1;
            bool ok = set >= 0 ? set == 1 : (mask[m] == u'?' || lower(mask[m]) == lower(name[n]));
            if (set < 0)
                next = m + 1;
            if (ok) {
                m = next;
                ++n;
                continue;
            }
        }
        if (starM < 0)
            return false;
        // Back to the last "*", which now takes one character more. With "*.txt" and "a.b.txt" the
        // first "." fails at "b", and the star grows until it covers "a.b".
        m = starM;
        n = ++starN;
    }
    // The name is used up; stars left over match nothing, any other rest fails.
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

} // namespace relayon
