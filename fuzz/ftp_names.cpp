// Remote names, as the FTP client builds every command with them: what
// toServer makes of a local name goes to the server, fromServer reads
// listed names back, and quoted wraps a name with blanks for a command. A name must come back as it went out, and a
// quoted name must read back through the parser of 257 replies.

#include "FuzzInput.h"

#include "ftp/RemoteNames.h"
#include "ftp/wire/QuotedPath.h"


using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

TRemoteNames &names()
{
    static TRemoteNames names;
    return names;
}

// Codes are "%" and upper-case hexadecimal digits.
bool inCodes(QChar c)
{
    return c == u'%' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// toServer undoes itself only when no replacement can be mistaken for
// another: "%" replaced first or not at all, and no character the codes
// are made of replaced after it.
bool reversible(const QString &replace, const QString &name)
{
    for (const QChar c : replace)
        if (c != u'%' && inCodes(c))
            return false;
    if (replace.contains(u'%'))
        return replace.startsWith(u'%');
    return !name.contains(u'%');
}

void checkRoundTrip(const TRemoteNames &names, const QString &name)
{
    const QString stored = names.toServer(name);
    if (names.caseMode == TTextChange::tcNone) {
        for (const QChar c : names.replaceChars)
            fuzz::require(inCodes(c) || !stored.contains(c));
        if (reversible(names.replaceChars, name))
            fuzz::require(names.fromServer(stored) == name);
    }
    fuzz::require(names.fromServer(stored).size() <= stored.size());
}

void checkQuoting(const TRemoteNames &names, const QString &name)
{
    const QString quoted = names.quoted(name);
    if (!names.useQuotes || !name.contains(u' ')) {
        fuzz::require(quoted == name);
        return;
    }
    const QString reply = u"257 "_s + quoted + u" created."_s;
    const ftp::TQuotedPath back = ftp::ParseQuotedPath(reply);
    fuzz::require(back.quoted && back.closed && back.path == name);
}

} // namespace

// Byte 0: case mode (bits 0-1), quotes (bit 2). Then the characters to
// replace, a NUL, and the name (both UTF-8).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    const qsizetype cut = rest.indexOf('\0');
    TRemoteNames &names = ::names();
    names.caseMode = TTextChange((data[0] & 3) % 3);
    names.useQuotes = data[0] & 4;
    names.replaceChars = cut < 0 ? QString() : QString::fromUtf8(rest.left(cut));
    const QString name = QString::fromUtf8(cut < 0 ? rest : rest.mid(cut + 1));

    checkRoundTrip(names, name);
    checkQuoting(names, name);
    // A listed name is any text; decoding it must stay within it.
    fuzz::require(names.fromServer(name).size() <= name.size());
    return 0;
}
