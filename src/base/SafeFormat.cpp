/*
 * Expands a printf-like format in one pass from left to right. Formatter copies plain characters
 * and hands each "%" to conversion(), which reads the field into a Conversion, fetches the
 * argument and lets render() pick the function for its type. Each step reports a mismatch as an
 * empty optional, which travels up to SafeFormat and turns the whole result into the error text.
 * The read position and the next argument are the only state that changes between fields.
 */
#include "base/SafeFormat.h"

#include "platform/Translate.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// A width or precision beyond this is a damaged format, not a layout; it
// would only make the formatter allocate without limit.
constexpr int kMaxField = 4096;

// -1 means "not given", because 0 is a valid width and a valid precision.
struct Conversion {
    bool left = false;
    int width = -1;
    int precision = -1;
    char16_t type = 0;
};

quint64 widthMask(int bits)
{
    // Shifting a 64-bit value by 64 is undefined, so the full width has its own case; 32 bits give
    // 0xFFFFFFFF.
    return bits >= 64 ? ~quint64(0) : (quint64(1) << bits) - 1;
}

std::optional<QString> integerText(const TFormatArg &arg, int base, bool asSigned, int precision)
{
    bool negative = false;
    quint64 magnitude = 0;
    if (const auto *s = std::get_if<qint64>(&arg.value())) {
        // An int of -7 gives the magnitude 7 and a sign for "%d", but FFFFFFF9 for "%x".
        // Subtracting from 0 in unsigned arithmetic also works for the smallest qint64, whose own
        // negation would overflow.
        negative = asSigned && *s < 0;
        // Unsigned output shows the two's complement at the argument's width.
        magnitude = negative ? 0 - quint64(*s) : quint64(*s) & widthMask(arg.bits());
    } else if (const auto *u = std::get_if<quint64>(&arg.value())) {
        magnitude = *u;
    } else {
        return std::nullopt;
    }
    QString digits = QString::number(magnitude, base).toUpper();
    // The zeros go in before the sign, so -7 with precision 3 becomes "-007".
    if (precision > digits.size())
        digits.prepend(QString(precision - digits.size(), u'0'));
    return negative ? QString(u'-' + digits) : digits;
}

std::optional<QString> floatText(const TFormatArg &arg, char16_t type, int precision)
{
    const auto *v = std::get_if<double>(&arg.value());
    if (!v)
        return std::nullopt;
    if (precision < 0)
        precision = type == u'f' ? 2 : 15;
    return QString::number(*v, char(type), precision);
}

std::optional<QString> text(const TFormatArg &arg, int precision)
{
    const auto *s = std::get_if<QString>(&arg.value());
    if (!s)
        return std::nullopt;
    return precision >= 0 ? s->left(precision) : *s;
}

QString padded(const QString &body, const Conversion &conv)
{
    // A width that was not given (-1) ends here too. A width never cuts; only the precision
    // shortens text, so "%5.2s" of "abc" gives three spaces and "ab".
    if (conv.width <= body.size())
        return body;
    const QString fill(conv.width - body.size(), u' ');
    return conv.left ? body + fill : fill + body;
}

std::optional<QString> render(const Conversion &conv, const TFormatArg &arg)
{
    std::optional<QString> body;
    switch (conv.type) {
    case u'd': body = integerText(arg, 10, true, conv.precision); break;
    case u'u': body = integerText(arg, 10, false, conv.precision); break;
    case u'x': body = integerText(arg, 16, false, conv.precision); break;
    case u's': body = text(arg, conv.precision); break;
    case u'f':
    case u'e':
    case u'g': body = floatText(arg, conv.type, conv.precision); break;
    default: break;
    }
    // Empty both for an unknown type and for an argument of the wrong kind.
    if (!body)
        return std::nullopt;
    return padded(*body, conv);
}

// One pass over the format; any mismatch ends it with no result.
class Formatter {
public:
    // Both members are views, so the format and the arguments must outlive the Formatter.
    Formatter(QStringView format, std::span<const TFormatArg> args) : m_format(format), m_args(args) {}

    std::optional<QString> run()
    {
        QString out;
        out.reserve(m_format.size());
        while (m_pos < m_format.size()) {
            const QChar c = m_format[m_pos++];
            if (c != u'%') {
                out += c;
                continue;
            }
            const std::optional<QString> field = conversion();
            if (!field)
                return std::nullopt;
            out += *field;
        }
        return out;
    }

private:
    bool take(char16_t c)
    {
        if (m_pos >= m_format.size() || m_format[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    const TFormatArg *nextArg()
    {
        // An index may have moved m_next past the last argument; that fails here, not when the
        // index is read.
        if (m_next < 0 || size_t(m_next) >= m_args.size())
            return nullptr;
        return &m_args[size_t(m_next++)];
    }

    // Digits or "*"; -1 when there is neither. False on a bad value.
    bool number(int &out)
    {
        out = -1;
        if (take(u'*')) {
            const TFormatArg *arg = nextArg();
            if (!arg)
                return false;
            // Going through integerText refuses a text or a double as "*", and the test below
            // refuses negative values and those above kMaxField.
            const std::optional<QString> digits = integerText(*arg, 10, true, -1);
            bool ok = false;
            out = digits ? digits->toInt(&ok) : -1;
            return ok && out >= 0 && out <= kMaxField;
        }
        while (m_pos < m_format.size() && m_format[m_pos].isDigit()) {
            out = qMax(out, 0) * 10 + m_format[m_pos++].digitValue();
            // Tested after each digit, so out is at most 4096 * 10 + 9 and cannot overflow,
            // however many digits follow.
            if (out > kMaxField)
                return false;
        }
        return true;
    }

    std::optional<QString> conversion()
    {
        if (take(u'%'))
            return u"%"_s;
        Conversion conv;
        // The first number is read before its meaning is known: with ":" after it, it is an index,
        // otherwise the width. For the arguments "a" and "b", "%1:s%0:s" gives "ba", and a plain
        // "%s" after that takes "b", the one following index 0.
        int first = -1;
        if (!number(first))
            return std::nullopt;
        if (take(u':')) {
            if (first < 0)
                return std::nullopt;
            m_next = first; // an index moves the argument position
            first = -1;
        }
        conv.width = first;
        // "-" is accepted only before the width: "%-5d" is valid, while "%5-d" reads "-" as the
        // type and fails.
        if (first < 0) {
            conv.left = take(u'-');
            if (!number(conv.width))
                return std::nullopt;
        }
        if (take(u'.') && (!number(conv.precision) || conv.precision < 0))
            return std::nullopt;
        // A lone "%" at the end, as in "100%", is a mismatch.
        if (m_pos >= m_format.size())
            return std::nullopt;
        conv.type = m_format[m_pos++].toLower().unicode();
        const TFormatArg *arg = nextArg();
        if (!arg)
            return std::nullopt;
        return render(conv, *arg);
    }

    QStringView m_format;
    std::span<const TFormatArg> m_args;
    qsizetype m_pos = 0;
    int m_next = 0;
};

} // namespace

QString SafeFormat(const QString &format, std::span<const TFormatArg> args)
{
    if (const std::optional<QString> result = Formatter(format, args).run())
        return *result;
    return tx("Format error: ") + format;
}

QString SafeFormat(const QString &format, std::initializer_list<TFormatArg> args)
{
    // The array behind the list lives until the call is over, and the result owns its text, so the
    // span does not dangle.
    return SafeFormat(format, std::span<const TFormatArg>(args.begin(), args.size()));
}

} // namespace relayon
