#include "ftp/wire/DigestReply.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::ftp {

namespace {

bool isHex(QStringView word)
{
    for (QChar c : word)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return !word.isEmpty();
}

// A word without the quotes or punctuation a server may wrap a value in.
QStringView bare(QStringView word)
{
    static const QString wrapping = u"\"'()[]<>,;:."_s;
    while (!word.isEmpty() && wrapping.contains(word.front()))
        word = word.mid(1);
    while (!word.isEmpty() && wrapping.contains(word.back()))
        word.chop(1);
    return word;
}

std::optional<QString> hexValue(QStringView word, int hexDigits, bool shorterAllowed)
{
    word = bare(word);
    if (!isHex(word) || word.size() > hexDigits || (word.size() < hexDigits && !shorterAllowed))
        return std::nullopt;
    return QString(hexDigits - word.size(), u'0') + word.toString().toLower();
}

} // namespace

QStringList HashFeatureAlgorithms(QStringView featureLine)
{
    const QStringView line = featureLine.trimmed();
    if (!line.startsWith(u"HASH "_s, Qt::CaseInsensitive))
        return {};
    QStringList algorithms;
    for (QStringView item : line.mid(5).split(u';', Qt::SkipEmptyParts)) {
        item = item.trimmed();
        while (item.endsWith(u'*'))
            item = item.chopped(1).trimmed();
        if (!item.isEmpty())
            algorithms << item.toString().toUpper();
    }
    return algorithms;
}

std::optional<QString> ParseHashReply(QStringView text, QStringView algorithm, int hexDigits)
{
    const QList<QStringView> words = text.trimmed().split(u' ', Qt::SkipEmptyParts);
    // The range says which part of the file the value covers; anything but
    // a range from 0 is a value of a part only.
    if (words.size() < 3 || words[0].compare(algorithm, Qt::CaseInsensitive) != 0 || !words[1].startsWith(u"0-"_s))
        return std::nullopt;
    return hexValue(words[2], hexDigits, false);
}

std::optional<QString> ParseDigestReply(QStringView text, int hexDigits, bool shorterAllowed)
{
    const QList<QStringView> words = text.trimmed().split(u' ', Qt::SkipEmptyParts);
    for (QStringView word : words)
        if (bare(word).size() == hexDigits)
            if (std::optional<QString> value = hexValue(word, hexDigits, false))
                return value;
    // A short value can only be told from a hex-looking file name when it
    // stands alone.
    if (shorterAllowed && words.size() == 1)
        return hexValue(words[0], hexDigits, true);
    return std::nullopt;
}

} // namespace relayon::ftp
